#pragma once

#include <optional>

// The worker's priority levels as nice values of its thread: lowest 10, lower 5, normal 0,
// higher -5, highest -10 (priority box items 0 .. 4).
int NiceForPriorityIndex(int index);
// The level of a nice value: the one nearest to it (levels lie 5 apart, so there is never a tie).
int PriorityIndexForNice(int nice);

// Sets the nice value of the thread with that id. A raise the system refuses leaves the thread at
// normal (0), or where it is when even that is a raise it refuses. Returns the nice value now in force,
// or nothing when the thread is gone or cannot be changed (errno tells why).
std::optional<int> ApplyThreadNice(long threadId, int nice);

// The calling thread's id (for ApplyThreadNice from another thread).
long CurrentThreadId();

// The nice value of the thread with that id; -1 with errno set when there is no such thread.
int ThreadNice(long threadId);

// A level asked for a thread and the level its nice value has once the system had its say. Without
// CAP_SYS_NICE (or room under RLIMIT_NICE) a thread's priority can be lowered but never raised again,
// so after "lowest" even "normal" is refused.
struct TPriorityOutcome {
    int Asked = 2;
    int Holds = 2;
    bool Refused() const { return Holds != Asked; }
};

// Applies a level (priority box index) to the thread; nothing when the thread is gone.
std::optional<TPriorityOutcome> ApplyThreadPriority(long threadId, int index);
// What a level asked for a thread that the calling thread starts now would come to: a thread starts
// with its creator's nice value and rights. Found by trying it on a short-lived thread of that kind.
TPriorityOutcome ProbeNewThreadPriority(int index);
