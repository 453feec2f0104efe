#pragma once

#include "core/printing/PrintSystem.h"

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <memory>

class IEngineHost;
class TPrintJournal;
class TPrinterTurn;

// The journal against the printing system: jobs left half-sent by a server that ended, and the jobs
// sent, followed until they printed; a picture whose job was lost or aborted goes back into its order.
class TJobFollowUp {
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
    // Follows the jobs sent and not yet ended (every few seconds): a completed job's picture is deleted
    // from Data/Sent/; one the scheduler lost (it knows no job of that number and uuid, and its
    // numbering has not passed it) or a printer aborted goes back into its order to print again, for
    // the copies that did not print; one cancelled by someone goes to Errors/<order>/.
    void FollowJobs();
    // The scheduler's record of a job (Unreachable without a print system, or when the system did not
    // answer in time: reported as the printer turn reports a silent system).
    TJobRecord JobRecord(int jobId);

private:
    // Decides what becomes of the picture waiting in that folder of Data/Sent/ once none of its jobs is
    // outstanding; the folder goes when nothing is left to do.
    void SettleSentFolder(const QString& folder);

    std::shared_ptr<IPrintSystem> m_system;
    IEngineHost& m_host;
    TPrinterTurn& m_turn;
    TPrintJournal* m_journal = nullptr;
    std::atomic<bool> m_journalRecovered{false};
    QElapsedTimer m_followClock;
};
