// The print engine's control: starting and stopping, the worker's life, and one pass of the worker
// through the engine's parts.
#include "core/engine/PrintEngine.h"

#include "core/engine/ErrorReason.h"
#include "core/files/FileSizeLimit.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <stdexcept>

TPrintEngine::TPrintEngine(std::shared_ptr<IPrintSystem> printSystem, QObject* parent)
    : QObject(parent), m_system(printSystem), m_turn(std::move(printSystem), *this),
      m_cleanUp(*this, [this](const QString& order, const QString& file,
                              int copies) { return m_queue.DropFinishedPicture(order, file, copies); }),
      m_queue(*this, m_turn, m_cleanUp), m_followUp(m_system, *this, m_turn),
      m_step(*this, m_turn, m_queue, m_cleanUp, m_followUp, m_times) {
    setObjectName(QStringLiteral("PrintEngine"));
    qRegisterMetaType<QList<TPrinterView>>();
    qRegisterMetaType<QList<TOrderView>>();
    qRegisterMetaType<TServerState>();
    Forward(&m_queue, &TOrderQueue::ordersChanged, &TPrintEngine::ordersChanged);
    Forward(&m_queue, &TOrderQueue::picturesChanged, &TPrintEngine::picturesChanged);
    Forward(&m_queue, &TOrderQueue::queueViewChanged, &TPrintEngine::queueViewChanged);
    Forward(&m_turn, &TPrinterTurn::printerChosen, &TPrintEngine::printerChosen);
    Forward(&m_turn, &TPrinterTurn::printerStatesChanged, &TPrintEngine::printerStatesChanged);
    Forward(&m_turn, &TPrinterTurn::installedPrintersChanged, &TPrintEngine::installedPrintersChanged);
    Forward(&m_step, &TPrintStep::pictureInHand, &TPrintEngine::pictureInHand);
    Forward(&m_step, &TPrintStep::leftPreview, &TPrintEngine::leftPreview);
    Forward(&m_step, &TPrintStep::rightPreview, &TPrintEngine::rightPreview);
    Forward(&m_step, &TPrintStep::pictureFailed, &TPrintEngine::pictureFailed);
    Forward(&m_cleanUp, &TPictureCleanUp::pictureCleared, &TPrintEngine::pictureCleared);
    Forward(&m_cleanUp, &TPictureCleanUp::pictureMovedToErrors, &TPrintEngine::pictureMovedToErrors);
    Forward(&m_queue, &TOrderQueue::orderFinished, &TPrintEngine::orderFinished);
    Forward(&m_followUp, &TJobFollowUp::pictureMovedToErrors, &TPrintEngine::pictureMovedToErrors);
    // Whatever lands in ToPrint or in an order wakes the worker.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (m_worker)
            m_worker->Wake();
    });
    connect(this, &TPrintEngine::ordersChanged, this, &TPrintEngine::WatchOrders, Qt::QueuedConnection);
}

void TPrintEngine::WatchOrders(const QStringList& orders) {
    QStringList wanted;
    if (QFileInfo(Path.ToPrint).isDir())
        wanted << QDir::cleanPath(Path.ToPrint);
    for (const QString& order : orders)
        wanted << QDir::cleanPath(Path.ToPrint + order);
    const QStringList watched = m_watcher.directories();
    const QSet<QString> keep(wanted.begin(), wanted.end());
    QStringList gone;
    for (const QString& folder : watched)
        if (!keep.contains(folder))
            gone << folder;
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    const QSet<QString> have(watched.begin(), watched.end());
    QStringList added;
    for (const QString& folder : std::as_const(wanted))
        if (!have.contains(folder))
            added << folder;
    if (!added.isEmpty())
        m_watcher.addPaths(added); // a folder that cannot be watched is looked at by the pause alone
}

TPrintEngine::~TPrintEngine() {
    WaitForWorkerEnd();
    DropTooLargeReporter(this);
}

void TPrintEngine::SetSettings(const TEngineSettings& settings) {
    const std::lock_guard lock(m_settingsMutex);
    m_settings = settings;
}

TEngineSettings TPrintEngine::Settings() const {
    const std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

void TPrintEngine::StartWorker(int priorityIndex) {
    if (m_worker)
        return;
    // Stored files refused for their size are told in the log from now on (those refused before too),
    // named as they lie in the working folder.
    SetTooLargeReporter(
        [this](const QString& fileName, qint64 bytes) {
            const QString shown = fileName.startsWith(Path.Self) ? fileName.mid(Path.Self.size()) : fileName;
            Tell(TooLargeLine(shown, bytes));
        },
        this);
    m_worker = std::make_unique<TPrintWorker>(
        this, [this] { return RunPass(); }, priorityIndex);
    WatchOrders(m_queue.Orders());
    m_worker->start();
}

void TPrintEngine::SetPriorityIndex(int index) {
    if (m_worker)
        m_worker->SetPriorityIndex(index);
}

bool TPrintEngine::WorkerRunning() const {
    return m_worker && m_worker->isRunning();
}

bool TPrintEngine::Terminating() const {
    return m_worker && m_worker->Terminated();
}

void TPrintEngine::WaitForWorkerEnd() {
    if (!m_worker)
        return;
    m_worker->Terminate();
    // The worker may be waiting for a call on this thread: keep serving them while it ends.
    QDeadlineTimer deadline(30000);
    while (!m_worker->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        m_worker->wait(25);
    }
    if (m_worker->isFinished())
        m_worker.reset();
    else
        (void)m_worker.release(); // stuck in the system: leave it to the end of the process
}

void TPrintEngine::Start() {
    SpoolActive = true;
    StopRequested = false;
    {
        const std::lock_guard lock(m_stateMutex);
        m_errorStop = {};
        m_passLines.clear();
        m_failedOrder.clear();
        m_failedFile.clear();
    }
    m_queue.ClearFailedOrders();
    Q_EMIT stateChanged(TState::Running);
    SetServerState(TServerState::Running);
    Q_EMIT logLine(QStringLiteral("РАБОТАЕТ")); // the engine's own word: never a cause of a stop
}

void TPrintEngine::Log(const QString& text) {
    {
        const std::lock_guard lock(m_stateMutex);
        m_passLines << text;
        while (m_passLines.size() > kErrorStopLines)
            m_passLines.removeFirst();
    }
    Q_EMIT logLine(text);
}

void TPrintEngine::ReportStatus(const QString& word) {
    {
        // A pass ends with its status word: what an error stop tells is what its own pass logged.
        const std::lock_guard lock(m_stateMutex);
        m_passLines.clear();
        m_failedOrder.clear();
        m_failedFile.clear();
    }
    Q_EMIT statusWord(word);
    if (SpoolActive && !m_stopping && m_serverState != TServerState::Stopped &&
        m_serverState != TServerState::StoppedByError)
        SetServerState(word == QStringLiteral("ОЖИДАНИЕ ПРИНТЕРА") ? TServerState::WaitingForPrinter
                       : word == ServerStateWord(TServerState::WaitingForFolder)
                           ? TServerState::WaitingForFolder
                           : TServerState::Running);
}

void TPrintEngine::SetServerState(TServerState state) {
    if (m_serverState.exchange(state) != state)
        Q_EMIT serverStateChanged(state);
}

TErrorStop TPrintEngine::ErrorStop() const {
    const std::lock_guard lock(m_stateMutex);
    return m_errorStop;
}

void TPrintEngine::Stop() {
    if (m_stopping)
        return;
    m_stopping = true;
    // A stop a step asked for, not the operator, is a stop on an error: the picture it failed on and
    // the lines its pass logged up to now tell why.
    const bool onError = StopRequested && !m_stopByOperator;
    TErrorStop errorStop;
    if (onError) {
        const std::lock_guard lock(m_stateMutex);
        errorStop = {m_failedOrder, m_failedFile, m_passLines, !m_journalFault.isEmpty()};
    }
    Q_EMIT stateChanged(TState::Stopping);
    Q_EMIT logLine(QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
    SpoolActive = false;
    WorkerPassDone = false;
    // Wait for the worker to finish the picture in hand; its calls and signals keep arriving meanwhile,
    // and a stop asked for from inside one of its calls ends the wait at once.
    while (!WorkerPassDone && !StopRequested && WorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(25);
    }
    SpoolActive = false;
    m_stopping = false;
    if (onError) {
        if (errorStop.Lines.isEmpty())
            errorStop.Lines << QStringLiteral("Подробности в журнале.");
        const std::lock_guard lock(m_stateMutex);
        m_errorStop = errorStop;
    }
    if (onError && !errorStop.Order.isEmpty()) {
        QString reason = errorStop.Lines.constLast();
        for (const QString& line : std::as_const(errorStop.Lines))
            if (line.startsWith(QStringLiteral("Причина: ")))
                reason = line.mid(9);
        m_queue.MarkOrderFailed(errorStop.Order, reason);
    }
    Q_EMIT stateChanged(TState::Stopped);
    SetServerState(onError ? TServerState::StoppedByError : TServerState::Stopped);
    Q_EMIT logLine(QStringLiteral("ОСТАНОВЛЕН"));
}

void TPrintEngine::StopFromStepByOperator() {
    if (m_worker && QThread::currentThread() != thread()) {
        m_worker->Synchronize([this] { StopFromStepByOperator(); });
        return;
    }
    m_stopByOperator = true;
    StopSpool();
    m_stopByOperator = false;
}

void TPrintEngine::StopSpool() {
    if (m_worker && QThread::currentThread() != thread()) {
        m_worker->Synchronize([this] { StopSpool(); });
        return;
    }
    if (!SpoolActive)
        return;
    StopRequested = true;
    Stop();
}

void TPrintEngine::LogOnce(const QString& key, const QString& line) {
    if (m_onceLogged.value(key) == line)
        return;
    m_onceLogged.insert(key, line);
    Log(line);
}

std::optional<TPictureInHand> TPrintEngine::PickNextPicture(bool journalReady) {
    m_queue.FindOrder();
    if (!SpoolActive)
        return std::nullopt;
    try {
        // Nothing is chosen without a journal that takes rows, nor while it holds jobs of an ended server
        // not yet settled.
        return m_queue.ChooseNextPicture(SpoolActive && journalReady && m_followUp.Recovered());
    } catch (...) {
        // A picture that cannot be chosen now is looked at again on the next pass; why is told once.
        ReportPassError(std::current_exception());
        m_choiceFailed = true;
        return std::nullopt;
    }
}

void TPrintEngine::ReportPassError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TPrintSystemTimeout& timeout) {
        m_turn.ReportSilence(timeout);
        return;
    } catch (const TJournalBusy&) {
        JournalBusy();
        return;
    } catch (const TJournalError& journalError) {
        JournalFailed(journalError);
        return;
    } catch (...) {
        // Told by its reason below.
    }
    const QString reason = ErrorReason(error);
    if (m_passErrors.contains(reason))
        return;
    m_passErrors.insert(reason);
    Log(QStringLiteral("Ошибка в работе очереди печати: ") + reason);
}

bool TPrintEngine::OwnFoldersUsable() {
    const QString key = QStringLiteral("own folders");
    const QString trouble = OwnFolders::Trouble();
    if (trouble.isEmpty()) {
        if (m_onceLogged.remove(key) > 0)
            Log(QStringLiteral("Папки сервера снова в порядке"));
        return true;
    }
    LogOnce(key, trouble);
    return false;
}

int TPrintEngine::RunPass() {
    int pause = m_idlePauseMs;
    try {
        std::function<void()> betweenPasses;
        {
            const std::lock_guard lock(m_betweenPassesMutex);
            betweenPasses.swap(m_betweenPasses);
        }
        if (betweenPasses)
            betweenPasses();
        // A link or a file in place of one of the server's own folders holds every step that would
        // delete or write there (the follow-up, the archive, the clean-up, the operator's actions) until
        // the operator has put it right; the next pass looks again.
        if (!OwnFoldersUsable()) {
            WorkerPassDone = true;
            if (!Terminating() && SpoolActive)
                ReportStatus(ServerStateWord(TServerState::WaitingForFolder));
            return pause;
        }
        if (m_journalWaitsForData)
            OpenJournal(m_journalFile);
        RunOrderActions();
        if (!m_archiveClock.isValid() || m_archiveClock.hasExpired(kArchiveLookMs)) {
            m_archiveClock.start();
            ExpireArchive(QDate::currentDate());
        }
        // One look at the printers per pass, while printing or while someone watches them.
        if (!Terminating() && (SpoolActive || PrintersWatched())) {
            const TStepTimer timer(&m_times, TWorkStep::Printers);
            m_turn.RefreshPrinters();
        }
        // Nothing goes on with the journal while it cannot take rows.
        const bool journalReady = !Terminating() && JournalReady();
        // Jobs are followed while the system answers (a silent one would only keep the pass waiting).
        if (!Terminating() && SpoolActive && journalReady && !m_turn.SystemSilent()) {
            try {
                const TStepTimer timer(&m_times, TWorkStep::FollowUp);
                m_followUp.RecoverJournal();
                m_followUp.FollowJobs();
            } catch (const TPrintSystemTimeout& timeout) {
                m_turn.ReportSilence(timeout);
            }
        }
        m_choiceFailed = false;
        std::optional<TPictureInHand> picture;
        if (!Terminating()) {
            const TStepTimer timer(&m_times, TWorkStep::Choice);
            picture = PickNextPicture(journalReady);
            // Before the worker waits (nothing to print, or a test page for the operator), the view
            // shows what was printed.
            if (m_printersWatched)
                m_queue.PublishQueueView(!picture || picture->TestMode);
        }
        if (!Terminating() && picture) {
            {
                // An error stop in this pass happened on this picture.
                const std::lock_guard lock(m_stateMutex);
                m_failedOrder = picture->Order;
                m_failedFile = picture->File;
            }
            pause = m_step.Print(*picture) == TPrintStep::TOutcome::Waits ? int(m_idlePauseMs) : kBusyPauseMs;
        } else if (m_queue.PictureSettling()) {
            pause = kSettlingPauseMs;
        } else if (SpoolActive && m_queue.WaitingForPrinter()) {
            // A printer coming back tells no file: it is looked for more often than files are.
            pause = std::min(pause, kPrinterWaitPauseMs);
        }
        WorkerPassDone = true;
        if (!Terminating() && SpoolActive)
            ReportStatus(m_queue.WaitingForPrinter() ? QStringLiteral("ОЖИДАНИЕ ПРИНТЕРА")
                                                     : QStringLiteral("ГОТОВ"));
        if (!m_choiceFailed)
            m_passErrors.clear();
    } catch (...) {
        // An error that no step handled ends this pass; the next pass starts afresh. A stop waiting
        // for the pass goes on: no picture is in hand.
        ReportPassError(std::current_exception());
        WorkerPassDone = true;
    }
    return pause;
}

void TPrintEngine::PausePrinter(const QString& printer) {
    m_system->PausePrinter(printer);
    Log(QStringLiteral("Принтер %1 приостановлен оператором").arg(printer));
}

void TPrintEngine::ResumePrinter(const QString& printer) {
    m_system->ResumePrinter(printer);
    Log(QStringLiteral("Принтер %1 возобновлён оператором").arg(printer));
}

void TPrintEngine::SetMediaLoaded(const QString& printer, int prints) {
    m_turn.Media().SetLoaded(printer, prints);
    Log(prints >= 0 ? QStringLiteral("Принтер %1: загружено отпечатков %2").arg(printer).arg(prints)
                    : QStringLiteral("Принтер %1: отпечатки не считаются").arg(printer));
    // The printers list shows the new count after the worker's next look.
    if (m_worker)
        m_worker->Wake();
}

void TPrintEngine::SetMediaThreshold(const QString& printer, int threshold) {
    m_turn.Media().SetThreshold(printer, threshold);
    Log(QStringLiteral("Принтер %1: предупреждать, когда отпечатков осталось %2")
            .arg(printer)
            .arg(threshold));
    if (m_worker)
        m_worker->Wake();
}

int TPrintEngine::WaitingJobCount(const QString& printer) {
    return int(m_followUp.WaitingOn(printer).size());
}

int TPrintEngine::CancelWaitingJobs(const QString& printer) {
    if (!m_journal)
        throw std::runtime_error("Журнал печати не открыт: задания сервера неизвестны");
    int cancelled = 0;
    const auto tell = [&] {
        Log(QStringLiteral("Отменено заданий на принтере %1: %2").arg(printer).arg(cancelled));
        // The worker puts the pictures back without waiting out its pause.
        if (m_worker)
            m_worker->Wake();
    };
    try {
        m_followUp.CancelWaiting(printer, cancelled);
    } catch (...) {
        // Those cancelled before the error are told too: their pictures go back all the same.
        if (cancelled > 0)
            tell();
        throw;
    }
    tell();
    return cancelled;
}
