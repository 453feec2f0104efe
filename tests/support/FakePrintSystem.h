#pragma once

#include "core/printing/PrintSystem.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <cups/ipp.h>
#include <functional>
#include <memory>
#include <optional>

// A print system for tests: printers configured by the test, jobs recorded with their ticket and the
// sheet they received. Drivers read their printer's configuration live, so a test can change a
// printer (or remove it) after the printer object opened it. Faults on demand: a printer can refuse
// jobs, fail the n-th WriteRows of a job or fail Finish. The operator's requests on a printer (pause,
// resume, cancel a job) change its state and its jobs, or are refused with the status a scheduler would
// answer, read as the CUPS print system reads it.

struct TFakePrinter {
    QString Name;
    QString Driver = QStringLiteral("Fake Photo Driver");
    QString Port = QStringLiteral("fake:");
    QList<TPaper> Papers;
    int DefaultPaper = 0;
    QList<TDriverOption> Options;
    int XDpi = 300;
    int YDpi = 300;
    int PrivateSize = -1;          // the driver's own private-part size; negative: the printer object's rule
    bool RefuseJobs = false;       // StartJob throws TPrintError
    int FailWriteRowsCall = 0;     // the n-th WriteRows call of each job throws (1: the first); 0: never
    bool FailFinish = false;       // Finish throws TPrintError
    int FailJob = 0;               // the n-th job started on this printer fails on its first rows; 0: none
    int MaxCopies = 0;             // copies-supported; 0: no limit
    bool KeepsJobsWaiting = false; // a finished job waits (pending) until the test decides its state
    // What the system tells of the queue's state.
    TPrinterStatus::TState State = TPrinterStatus::TState::Idle;
    bool Accepting = true;
    QStringList Reasons;
    QString Message;
};

// What a job received. The sheet is RGB888 of the size the ticket's paper has at its resolution,
// black where no row was written.
struct TFakeJob {
    int Id = 0;
    QString Printer;
    TJobTicket Ticket;
    QImage Sheet;
    int RowsWritten = 0;
    int WriteCalls = 0;
    bool Finished = false;
    bool Cancelled = false;
    int CancelCalls = 0;
    QString Uuid;
    // What the system says of the job when a test decided it (a printer that aborts it, say); by
    // default a finished job is completed at once and a cancelled one cancelled.
    std::optional<TJobStatus> Status;
    bool Waits = false;      // finished, it waits on its printer (KeepsJobsWaiting)
    int ProcessingSince = 0; // time-at-processing, as a test decided
};

class TFakePrintSystem : public IPrintSystem {
public:
    TFakePrintSystem();
    ~TFakePrintSystem() override;

    void AddPrinter(const TFakePrinter& printer);
    void RemovePrinter(const QString& name);
    // Changes a printer in place (papers, options, faults); false when there is none of that name.
    bool UpdatePrinter(const QString& name, const std::function<void(TFakePrinter&)>& change);
    void SetDefaultPrinter(const QString& name);

    // The jobs started so far, oldest first, as they are now.
    QList<TFakeJob> Jobs() const;
    // How often OpenPrinter was asked (printer objects cache their drivers).
    int OpenCount() const;

    QStringList PrinterNames() const override;
    QString DefaultPrinterName() const override;
    std::unique_ptr<IPrinterDriver> OpenPrinter(const QString& name) const override;
    TPrintersSnapshot Snapshot() const override;
    TJobRecord Job(int jobId) const override;
    std::optional<QList<TJobRecord>> ActiveJobs() const override;
    // Job events: one subscription at a time; an event for each change of a job's state, seen when the
    // events are read.
    std::optional<int> SubscribeToJobs(int leaseSeconds) const override;
    TEventsAnswer RenewJobSubscription(int subscription, int leaseSeconds) const override;
    TEventsAnswer JobEvents(int subscription, int fromSequence) const override;
    // How many subscriptions were made so far.
    int EventsSubscribed() const;
    bool CancelJob(int jobId) const override;
    // Pausing marks the printer stopped with the reason "paused"; resuming makes it idle again.
    void PausePrinter(const QString& name) const override;
    void ResumePrinter(const QString& name) const override;
    bool CancelPrinterJob(const QString& printer, int jobId) const override;
    // From now on the operator's requests are answered with that status (IPP_STATUS_OK: carried out).
    void AnswerOperatorRequests(ipp_status_t status);
    // A job of that title sent whole and waiting on the printer (pending), as one the server sent; its
    // number.
    int AddWaitingJob(const QString& printer, const QString& title);
    // Decides what the system says of a job from now on (and when it began printing it, if given).
    void SetJobStatus(int jobId, TJobStatus status, std::optional<int> processingSince = std::nullopt);
    // Forgets every job and numbers new ones from 1 again, as a scheduler restarted without its
    // records (its subscriptions and events gone with them); the jobs started so far stay in Jobs() for
    // the test.
    void LoseJobs();
    // Restarts as a scheduler that kept its job records but not its subscriptions and events (killed
    // and started again): the jobs stay, each as it was.
    void RestartKeepingJobs();
    // Forgets the jobs that ended, after their events, as a scheduler that keeps no job history.
    void ForgetEndedJobs();
    // Forgets one job without a word, as a scheduler that lost it unseen.
    void DropJob(int jobId);
    // The system does not answer (as a scheduler that is down).
    void SetReachable(bool reachable);
    // From now on Snapshot throws a TPrintError of that text, as a system failing in a way nothing
    // expects (empty: it answers again); how often Snapshot was asked.
    void SetSnapshotFailure(const QString& message);
    int SnapshotCount() const;

    struct TState;

private:
    std::shared_ptr<TState> m_state;
};

// The pixels of a sheet length at a resolution, the fraction cut, as libcups sizes a raster.
int FakePixels(int tenthsOfMm, int dpi);

// A paper with the same margin (hundredths of a millimetre) on every edge.
TPaper FakePaper(const QString& name, quint16 code, int widthTenths, int heightTenths, int margin = 0,
                 const QString& media = {});
// An option whose choices are the given values (labels equal to the values).
TDriverOption FakeOption(const QString& keyword, const QStringList& values, const QString& defaultValue);
