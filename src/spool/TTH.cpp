#include "spool/TTH.h"

#include "spool/Spooler.h"
#include "spool/ThreadPriority.h"

#include <QMetaObject>
#include <exception>

TTH::TTH(TSpooler* owner, int priorityIndex) : m_owner(owner), m_priorityIndex(priorityIndex) {
    setObjectName(QStringLiteral("TTH"));
}

TTH::~TTH() {
    Terminate();
    wait();
}

void TTH::SetCoords(long double ShX, long double ShY, long double ShW, long double ShH) {
    FShiftX = ShX;
    FShiftY = ShY;
    FShiftW = ShW;
    FShiftH = ShH;
}

void TTH::Terminate() {
    {
        std::lock_guard lock(m_pauseMutex);
        m_terminated = true;
    }
    m_pauseWake.notify_all();
}

void TTH::SetPriorityIndex(int index) {
    m_priorityIndex = index;
    if (const long tid = m_threadId; tid != 0)
        ApplyThreadNice(tid, NiceForPriorityIndex(index));
}

void TTH::Synchronize(const std::function<void()>& fn) {
    if (QThread::currentThread() == m_owner->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    const bool queued = QMetaObject::invokeMethod(
        m_owner,
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!queued)
        throw std::runtime_error("the print engine's thread did not take the call");
    if (error)
        std::rethrow_exception(error);
}

void TTH::SyncLog(const QString& text) {
    // Lines go out in the order they are sent, ahead of any later synchronised call.
    m_owner->Log(text);
}

void TTH::SyncStopSpool() {
    Synchronize([this] { m_owner->StopSpool(); });
}

void TTH::PickNextPicture() {
    m_owner->FindOrder();
    if (!m_owner->SpoolActive)
        return;
    try {
        m_owner->ChooseNextPicture(*this);
    } catch (...) {
        // A picture that cannot be chosen now is looked at again on the next pass; why is told once.
        ReportPassError(std::current_exception());
        m_choiceFailed = true;
    }
}

QString TTH::ErrorReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what()).trimmed();
        return what.isEmpty() ? QStringLiteral("неизвестная ошибка") : what;
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}

void TTH::ReportPassError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TPrintSystemTimeout& timeout) {
        m_owner->ReportSilence(timeout);
        return;
    } catch (...) {
        // Told by its reason below.
    }
    const QString reason = ErrorReason(error);
    if (m_passErrors.contains(reason))
        return;
    m_passErrors.insert(reason);
    SyncLog(QStringLiteral("Ошибка в работе очереди печати: ") + reason);
}

void TTH::Pause(int ms) {
    std::unique_lock lock(m_pauseMutex);
    m_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminated.load(); });
}

void TTH::run() {
    m_threadId = CurrentThreadId();
    SetPriorityIndex(m_priorityIndex);
    while (!Terminated()) {
        int pause = kIdlePauseMs;
        try {
            FOrderName.clear();
            FFileName.clear();
            // One look at the printers per pass, while printing or while someone watches them.
            if (!Terminated() && (m_owner->SpoolActive || m_owner->PrintersWatched()))
                m_owner->RefreshPrinters();
            // Jobs are followed while the system answers (a silent one would only keep the pass waiting).
            if (!Terminated() && m_owner->SpoolActive && !m_owner->SystemSilent()) {
                try {
                    m_owner->RecoverJournal();
                    m_owner->FollowJobs();
                } catch (const TPrintSystemTimeout& timeout) {
                    m_owner->ReportSilence(timeout);
                }
            }
            m_choiceFailed = false;
            if (!Terminated()) {
                PickNextPicture();
                m_owner->PublishQueueView();
            }
            if (!Terminated() && !FOrderName.isEmpty() && !FFileName.isEmpty()) {
                PictureWaits = false;
                PrintPicture(FOrderName, FFileName);
                FOrderName.clear();
                FFileName.clear();
                FOrderFolder = {};
                pause = PictureWaits ? kIdlePauseMs : kBusyPauseMs;
            } else if (m_owner->PictureSettling()) {
                pause = kSettlingPauseMs;
            }
            m_owner->WorkerPassDone = true;
            if (!Terminated() && m_owner->SpoolActive)
                m_owner->ReportStatus(m_owner->WaitingForPrinter() ? QStringLiteral("ОЖИДАНИЕ ПРИНТЕРА")
                                                                   : QStringLiteral("ГОТОВ"));
            if (!m_choiceFailed)
                m_passErrors.clear();
        } catch (...) {
            // An error that no step handled ends this pass; the next pass starts afresh. A stop waiting
            // for the pass goes on: no picture is in hand.
            ReportPassError(std::current_exception());
            m_owner->WorkerPassDone = true;
        }
        if (!Terminated())
            Pause(pause);
    }
}
