#pragma once

// The worker's priority levels as nice values of its thread: lowest 10, lower 5, normal 0,
// higher -5, highest -10 (priority box items 0 .. 4).
int NiceForPriorityIndex(int index);

#include <optional>

// Sets the nice value of the thread with that id. A raise the system refuses leaves the thread at
// normal (0), or where it is when even that is a raise it refuses. Returns the nice value now in force,
// or nothing when the thread is gone or cannot be changed (errno tells why).
std::optional<int> ApplyThreadNice(long threadId, int nice);

// The calling thread's id (for ApplyThreadNice from another thread).
long CurrentThreadId();

// The nice value of the thread with that id; -1 with errno set when there is no such thread.
int ThreadNice(long threadId);
