#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

// The print worker: one thread for the whole life of the program that runs the engine's passes, one
// after the other, with a pause between them, until it is told to end. It knows nothing of what a pass
// does: the pass it is given returns the pause that follows it. What must run on the engine's own
// thread (a stop asked from inside a step) goes through Synchronize.
class TPrintWorker : public QThread {
    Q_OBJECT

public:
    // One pass; returns the pause after it in milliseconds.
    using TPass = std::function<int()>;

    // `home` is the object whose thread Synchronize runs calls on.
    TPrintWorker(QObject* home, TPass pass, int priorityIndex);
    ~TPrintWorker() override;

    // Tells the worker to end after its current pass; wakes it from its pause.
    void Terminate();
    // Ends the pause the worker is in (or the next one) at once: something changed that a pass should see.
    void Wake();
    bool Terminated() const { return m_terminated; }

    // Sets the worker's priority (priority box index 0 .. 4) at once, from any thread.
    void SetPriorityIndex(int index);
    long ThreadId() const { return m_threadId; }

    // Runs fn on the home object's thread while the calling thread waits; an error raised there is
    // raised again here. Called on that thread itself, it simply runs fn.
    void Synchronize(const std::function<void()>& fn);

protected:
    void run() override;

private:
    void Pause(int ms);

    QObject* m_home;
    TPass m_pass;
    std::atomic<bool> m_terminated{false};
    bool m_woken = false; // (pause mutex)
    std::atomic<long> m_threadId{0};
    std::atomic<int> m_priorityIndex;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
};
