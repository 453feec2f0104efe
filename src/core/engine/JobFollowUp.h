#pragma once

#include "core/engine/JobEvents.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/PrintSystem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class IEngineHost;
class TPrinterTurn;
struct TJournalEntry;

// The journal against the printing system: jobs left half-sent by a server that ended, and the jobs
// sent, followed until they printed; a picture whose job was lost or aborted, or cancelled by the
// operator, goes back into its order.
class TJobFollowUp : public QObject {
    Q_OBJECT

public:
    TJobFollowUp(std::shared_ptr<IPrintSystem> system, IEngineHost& host, TPrinterTurn& turn);

    // The journal to keep in line (none: nothing is followed).
    void SetJournal(TPrintJournal* journal) { m_journal = journal; }

    // Settles the journal's rows left "sending" by a server that ended while their page went out, from
    // the scheduler's own record: a job still held (its page incomplete) is cancelled and its picture
    // prints again; a released one went out whole. Held jobs of such rows the server never learnt the
    // number of are cancelled. Pictures left waiting in Data/Sent/ are looked at. Once, when the
    // scheduler answers.
    void RecoverJournal();
    // Whether nothing of an ended server is left to settle (nothing is chosen before).
    bool Recovered() const { return !m_journal || m_journalRecovered; }
    // A job's fate is unknown (the scheduler did not answer): the journal is settled again before
    // anything else is chosen.
    void RecoverJournalAgain() { m_journalRecovered = false; }
    // Follows the jobs sent and not yet ended (every few seconds), by what the scheduler says happened:
    // its record of the job, or its job events (TJobEvents) once it keeps no record. A job completed
    // by either has its picture archived or deleted from Data/Sent/; one a printer aborted goes back
    // into its order to print again, for the copies that did not print, and so does one the operator
    // cancelled (CancelWaiting); one cancelled by someone else goes to Errors/<order>/. A job that
    // vanished (no job of that number and uuid) with no word of its end was lost by the scheduler and
    // prints again, told as possibly printed twice. A job held in the printing system by someone is told
    // once for each hold.
    void FollowJobs();

    // ---- the operator's cancel (from any thread, while the worker follows the jobs)
    // The rows of our jobs waiting on that printer: sent whole and not ended in the printing system. A
    // job still held is a page going out (or one an ended server left half-sent, which RecoverJournal
    // settles): not one to cancel. TPrintError when the system cannot be reached.
    QList<TJournalEntry> WaitingOn(const QString& printer);
    // Cancels our jobs waiting on that printer, counting them into cancelled. Their pictures go back into
    // their orders for the copies that did not print, as for a job the printer aborted: a row whose picture
    // waits in Data/Sent/ is marked "aborted" at once (a server ended now puts the picture back when it
    // starts again) and the worker puts the picture back on its next look at the jobs; a row the worker
    // has not done with yet is marked so when that look finds its job cancelled. Throws as
    // IPrintSystem::CancelPrinterJob; the jobs cancelled before stay cancelled, counted, and go back.
    void CancelWaiting(const QString& printer, int& cancelled);
    // The scheduler's record of a job (Unreachable without a print system, or when the system did not
    // answer in time: reported as the printer turn reports a silent system).
    TJobRecord JobRecord(int jobId);

Q_SIGNALS:
    // A picture whose job was cancelled in the printing system went to Errors/<order>/.
    void pictureMovedToErrors(const QString& order, const QString& picture, const QString& reason);

private:
    // Decides what becomes of the picture waiting in that folder of Data/Sent/ once none of its jobs is
    // outstanding; the folder goes when nothing is left to do.
    void SettleSentFolder(const QString& folder);
    // Whether the operator cancelled that row's job (CancelWaiting); forgets it.
    bool TakeWithdrawn(qint64 row);
    // Settles the folders whose rows the operator's cancel marked (worker).
    void SettleWithdrawn();
    // Marks the row of a job that ended so; false when that status is no end.
    bool SettleEnded(const TJournalEntry& entry, TJobStatus status);
    // Marks the row of a job that vanished without a word of its end, to print again, and tells so.
    void SettleLost(const TJournalEntry& entry);
    // Tells once that the row's job is held in the printing system, again for a later hold.
    void TellHeld(const TJournalEntry& entry, bool held);
    // Tells once that a job the scheduler was waiting with or printing when it restarted may print twice.
    void TellRestarted(const TJournalEntry& entry, const TJobRecord& job);
    // A job settled as completed, as it was then.
    struct TCompletion {
        int JobId = 0;
        QString Uuid;
        QString Picture;
        int ProcessingSince = 0; // when the scheduler began printing it (0: known from its events alone)
        int Breaks = 0;          // the events' breaks when it was settled
        qint64 SettledMs = 0;    // on m_completedClock
    };
    TCompletion CompletionOf(const TJournalEntry& entry, int processingSince);
    // Cancels a completed job the scheduler took up again while it waits, and tells it; tells one that
    // printed again. True when it told of the job.
    bool TellTakenUpAgain(const TCompletion& completion, const TJobRecord& job);
    // Remembers a job settled as completed for a while: a scheduler killed before it wrote that down
    // (it writes its jobs' states some seconds late, 30 by default) takes the job up again when it starts
    // and prints it a second time.
    void RememberCompleted(const TJournalEntry& entry, int processingSince);
    // Writes down how far the events were read, when further than last written.
    void SaveEventsRead();
    // Once per server: remembers the jobs the journal says completed in the last minutes, as a server
    // that ended remembered them; one the scheduler has taken up again meanwhile is dealt with as after a
    // break. False when the scheduler did not answer.
    bool RememberCompletedBefore();
    // After a break in the events, looks again at the jobs completed before it: one the scheduler took up
    // again is cancelled while it waits, and told as possibly printed twice once it began printing again.
    // False when the scheduler did not answer (looked at again next time).
    bool LookAgainAtCompleted();

    // What the follow-up saw of a row's job in this server's run.
    struct TJobWatch {
        int Breaks = 0;             // the events' breaks when the row was first looked at
        bool Followed = false;      // the events were followed then
        bool Held = false;          // held by someone at the last look
        int Holds = 0;              // the holds told
        bool WasWaiting = false;    // waiting or printing at the last look
        int SeenBreaks = 0;         // the events' breaks at the last look
        bool ToldRestarted = false; // told that the scheduler may print it again
        int ProcessingSince = 0;    // when the scheduler began printing it, at the last look
    };

    std::shared_ptr<IPrintSystem> m_system;
    IEngineHost& m_host;
    TPrinterTurn& m_turn;
    TPrintJournal* m_journal = nullptr;
    std::atomic<bool> m_journalRecovered{false};
    QElapsedTimer m_followClock;
    TJobEvents m_events;
    bool m_eventsTakenOver = false;           // the events read by the server before were gone on from
    TPrintJournal::TEventsRead m_eventsSaved; // how far the events were read, as last written
    QHash<qint64, TJobWatch> m_watched;       // by journal row
    QList<TCompletion> m_completed;           // oldest first
    int m_completedBreaks = 0; // the events' breaks when the completed jobs were last looked at
    QElapsedTimer m_completedClock;
    bool m_completedBefore = false; // the jobs completed before this server are remembered

    // The operator's cancels, for the worker.
    std::mutex m_withdrawnMutex;
    QSet<qint64> m_withdrawn;             // rows whose job the operator cancelled
    QStringList m_toSettle;               // folders of the rows marked "aborted" at the cancel
    std::atomic<bool> m_followNow{false}; // the next look at the jobs does not wait for its time
};
