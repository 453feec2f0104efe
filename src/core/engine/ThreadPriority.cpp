#include "core/engine/ThreadPriority.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// On Linux a thread is a task with its own id, and setpriority/getpriority with PRIO_PROCESS and that
// id act on the one thread only, so the worker's priority is the nice value of its own thread.

namespace {
constexpr int kNiceForIndex[] = {10, 5, 0, -5, -10};
constexpr int kNormalIndex = 2;
} // namespace

int NiceForPriorityIndex(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kNiceForIndex)))
        return 0;
    return kNiceForIndex[index];
}

int PriorityIndexForNice(int nice) {
    int nearest = kNormalIndex;
    for (int index = 0; index < static_cast<int>(std::size(kNiceForIndex)); ++index)
        if (std::abs(nice - kNiceForIndex[index]) < std::abs(nice - kNiceForIndex[nearest]))
            nearest = index;
    return nearest;
}

long CurrentThreadId() {
    return static_cast<long>(::gettid());
}

std::optional<int> ApplyThreadNice(long threadId, int nice) {
    const auto who = static_cast<id_t>(threadId);
    if (::setpriority(PRIO_PROCESS, who, nice) != 0) {
        // Without CAP_SYS_NICE (or room under RLIMIT_NICE) a raise is refused: fall back to normal.
        if (errno != EACCES && errno != EPERM)
            return std::nullopt;
        if (::setpriority(PRIO_PROCESS, who, 0) != 0 && errno != EACCES && errno != EPERM)
            return std::nullopt;
    }
    // -1 is a valid nice value: only errno tells a failure.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, who);
    if (now == -1 && errno != 0)
        return std::nullopt;
    return now;
}

int ThreadNice(long threadId) {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

std::optional<TPriorityOutcome> ApplyThreadPriority(long threadId, int index) {
    const std::optional<int> nice = ApplyThreadNice(threadId, NiceForPriorityIndex(index));
    if (!nice)
        return std::nullopt;
    return TPriorityOutcome{index, PriorityIndexForNice(*nice)};
}

TPriorityOutcome ProbeNewThreadPriority(int index) {
    // A thread that cannot even be looked at stays where it was born: at its creator's level.
    TPriorityOutcome outcome{index, PriorityIndexForNice(ThreadNice(CurrentThreadId()))};
    std::thread probe([&outcome, index] {
        if (const std::optional<TPriorityOutcome> applied = ApplyThreadPriority(CurrentThreadId(), index))
            outcome = *applied;
    });
    probe.join();
    return outcome;
}
