#include "core/engine/ThreadPriority.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A thread that publishes its id and waits until released, so its priority can be set from outside.
class ParkedThread {
public:
    ParkedThread()
        : m_thread([this] {
              m_id.set_value(CurrentThreadId());
              std::unique_lock lock(m_mutex);
              m_wake.wait(lock, [this] { return m_released; });
          }) {}
    ~ParkedThread() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

    long Id() { return m_idFuture.get(); }

private:
    std::promise<long> m_id;
    std::shared_future<long> m_idFuture = m_id.get_future().share();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_thread; // last: started once everything it uses exists
};

TEST(ThreadPriority, NiceForPriorityIndexMapsTheFiveLevels) {
    const std::array<std::pair<int, int>, 9> cases{{
        {0, 10},
        {1, 5},
        {2, 0},
        {3, -5},
        {4, -10},
        {-1, 0},
        {5, 0},
        {INT_MIN, 0},
        {INT_MAX, 0},
    }};
    for (const auto& [index, nice] : cases)
        EXPECT_EQ(NiceForPriorityIndex(index), nice) << "index " << index;
}

TEST(ThreadPriority, PriorityIndexForNiceTakesTheNearestLevel) {
    const std::array<std::pair<int, int>, 12> cases{{
        {10, 0},
        {5, 1},
        {0, 2},
        {-5, 3},
        {-10, 4},
        {19, 0},
        {8, 0},
        {7, 1},
        {3, 1},
        {2, 2},
        {-13, 4},
        {-20, 4},
    }};
    for (const auto& [nice, index] : cases)
        EXPECT_EQ(PriorityIndexForNice(nice), index) << "nice " << nice;
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(PriorityIndexForNice(NiceForPriorityIndex(index)), index);
}

TEST(ThreadPriority, CurrentThreadIdIsTheKernelThreadId) {
    // The main thread's id is the process id; any other thread has an id of its own in /proc.
    EXPECT_EQ(CurrentThreadId(), static_cast<long>(::getpid()));
    ParkedThread worker;
    const long id = worker.Id();
    EXPECT_NE(id, static_cast<long>(::getpid()));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(id))) << "thread " << id;
}

TEST(ThreadPriority, AppliesEachLevelToThatThreadOnly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "!!! NOT TESTED: raising a thread's priority needs root";
    const long self = CurrentThreadId();
    const int selfNice = ThreadNice(self);
    ParkedThread worker;
    const long id = worker.Id();

    for (int index = 0; index < 5; ++index) {
        const int nice = NiceForPriorityIndex(index);
        EXPECT_EQ(ApplyThreadNice(id, nice), nice) << "index " << index;
        EXPECT_EQ(ThreadNice(id), nice) << "index " << index;
        EXPECT_EQ(ThreadNice(self), selfNice) << "index " << index;
    }
    for (const int index : {4, 0, 2}) {
        const std::optional<TPriorityOutcome> outcome = ApplyThreadPriority(id, index);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->Holds, index);
        EXPECT_FALSE(outcome->Refused());
        EXPECT_EQ(ProbeNewThreadPriority(index).Holds, index);
    }
    EXPECT_EQ(ThreadNice(self), selfNice);
}

// What a thread without the right to raise priorities gets, reported by the forked child.
struct Unprivileged {
    int raiseFromNormal = INT_MIN; // ApplyThreadNice(-10) at nice 0
    int afterRaise = INT_MIN;      // ThreadNice then
    int lower = INT_MIN;           // ApplyThreadNice(5)
    int raiseFromLower = INT_MIN;  // ApplyThreadNice(-10) at nice 5
    // The levels that hold when "normal" and "highest" are asked at "lower" (nice 5), and what a new
    // thread started there would get for "highest" and for "lowest".
    int normalHolds = INT_MIN;
    int highestHolds = INT_MIN;
    int probeHighestHolds = INT_MIN;
    int probeLowestHolds = INT_MIN;
    int afterProbes = INT_MIN; // ThreadNice of the thread that probed
};

constexpr int kExitDone = 0;
constexpr int kExitNoDrop = 77;
constexpr int kExitNoNormal = 78;

TEST(ThreadPriority, ARefusedRaiseFallsBackToNormal) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "!!! NOT TESTED: the tests do not run as root, so they cannot switch to user nobody";
    const passwd* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "!!! NOT TESTED: there is no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // Start from normal with no room to raise, then give up every privilege.
        const rlimit noRaise{0, 0};
        if (::setpriority(PRIO_PROCESS, 0, 0) != 0 || ::getpriority(PRIO_PROCESS, 0) != 0)
            ::_exit(kExitNoNormal);
        if (::setrlimit(RLIMIT_NICE, &noRaise) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
            ::setuid(uid) != 0 || ::setuid(0) == 0)
            ::_exit(kExitNoDrop);
        const long self = CurrentThreadId();
        Unprivileged seen;
        seen.raiseFromNormal = ApplyThreadNice(self, -10).value_or(INT_MIN);
        seen.afterRaise = ThreadNice(self);
        seen.lower = ApplyThreadNice(self, 5).value_or(INT_MIN);
        seen.raiseFromLower = ApplyThreadNice(self, -10).value_or(INT_MIN);
        const TPriorityOutcome none{INT_MIN, INT_MIN};
        const TPriorityOutcome normal = ApplyThreadPriority(self, 2).value_or(none);
        seen.normalHolds = normal.Refused() ? normal.Holds : INT_MIN;
        const TPriorityOutcome highest = ApplyThreadPriority(self, 4).value_or(none);
        seen.highestHolds = highest.Refused() ? highest.Holds : INT_MIN;
        seen.probeHighestHolds = ProbeNewThreadPriority(4).Holds;
        seen.probeLowestHolds = ProbeNewThreadPriority(0).Holds;
        seen.afterProbes = ThreadNice(self);
        const bool written = ::write(fds[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
        ::_exit(written ? kExitDone : 1);
    }
    ::close(fds[1]);
    Unprivileged seen;
    const ssize_t got = ::read(fds[0], &seen, sizeof seen);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == kExitNoDrop)
        GTEST_SKIP() << "!!! NOT TESTED: the child could not drop its privileges to nobody";
    ASSERT_EQ(WEXITSTATUS(status), kExitDone);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof seen));

    EXPECT_EQ(seen.raiseFromNormal, 0);
    EXPECT_EQ(seen.afterRaise, 0);
    EXPECT_EQ(seen.lower, 5);
    // Back to normal would be a raise too: the thread stays where it is, and says so.
    EXPECT_EQ(seen.raiseFromLower, 5);
    // The level that holds is "lower", whatever was asked above it.
    EXPECT_EQ(seen.normalHolds, 1);
    EXPECT_EQ(seen.highestHolds, 1);
    // A new thread starts at its creator's nice value: it can go lower, not higher.
    EXPECT_EQ(seen.probeHighestHolds, 1);
    EXPECT_EQ(seen.probeLowestHolds, 0);
    EXPECT_EQ(seen.afterProbes, 5); // probing leaves the caller as it was
}

TEST(ThreadPriority, AThreadThatIsGoneGivesANegativeErrno) {
    // A reaped child's id names no thread any more (a joined thread may linger in the kernel briefly).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    errno = 0;
    EXPECT_EQ(ApplyThreadNice(child, 5), std::nullopt);
    errno = 0;
    EXPECT_EQ(ThreadNice(child), -1);
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
