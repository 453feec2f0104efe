#pragma once

#include "core/engine/EngineHost.h"
#include "core/engine/EngineSettings.h"
#include "core/engine/JobFollowUp.h"
#include "core/engine/OrderQueue.h"
#include "core/engine/PictureCleanUp.h"
#include "core/engine/PrintStep.h"
#include "core/engine/PrintWorker.h"
#include "core/engine/PrinterTurn.h"
#include "core/engine/Reprint.h"
#include "core/engine/ServerState.h"
#include "core/journal/PrintJournal.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class IEngineOperator;

// The print engine: the spooler's start and stop, the worker's life and its passes, and the parts that
// do the work, each with one job: the order queue (which picture next), the printer turn (on which
// printer), the print step (one picture to the page), the clean-up (where its files go) and the job
// follow-up (the journal against the printing system). It reads no control: its settings come as a
// value (SetSettings), and it tells what happens through its signals, which the window turns into
// captions, lists and pictures and a server without a window into its log. Signals of the worker
// arrive queued, in the order they were sent.
//
// Start, Stop, StopSpool, ClearSpool and the worker's life are for the thread that made the engine
// (the main thread); the passes run on the worker.
class TPrintEngine : public QObject, private IEngineHost {
    Q_OBJECT

public:
    enum class TState { Running, Stopping, Stopped };
    Q_ENUM(TState)

    // The pause between passes: a second, none after a picture (the next one goes out at once).
    static constexpr int kIdlePauseMs = 1000;
    static constexpr int kBusyPauseMs = 0;
    // While a picture waits for its quiet second, so that it goes out soon after.
    static constexpr int kSettlingPauseMs = 100;
    // While pictures wait for a printer of their format, so that they go out soon after it is back.
    static constexpr int kPrinterWaitPauseMs = 500;
    // How often the archive of printed orders is looked at (and at start).
    static constexpr qint64 kArchiveLookMs = 60LL * 60 * 1000;
    // How many of the last lines of a pass an error stop keeps as its cause.
    static constexpr int kErrorStopLines = 3;

    explicit TPrintEngine(std::shared_ptr<IPrintSystem> printSystem, QObject* parent = nullptr);
    ~TPrintEngine() override;

    // ---- what the engine is given
    void SetSettings(const TEngineSettings& settings);
    TEngineSettings Settings() const override;
    // Who shows test pages; must outlive the worker.
    void SetOperator(IEngineOperator* op) { m_step.SetOperator(op); }
    IEngineOperator* Operator() const { return m_step.Operator(); }

    // Opens the print journal. Nothing is printed without it: a journal that cannot be opened (damaged,
    // vanished, short of the rows it had; see TPrintJournal::TUse::Printing) is a journal fault, logged,
    // and every start stops at once on an error that tells it, until the operator starts a new journal.
    // The operator's marks on orders (OrderMarks.txt) are kept in the same folder. The server's own
    // journal in Data/ is not opened while a link or a file stands in Data's place: the passes wait for
    // the folder and open it then.
    void OpenJournal(const QString& fileName);
    TPrintJournal* Journal() const { return m_journal.get(); }
    // Why the journal cannot be used (empty: it can).
    QString JournalFault() const;
    // The operator's new journal, with the spooler stopped: the old file kept as History.db.broken-…
    // (see StartNewJournal in core/journal/NewJournal.h), a new empty one made and used, the error stop
    // cleared; the pictures in Data/Sent/ that no row explains go to Errors/ on the next start. Runs on
    // the worker between two passes. Returns the name the old file is kept as (empty: there was none);
    // throws std::runtime_error with the reason.
    QString StartNewJournal();
    // Where the worker's time went, step by step (for the bench).
    const TStepTimes& StepTimes() const { return m_times; }

    // ---- the worker's life
    // Creates the worker, running at the priority of that priority box index (0 .. 4).
    void StartWorker(int priorityIndex);
    void SetPriorityIndex(int index);
    bool WorkerRunning() const;
    TPrintWorker* Worker() const { return m_worker.get(); }
    // Tells the worker to end after its pass and waits, keeping this thread's events running (the
    // worker may be waiting for a call on it), at most 30 s.
    void WaitForWorkerEnd();
    // One pass of the worker: the printers looked at, the journal kept in line, the next picture chosen
    // and printed. Returns the pause until the next pass.
    int RunPass();
    // The pause between passes that found nothing to do (kIdlePauseMs unless a test sets another). A
    // change in ToPrint or in an order's folder ends the pause at once where the system reports it
    // (not on every network share): the pause is the look that catches the rest.
    void SetIdlePause(int ms) { m_idlePauseMs = ms; }

    // ---- starting and stopping
    void Start();
    // Stops and waits, keeping events running, until the worker has finished the picture in hand (or at
    // once when the stop was asked from inside a step).
    void Stop();
    // A stop asked by a step that cannot go on (an error stop); nothing when the spooler is stopped.
    // Called on the worker, it runs on the engine's thread while the worker waits.
    void StopSpool() override;
    // The same stop, asked by the operator from inside a step (the test page's "stop"): no error.
    void StopFromStepByOperator();

    // ---- the operator's actions on one order
    enum class TOrderAction {
        Express,  // printed next, before every other order
        Hold,     // stays in ToPrint, not printed (kept across restarts)
        Release,  // held no more
        ToErrors, // its pictures moved to Errors/<order>/, each with a note of why
        Delete    // its pictures deleted, each recorded in the journal as "deleted"
    };
    // Runs on the worker between two pictures (the picture in hand is finished first), or at once when
    // no worker runs. `reason` is what the note beside a picture moved to Errors/ says.
    void ActOnOrder(const QString& order, TOrderAction action, const QString& reason = {});

    // ---- printed orders kept and printed again
    // Puts the printed pictures of these journal rows, kept in the archive, back into ToPrint as a new
    // order per order they came from (see PlaceReprint), each logged; copies above 0 replace each
    // picture's. Runs on the caller's thread (the queue finds the new orders as any other). Throws
    // std::runtime_error with the reason when nothing was placed.
    QList<TReprint> Reprint(const QList<qint64>& rows, int copies);
    // The same for every picture of the order the archive keeps.
    TReprint ReprintOrder(const QString& order, int copies);
    // Removes the archive's days too old or too many (see Archive::Expire), each logged; on the worker
    // at start and once an hour.
    void ExpireArchive(const QDate& today);

    // ---- the state the operator is told
    TServerState State() const { return m_serverState; }
    // What the last error stop was about (empty when the last stop was none).
    TErrorStop ErrorStop() const;
    // Whether a stop is waiting for the worker.
    bool Stopping() const { return m_stopping; }
    // A line from outside the engine (the web console's), sent as logLine to whoever keeps the log;
    // never a cause of an error stop.
    void Tell(const QString& line) { Q_EMIT logLine(line); }

    // Deletes everything in ToPrint (never ToPrint itself) and reads the lists anew.
    void ClearSpool() { m_queue.ClearSpool(); }
    // Whether someone looks at the printers' states and the queue (the worker then refreshes them on
    // every pass, as it does while the spooler runs).
    void SetPrintersWatched(bool watched) { m_printersWatched = watched; }
    bool PrintersWatched() const { return m_printersWatched; }
    // The format the operator has in front of him (see TPrinterTurn::SetFormatInHand).
    void SetFormatInHand(const QString& formatName) { m_turn.SetFormatInHand(formatName); }
    // The engine's own printer object (the window's is another).
    TPrinter& Printer() { return m_turn.Printer(); }

    // ---- the operator's actions on a printer (from the main thread while the worker runs: each asks
    // the print system on a connection of its own, and the journal keeps its own lock). Each logs what
    // it did; what stopped it is thrown to the operator: TPrintRightsError when the system refuses for
    // lack of rights, TPrintError for another refusal, TPrintSystemTimeout when it does not answer.
    // Stops the printer's queue (its jobs wait there) and lets it print again.
    void PausePrinter(const QString& printer);
    void ResumePrinter(const QString& printer);
    // The operator loaded that many prints into the printer (negative: not counted any more), and the
    // count at which he is warned; each logged, kept in the journal.
    void SetMediaLoaded(const QString& printer, int prints);
    void SetMediaThreshold(const QString& printer, int threshold);
    // How many jobs of this server wait on the printer (sent whole, not ended).
    int WaitingJobCount(const QString& printer);
    // Cancels them; how many it cancelled. Their pictures go back into their orders for the copies
    // that did not print (TJobFollowUp::CancelWaiting).
    int CancelWaitingJobs(const QString& printer);

    // ---- the parts
    TOrderQueue& Queue() { return m_queue; }
    TPrinterTurn& Turn() { return m_turn; }
    TPictureCleanUp& CleanUp() { return m_cleanUp; }

    // The spooler's state, shared with whoever runs the engine.
    std::atomic<bool> SpoolActive{false};    // printing pictures
    std::atomic<bool> StopRequested{false};  // the last stop was asked by a step that could not go on
    std::atomic<bool> WorkerPassDone{false}; // the worker ended a pass since the stop began

Q_SIGNALS:
    // One event for the log.
    void logLine(const QString& text);
    // Started, stopping (waiting for the picture in hand), stopped.
    void stateChanged(TPrintEngine::TState state);
    // The status word between and during pictures ("ГОТОВ", "ОТПРАВКА НА ПРИНТЕР"); sent while running.
    void statusWord(const QString& word);
    // The server's state changed (see TServerState); ErrorStop() tells an error stop's cause.
    void serverStateChanged(TServerState state);
    // The order list and the picture list of the order in hand, when they change.
    void ordersChanged(const QStringList& orders);
    void picturesChanged(const QStringList& pictures);
    // The printer chosen for the picture in hand, before its saved settings are restored.
    void printerChosen(const QString& formatName, const QString& printerName);
    // The picture in hand, once its printer is ready; cleared when the picture is done with.
    void pictureInHand(const QString& orderName, const QString& fileName);
    void pictureCleared();
    // The picture scaled to the left preview, and the page as it will be printed, scaled to the right.
    void leftPreview(const QImage& image);
    void rightPreview(const QImage& image);
    // The print step failed for that picture (logged; the picture stays in ToPrint).
    void pictureFailed(const QString& orderName, const QString& fileName);
    // The printers bound to formats with their states, when anything of it changes.
    void printerStatesChanged(const QList<TPrinterView>& printers);
    // The orders waiting with their progress and the pictures' reasons to wait, when anything changed.
    void queueViewChanged(const QList<TOrderView>& orders);
    // The system's list of printers changed (a printer added or removed).
    void installedPrintersChanged(const QStringList& printers);
    // An order's last picture was done with after pictures of it printed, and its folder left ToPrint
    // (not in test mode).
    void orderFinished(const QString& order);
    // A picture went to Errors/<order>/ with the note of why beside it (a broken picture, the operator's
    // "to errors", a job cancelled in the printing system).
    void pictureMovedToErrors(const QString& order, const QString& picture, const QString& reason);

private:
    // ---- what the parts may ask of the engine
    void Log(const QString& text) override;
    void LogOnce(const QString& key, const QString& line) override;
    void ReportStatus(const QString& word) override;
    bool SpoolRunning() const override { return SpoolActive; }
    bool Terminating() const override;

    // Places the rows' kept pictures as a new order per order they came from (journal open), logged.
    QList<TReprint> ReprintEntries(const QList<TJournalEntry>& entries, int copies);
    // Whether the server's own folders are real folders (OwnFolders::Trouble); what is wrong is told
    // once, and that it was put right.
    bool OwnFoldersUsable();
    // Reads the queue and chooses the picture in hand (none while the journal cannot take rows); an
    // error is told once per reason.
    std::optional<TPictureInHand> PickNextPicture(bool journalReady);
    // Logs what ended a pass, once for as long as it keeps ending passes (a silent printing system as
    // the printer turn tells it; a journal another program holds, or one that cannot be written, as
    // JournalBusy and JournalFailed tell them).
    void ReportPassError(const std::exception_ptr& error);

    // ---- the journal (worker)
    // At the start of every pass: whether the journal may take rows now. A file deleted or replaced
    // meanwhile is reopened when the file at the path holds the rows this one wrote, and is a fault
    // otherwise; a journal another program holds is waited for. false: nothing is sent in this pass.
    bool JournalReady();
    // The journal file is not the one opened any more: true when the one at the path took its place.
    bool ReopenJournal();
    // Another program holds the journal: told once while it lasts (its end too, by JournalReady).
    void JournalBusy();
    // A journal error that is not a lock: a damaged journal is a fault; any other stops the spooler
    // with its reason (a start tries again).
    void JournalFailed(const TJournalError& error);
    // The journal cannot be used: told with what to do, the spooler stopped on an error.
    void SetJournalFault(const QString& reason);
    // Gives the journal to the parts (none: they let go of the one they had).
    void UseJournal(std::unique_ptr<TPrintJournal> journal);
    // The new journal itself (worker, or the caller when no worker runs).
    QString ReplaceJournal();
    // Runs the task on the worker between two passes (at once when no worker runs) and waits for it.
    void RunBetweenPasses(const std::function<void()>& task);
    // Watches ToPrint and these orders' folders from now on (engine's thread).
    void WatchOrders(const QStringList& orders);
    // Sends the part's signal on as the engine's own, on the thread that sent it.
    template <class TPart, class... TArgs>
    void Forward(TPart* part, void (TPart::*from)(TArgs...), void (TPrintEngine::*to)(TArgs...)) {
        connect(part, from, this, to, Qt::DirectConnection);
    }

    std::shared_ptr<IPrintSystem> m_system;
    std::unique_ptr<TPrintJournal> m_journal;
    QString m_journalFile;
    bool m_journalWaitsForData = false; // Data was no folder of ours: the journal is opened once it is
    bool m_journalBusy = false;         // another program holds the journal, as told (worker)
    // The task the main thread waits for, run by the worker between two passes.
    std::mutex m_betweenPassesMutex;
    std::function<void()> m_betweenPasses;

    mutable std::mutex m_settingsMutex;
    TEngineSettings m_settings;

    TPrinterTurn m_turn;
    TPictureCleanUp m_cleanUp;
    TOrderQueue m_queue;
    TJobFollowUp m_followUp;
    QElapsedTimer m_archiveClock; // since the archive was last looked at (worker)
    TStepTimes m_times;           // before m_step, which adds to it
    TPrintStep m_step;
    std::unique_ptr<TPrintWorker> m_worker;
    std::atomic<int> m_idlePauseMs{kIdlePauseMs};
    // Watches ToPrint and the orders' folders (engine's thread) to wake the worker.
    QFileSystemWatcher m_watcher;

    QHash<QString, QString> m_onceLogged; // key -> the line logged once for it (worker)
    QSet<QString> m_passErrors;           // told since the last pass that ended well (worker)
    bool m_choiceFailed = false;          // this pass's choice of a picture ended in an error (worker)
    std::atomic<bool> m_printersWatched{false};
    bool m_stopping = false;

    // The operator's order actions waiting for the worker.
    struct TPendingOrderAction {
        QString Order;
        TOrderAction Action;
        QString Reason;
    };
    void RunOrderActions();
    void RunOrderAction(const TPendingOrderAction& pending);
    std::mutex m_actionsMutex;
    QList<TPendingOrderAction> m_orderActions;

    // The state told to the operator, and what led to an error stop.
    void SetServerState(TServerState state);
    std::atomic<TServerState> m_serverState{TServerState::Stopped};
    bool m_stopByOperator = false; // the step's stop under way was asked by the operator (engine)
    mutable std::mutex m_stateMutex;
    QStringList m_passLines;             // the last lines of the pass in hand
    QString m_journalFault;              // why the journal cannot be used (empty: it can)
    QString m_failedOrder, m_failedFile; // the picture of the pass in hand
    TErrorStop m_errorStop;
};
