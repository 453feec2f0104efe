#pragma once

#include "platform/Printer.h"
#include "spool/PrintJournal.h"
#include "spool/PrinterStates.h"
#include "spool/QueueScan.h"
#include "spool/QueueView.h"
#include "spool/SpoolSettings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class ISpoolOperator;
class TPrintJournal;
class TTH;

// The print engine: the spooler's start and stop, the worker thread, the order queue and the choice
// of the next picture, the printer in turn for each picture, the print step and the clean-up of
// printed pictures. It reads no control: its settings come as a value (SetSettings), and it tells what
// happens through its signals, which the window turns into captions, lists and pictures and a server
// without a window into its log. Signals of the worker arrive queued, in the order they were sent.
//
// Start, Stop, StopSpool, ClearSpool and the worker's life are for the thread that made the engine
// (the main thread); the worker's steps run on the worker.
class TSpooler : public QObject {
    Q_OBJECT

public:
    enum class TState { Running, Stopping, Stopped };
    Q_ENUM(TState)
    // What the printer turn found for a picture.
    enum class TChoice {
        Chosen,   // a printer is ready with its settings
        Wait,     // the format's printers are bound and active, but none can take a picture now
        NoPrinter // none is bound and active (logged, spooler stopped)
    };

    explicit TSpooler(std::shared_ptr<IPrintSystem> printSystem, QObject* parent = nullptr);
    ~TSpooler() override;

    // ---- what the engine is given
    void SetSettings(const TSpoolSettings& settings);
    TSpoolSettings Settings() const;
    // Who shows test pages; must outlive the worker.
    void SetOperator(ISpoolOperator* op) { m_operator = op; }
    ISpoolOperator* Operator() const { return m_operator; }

    // Opens the print journal; without one (it cannot be opened: logged) pictures print as before,
    // but nothing keeps a picture that was sent from printing again.
    void OpenJournal(const QString& fileName);
    TPrintJournal* Journal() const { return m_journal.get(); }

    // ---- the worker's life
    // Creates the worker, running at the priority of that priority box index (0 .. 4).
    void StartWorker(int priorityIndex);
    void SetPriorityIndex(int index);
    bool WorkerRunning() const;
    // Tells the worker to end after its pass and waits, keeping this thread's events running (the
    // worker may be waiting for a call on it), at most 30 s.
    void WaitForWorkerEnd();

    // ---- starting and stopping
    void Start();
    // Stops and waits, keeping events running, until the worker has finished the picture in hand (or at
    // once when the stop was asked from inside a step).
    void Stop();
    // A stop asked by a step that cannot go on; nothing when the spooler is stopped.
    void StopSpool();
    // Whether a stop is waiting for the worker.
    bool Stopping() const { return m_stopping; }

    // ---- the order queue
    // Reads the order list anew from ToPrint.
    void FindOrder();
    // Brings the picture list in line with the order folder: it belongs to one order at a time.
    void ListOrderFiles(const QString& orderDir);
    // Deletes everything in ToPrint (never ToPrint itself) and reads the lists anew.
    void ClearSpool();
    QStringList Orders() const;
    QStringList Pictures() const;
    // A picture that cannot be read as it is (too large): logged, and passed over until it changes.
    void PassOver(const QString& orderName, const QString& fileName, const TPictureIdentity& identity,
                  const QString& reason);
    // Logs a line once for that key (until the key's line changes); for the worker's follow-up.
    void LogOnce(const QString& key, const QString& line);
    // Chooses the picture in hand for the worker: the first picture that can go out now, passing over
    // (and logging once) those that cannot.
    void ChooseNextPicture(TTH& worker);
    // Drops a completed picture from the picture list and, after the order's last one, the order's
    // entry and its folder (when empty). False when the order's entry was missing. Copies above 0: it
    // printed with that many, and counts as done in the order's progress.
    bool DropFinishedPicture(const QString& orderName, const QString& fileName, int copiesPrinted = 0);
    // Sends the queue as the operator sees it (orders, progress, why pictures wait) when it changed,
    // at most once a second, while someone looks at it (SetPrintersWatched).
    void PublishQueueView();
    // A picture waited for its quiet second on the last choice: the worker looks again soon.
    bool PictureSettling() const { return m_pictureSettling; }
    // The last choice found only pictures whose printers cannot take them now.
    bool WaitingForPrinter() const { return m_waitingForPrinter; }

    // ---- the printers as they are now
    // Asks the system once for its queues and their states: a printer removed is no longer installed,
    // one added is, the changes of the bound printers are logged, the queue page's list is sent.
    void RefreshPrinters();
    // Whether someone looks at the printers' states (the worker then refreshes them on every pass,
    // as it does while the spooler runs).
    void SetPrintersWatched(bool watched) { m_printersWatched = watched; }
    bool PrintersWatched() const { return m_printersWatched; }
    // Settles the journal's rows left "sending" by a server that ended while their page went out, from
    // the scheduler's own record: a job still held (its page incomplete) is cancelled and its picture
    // prints again; a released one went out whole. Held jobs of such rows the server never learnt the
    // number of are cancelled. Pictures left waiting in Data/Sent/ are looked at. Once, when the
    // scheduler answers.
    void RecoverJournal();
    // Follows the jobs sent and not yet ended (every few seconds): a completed job's picture is deleted
    // from Data/Sent/; one the scheduler lost (it knows no job of that number and uuid, and its
    // numbering has not passed it) or a printer aborted goes back into its order to print again, for
    // the copies that did not print; one cancelled by someone goes to Errors/<order>/.
    void FollowJobs();
    // The scheduler's record of a job (Unreachable without a print system, or when the system did not
    // answer in time: reported as ReportSilence does).
    TJobRecord JobRecord(int jobId);
    // A job's fate is unknown (the scheduler did not answer): the journal is settled again before
    // anything else is chosen. For the worker.
    void RecoverJournalAgain() { m_journalRecovered = false; }
    // Whether the installed printer of that name can take a picture now.
    bool PrinterUsable(const QString& name);
    // The printing system did not answer a request in time: logged once for as long as it stays silent,
    // and the printers count as unreachable (nothing is chosen, nothing is sent) until a look at them is
    // answered again. For the worker.
    void ReportSilence(const TPrintSystemTimeout& timeout);
    // Whether the system has not answered since a request ran out of time (worker).
    bool SystemSilent() const { return m_systemSilent; }

    // ---- the printer in turn
    // The format the operator has in front of him: a picture of another format starts that format's
    // turn at its first printer, one of this format goes on with the turn.
    void SetFormatInHand(const QString& formatName);
    // Chooses the next usable printer of CurrentFormatName (ticked for the format, installed and able
    // to take a picture now), makes it current with its saved driver settings and hands its corrections
    // and colour settings to the worker. A printer passed over keeps its place in the turn. Throws
    // when the format has no printers at all.
    TChoice InitFPrinter(TTH& worker);
    // The engine's own printer object (the window's is another).
    TPrinter& Printer() { return m_printer; }

    // ---- for the worker's steps
    void Log(const QString& text) { Q_EMIT logLine(text); }
    void ReportStatus(const QString& word) { Q_EMIT statusWord(word); }

    // State the spooler's steps share (named as the program's documentation names it).
    std::atomic<bool> SpoolActive{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> WorkerPassDone{false};
    std::unique_ptr<TTH> PrintThread;
    int OrderIndex = 0;
    int FileIndex = 0;
    QString CurrentFormatName;
    int PrinterRotationIndex = 0;

Q_SIGNALS:
    // One event for the log.
    void logLine(const QString& text);
    // Started, stopping (waiting for the picture in hand), stopped.
    void stateChanged(TSpooler::TState state);
    // The status word between and during pictures ("ГОТОВ", "ОТПРАВКА НА ПРИНТЕР"); sent while running.
    void statusWord(const QString& word);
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

private:
    // What one look at an order gave (queue lock held).
    enum class TOrderLook { Chosen, Gone, Nothing, Incomplete };
    TOrderLook LookAtOrder(int index, bool begun, TTH& worker);
    // Whether the whole order folder has been quiet for the stability interval (queue lock held).
    bool OrderQuiet(const QString& order);
    // The first picture of the order that can go out now, or -1 (queue lock held).
    int FirstReadyPicture(const QString& orderName);
    // FormatWaits, looked at once per choice; a wait's start and end are logged once.
    bool FormatWaitsThisPass(const QString& formatName);
    void ReportUnprintable(const QString& orderName, const QString& fileName,
                           const TPictureSettings& settings);
    void FindOrderLocked();
    // Lists the order folder of ToPrint (opened through ToPrint's handle); false (logged once) when it
    // cannot be opened or read.
    bool ListOrderFilesLocked(const QString& order);
    // Takes a listing of the order folder as the picture list's.
    void TakeOrderFilesLocked(const QString& orderDir, TOrderFiles files);
    // Logs a line once for that key, again only when the key's line changes (queue lock held).
    void ReportOnce(const QString& key, const QString& line);
    // Logs once what a listing of the order's folder (ToPrint's for an empty name) passed over; what is
    // no longer there is forgotten.
    void ReportPassedOver(const QString& order, const QList<TPassedOver>& passedOver);
    // Whether the picture was passed over for good as it is now (too large to be read).
    bool PassedOverForGood(const TFolderHandle& orderFolder, const QString& order,
                           const QString& fileName) const;
    // Sends the lists that changed since they were last sent (queue lock not held).
    void PublishQueue();
    bool Terminating() const;
    // Whether pictures of the format wait for a printer: some are bound and active, none usable now.
    bool FormatWaits(const QString& formatName);
    // The printers active in any format, each once, in the formats' order.
    static QStringList BoundPrinters();

    // A picture the journal says was sent: its clean-up is tried again instead of printing it; false
    // when it could not be removed (queue lock held).
    bool CleanUpSentPicture(const QString& orderName, const QString& fileName);
    // Decides what becomes of the picture waiting in that folder of Data/Sent/ once none of its jobs is
    // outstanding; the folder goes when nothing is left to do.
    void SettleSentFolder(const QString& folder);
    // Takes one look at the printers' states as the current one (unreachable: nothing known).
    void ApplySnapshot(const TPrintersSnapshot& snapshot);

    std::shared_ptr<IPrintSystem> m_system;
    std::unique_ptr<TPrintJournal> m_journal;
    bool m_journalRecovered = false;
    QElapsedTimer m_followClock;
    QHash<QString, QString> m_followLogged; // key -> the line logged once for it (worker)
    TPrinter m_printer;
    ISpoolOperator* m_operator = nullptr;

    mutable std::mutex m_settingsMutex;
    TSpoolSettings m_settings;

    mutable std::mutex m_queueMutex;
    QStringList m_orders;
    QStringList m_pictures;
    TFolderHandle m_toPrint;            // ToPrint as opened on this pass
    QString m_filesOrder;               // the order folder the picture list belongs to
    TOrderFiles m_orderFiles;           // that folder as listed on this pass
    QString m_orderInHand;              // the order begun: it goes on before any other
    QHash<QString, QString> m_reported; // picture path -> why it was passed over (logged once)
    QHash<QString, QSet<QString>>
        m_passedOverTold; // order ("" for ToPrint) -> lines told of what it passed over
    QHash<QString, TPictureIdentity> m_unprintable; // picture path -> the file passed over for good
    QHash<QString, QPair<int, int>> m_orderDone;    // order -> pictures and copies printed in this run
    QList<TOrderView> m_publishedView;              // (worker)
    QElapsedTimer m_viewClock;
    TStabilityTracker m_stability;
    std::atomic<bool> m_pictureSettling{false};

    std::mutex m_publishMutex;
    QStringList m_publishedOrders;
    QStringList m_publishedPictures;

    std::mutex m_turnMutex;
    QString m_formatInHand;

    std::mutex m_printersMutex;
    TPrinterWatch m_watch;
    QStringList m_installed;
    bool m_installedKnown = false;
    QList<TPrinterView> m_publishedViews;
    bool m_systemSilent = false; // (worker)
    std::atomic<bool> m_printersWatched{false};
    std::atomic<bool> m_waitingForPrinter{false};
    QSet<QString> m_waitingFormats;       // formats whose wait has been logged (worker)
    QHash<QString, bool> m_formatsLooked; // formats looked at in this choice -> whether they wait

    bool m_stopping = false;
};
