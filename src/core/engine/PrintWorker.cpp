// The worker's loop, its pauses and priority, and calls it makes on the engine's thread.
#include "core/engine/PrintWorker.h"

#include "core/engine/ThreadPriority.h"

#include <QMetaObject>
#include <exception>
#include <stdexcept>

TPrintWorker::TPrintWorker(QObject* home, TPass pass, int priorityIndex)
    : m_home(home), m_pass(std::move(pass)), m_priorityIndex(priorityIndex) {
    setObjectName(QStringLiteral("PrintWorker"));
}

TPrintWorker::~TPrintWorker() {
    // Terminate must come first: the loop in run() only ends once Terminated() is true, so wait()
    // would otherwise block for good.
    Terminate();
    wait();
}

void TPrintWorker::Terminate() {
    {
        // The flag is set under the pause mutex, so a Pause between its predicate check and its
        // wait cannot miss the notify.
        std::lock_guard lock(m_pauseMutex);
        m_terminated = true;
    }
    m_pauseWake.notify_all();
}

void TPrintWorker::Wake() {
    {
        std::lock_guard lock(m_pauseMutex);
        m_woken = true;
    }
    m_pauseWake.notify_all();
}

void TPrintWorker::SetPriorityIndex(int index) {
    m_priorityIndex = index;
    // The id stays 0 until run() stores it; until then only the index is kept, and run() applies
    // it.
    if (const long tid = m_threadId; tid != 0)
        ApplyThreadNice(tid, NiceForPriorityIndex(index));
}

void TPrintWorker::Synchronize(const std::function<void()>& fn) {
    if (QThread::currentThread() == m_home->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    // The blocking connection keeps this thread waiting until the lambda has run, which is why
    // capturing fn and error by reference holds; on the home thread itself it would deadlock,
    // hence the check above.
    const bool queued = QMetaObject::invokeMethod(
        m_home,
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!queued)
        throw std::runtime_error("поток печати не принял вызов");
    if (error)
        std::rethrow_exception(error);
}

void TPrintWorker::Pause(int ms) {
    std::unique_lock lock(m_pauseMutex);
    // The predicate ignores spurious wakeups and ends the wait early on Terminate or Wake.
    m_pauseWake.wait_for(lock, std::chrono::milliseconds(ms),
                         [this] { return m_terminated.load() || m_woken; });
    // Cleared after each pause, so a Wake that arrives during a pass cuts short only the next
    // pause.
    m_woken = false;
}

void TPrintWorker::run() {
    m_threadId = CurrentThreadId();
    SetPriorityIndex(m_priorityIndex);
    while (!Terminated()) {
        const int pause = m_pass();
        // A Terminate during the pass skips the pause and ends the loop.
        if (!Terminated())
            Pause(pause);
    }
}
