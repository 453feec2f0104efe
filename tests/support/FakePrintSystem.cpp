/*
 * Keeps one shared state behind a mutex and gives the test and the code under test two views of
 * it: printers the test configures and changes, and the jobs the code starts on them. A driver
 * from OpenPrinter looks its printer up by name on every call, so a change or a removal shows at
 * once. StartJob records the job and returns a handle whose page writes rows into the job's sheet,
 * then Finish or Cancel ends it. Each handle, page and driver holds the same shared state and
 * locks its mutex for each call. RecordOf works out a job's status from its flags or a status the
 * test set. Job events are not pushed: CatchUpEvents builds them when they are read or about to be
 * lost, by comparing each job's status with the last one told.
 */
#include "FakePrintSystem.h"

#include "core/printing/CupsRequests.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstring>

// Holds everything one fake system knows. The system, its drivers, job handles and pages share it
// through shared_ptr, so any of them can outlive the others. Every member is read or written only
// with Mutex held.
struct TFakePrintSystem::TState {
    // Mutable so that const methods such as Snapshot and Job can lock it.
    mutable QMutex Mutex;
    QList<TFakePrinter> Printers;
    QString DefaultPrinter;
    // The jobs the scheduler still knows; Lost keeps those it forgot (LoseJobs, ForgetEndedJobs,
    // DropJob) so that Jobs() can still show them.
    QList<TFakeJob> Jobs;
    int OpenCount = 0;
    // Starts again at 1 after LoseJobs. The uuid also carries Generation, so it stays distinct:
    // job 1 is "urn:uuid:fake-0-1" at first and "urn:uuid:fake-1-1" after one restart.
    int NextJobId = 1;
    QHash<QString, int> JobsStarted; // per printer
    int Generation = 0;              // scheduler restarts without records
    QList<TFakeJob> Lost;
    bool Reachable = true;
    QString SnapshotFailure;
    int SnapshotCount = 0;
    // The status operator requests get when the printer exists and the system is reachable.
    ipp_status_t OperatorAnswer = IPP_STATUS_OK;
    // The job events: the subscription (0: none, or forgotten), its events, the state each job was last
    // told in.
    int Subscription = 0;
    int NextSubscription = 1;
    QList<TJobEvent> Events;
    // The status each job was last reported in, by job id; CatchUpEvents raises an event only when
    // this differs.
    QHash<int, TJobStatus> Told;

    // The pointer points into Printers and is good only while the lock is held and the list is
    // unchanged.
    const TFakePrinter* Find(const QString& name) const {
        for (const TFakePrinter& printer : Printers)
            if (printer.Name == name)
                return &printer;
        return nullptr;
    }
    // Same rule as Find: the pointer into Jobs must not be kept after the lock is released.
    TFakeJob* FindJob(int id) {
        for (TFakeJob& job : Jobs)
            if (job.Id == id)
                return &job;
        return nullptr;
    }
};

namespace {

using TState = TFakePrintSystem::TState;

class TFakePage : public IPageSink {
public:
    TFakePage(std::shared_ptr<TState> state, int jobId, int width, int height, int failCall)
        : m_state(std::move(state)), m_jobId(jobId), m_width(width), m_height(height), m_failCall(failCall) {}

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }

    // Counts the call before any check, so FailWriteRowsCall counts every call, including ones
    // that would fail anyway. With m_failCall 2, the first call writes and the second throws
    // without writing or advancing RowsWritten.
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        const QMutexLocker lock(&m_state->Mutex);
        TFakeJob* job = m_state->FindJob(m_jobId);
        if (job == nullptr)
            throw TPrintError("fake job vanished");
        ++job->WriteCalls;
        if (m_failCall > 0 && job->WriteCalls == m_failCall)
            throw TPrintError("fake printer refused the page data");
        if (job->Finished || job->Cancelled)
            throw TPrintError("rows written to an ended job");
        // Rows must fit what is left of the sheet: with height 100 and 90 rows written, 20 more
        // throw. A stride below three bytes per pixel would read rows that overlap.
        if (rows < 0 || job->RowsWritten + rows > m_height || stride < qsizetype(m_width) * 3)
            throw TPrintError("rows do not fit the sheet");
        // Copies exactly width×3 bytes per row, so any padding in the caller's stride is skipped.
        for (int row = 0; row < rows; ++row)
            std::memcpy(job->Sheet.scanLine(job->RowsWritten + row), rgb + stride * row, size_t(m_width) * 3);
        job->RowsWritten += rows;
    }

private:
    std::shared_ptr<TState> m_state;
    int m_jobId;
    int m_width;
    int m_height;
    int m_failCall;
};

class TFakeJobHandle : public IPrintJob {
public:
    TFakeJobHandle(std::shared_ptr<TState> state, int jobId, int width, int height, int failCall,
                   bool failFinish)
        : m_state(state), m_jobId(jobId), m_page(state, jobId, width, height, failCall),
          m_failFinish(failFinish) {}
    // Cancels a job left unended when the handle goes away. The lookup's lock is released by the
    // inner block before Cancel, which locks the same mutex again. A job the system no longer
    // knows counts as ended and is left alone.
    ~TFakeJobHandle() override {
        bool ended = true;
        {
            const QMutexLocker lock(&m_state->Mutex);
            if (const TFakeJob* job = m_state->FindJob(m_jobId))
                ended = job->Finished || job->Cancelled;
        }
        if (!ended)
            Cancel();
    }

    int JobId() const override { return m_jobId; }
    QString JobUuid() const override {
        const QMutexLocker lock(&m_state->Mutex);
        const TFakeJob* job = m_state->FindJob(m_jobId);
        return job ? job->Uuid : QString();
    }
    IPageSink& Page() override { return m_page; }

    // Ends the job only when every row of the sheet has been written: a sheet 3507 rows high needs
    // RowsWritten 3507.
    void Finish() override {
        const QMutexLocker lock(&m_state->Mutex);
        TFakeJob* job = m_state->FindJob(m_jobId);
        if (job == nullptr || job->Finished || job->Cancelled)
            throw TPrintError("the job has ended already");
        if (m_failFinish)
            throw TPrintError("fake printer failed to end the job");
        if (job->RowsWritten != job->Sheet.height())
            throw TPrintError("the page is incomplete");
        job->Finished = true;
    }

    // Counts every call. A finished job stays finished, so a cancel after Finish only raises
    // CancelCalls.
    void Cancel() noexcept override {
        const QMutexLocker lock(&m_state->Mutex);
        if (TFakeJob* job = m_state->FindJob(m_jobId)) {
            ++job->CancelCalls;
            if (!job->Finished)
                job->Cancelled = true;
        }
    }

private:
    std::shared_ptr<TState> m_state;
    int m_jobId;
    TFakePage m_page;
    bool m_failFinish;
};

// Stores only the printer's name, so every query reflects the printer as the test has it now.
class TFakeDriver : public IPrinterDriver {
public:
    TFakeDriver(std::shared_ptr<TState> state, QString name)
        : m_state(std::move(state)), m_name(std::move(name)) {}

    QString DeviceName() const override { return m_name; }
    QString DriverName() const override { return Read().Driver; }
    QString PortName() const override { return Read().Port; }
    QList<TPaper> Papers() const override { return Read().Papers; }
    int DefaultPaperIndex() const override { return Read().DefaultPaper; }
    QList<TDriverOption> Options() const override { return Read().Options; }
    int DefaultXDpi() const override { return Read().XDpi; }
    int DefaultYDpi() const override { return Read().YDpi; }
    int PrivateSize() const override { return Read().PrivateSize; }
    int MaxCopies() const override { return Read().MaxCopies; }

    std::unique_ptr<IPrintJob> StartJob(const TJobTicket& ticket) override {
        // One copy of the printer taken under the lock keeps the checks and the job's settings
        // consistent with each other. An empty name means the printer was removed.
        const TFakePrinter printer = Read();
        if (printer.Name.isEmpty())
            throw TPrintError("fake printer is not installed");
        if (printer.RefuseJobs)
            throw TPrintError("fake printer refused the job");
        // For A4 at 300 dpi: 2100 tenths give 2480 pixels across and 2970 give 3507 down.
        const int width = FakePixels(ticket.Paper.WidthTenths, ticket.XDpi);
        const int height = FakePixels(ticket.Paper.HeightTenths, ticket.YDpi);
        if (width <= 0 || height <= 0)
            throw TPrintError("the ticket has no paper");
        TFakeJob job;
        job.Printer = m_name;
        job.Ticket = ticket;
        job.Waits = printer.KeepsJobsWaiting;
        job.Sheet = QImage(width, height, QImage::Format_RGB888);
        job.Sheet.fill(Qt::black);
        int failCall = printer.FailWriteRowsCall;
        {
            const QMutexLocker lock(&m_state->Mutex);
            // Jobs are counted per printer name, and the count survives the printer's removal.
            // With FailJob 2, the second job gets failCall 1, so its first WriteRows throws.
            if (++m_state->JobsStarted[m_name] == printer.FailJob)
                failCall = 1;
            job.Id = m_state->NextJobId++;
            job.Uuid = QStringLiteral("urn:uuid:fake-%1-%2").arg(m_state->Generation).arg(job.Id);
            // The list gets a copy; the local job still has the Id the handle needs.
            m_state->Jobs.append(job);
        }
        return std::make_unique<TFakeJobHandle>(m_state, job.Id, width, height, failCall, printer.FailFinish);
    }

private:
    // The printer as configured now; an empty one when it has been removed.
    TFakePrinter Read() const {
        const QMutexLocker lock(&m_state->Mutex);
        const TFakePrinter* printer = m_state->Find(m_name);
        return printer ? *printer : TFakePrinter{};
    }

    std::shared_ptr<TState> m_state;
    QString m_name;
};

} // namespace

TFakePrintSystem::TFakePrintSystem() : m_state(std::make_shared<TState>()) {}

TFakePrintSystem::~TFakePrintSystem() = default;

void TFakePrintSystem::AddPrinter(const TFakePrinter& printer) {
    const QMutexLocker lock(&m_state->Mutex);
    // A duplicate name is appended too; every lookup by name finds the first.
    m_state->Printers.append(printer);
}

void TFakePrintSystem::RemovePrinter(const QString& name) {
    const QMutexLocker lock(&m_state->Mutex);
    // The printer's jobs stay. Drivers already open read an empty printer from now on.
    m_state->Printers.removeIf([&](const TFakePrinter& printer) { return printer.Name == name; });
}

// The change runs under the lock, so it must not call back into this system: the mutex would be
// locked twice.
bool TFakePrintSystem::UpdatePrinter(const QString& name, const std::function<void(TFakePrinter&)>& change) {
    const QMutexLocker lock(&m_state->Mutex);
    for (TFakePrinter& printer : m_state->Printers) {
        if (printer.Name == name) {
            change(printer);
            return true;
        }
    }
    return false;
}

TPrintersSnapshot TFakePrintSystem::Snapshot() const {
    const QMutexLocker lock(&m_state->Mutex);
    // Counted before the failure check, so calls that throw count too. The failure is checked
    // before reachability.
    ++m_state->SnapshotCount;
    if (!m_state->SnapshotFailure.isEmpty())
        throw TPrintError(m_state->SnapshotFailure.toStdString());
    TPrintersSnapshot snapshot;
    snapshot.Reachable = m_state->Reachable;
    if (!snapshot.Reachable)
        return snapshot;
    for (const TFakePrinter& printer : m_state->Printers) {
        TPrinterStatus status;
        status.Name = printer.Name;
        status.State = printer.State;
        status.Accepting = printer.Accepting;
        status.Reasons = printer.Reasons;
        status.Message = printer.Message;
        snapshot.Printers.append(status);
    }
    return snapshot;
}

namespace {
// Status by precedence: one the test set, then cancelled, then finished, else held while rows are
// still being written. A finished job on a printer that keeps jobs waiting stays pending until
// SetJobStatus decides.
TJobRecord RecordOf(const TFakeJob& job) {
    TJobRecord record;
    record.Id = job.Id;
    record.Uuid = job.Uuid;
    record.Name = job.Ticket.Title;
    record.Printer = job.Printer;
    record.ProcessingSince = job.ProcessingSince;
    record.Status = job.Status      ? *job.Status
                    : job.Cancelled ? TJobStatus::Cancelled
                    : job.Finished  ? (job.Waits ? TJobStatus::Pending : TJobStatus::Completed)
                                    : TJobStatus::Held;
    return record;
}
} // namespace

// An unknown id gives a record with only its Id set. An unreachable system gives Unreachable even
// for known jobs.
TJobRecord TFakePrintSystem::Job(int jobId) const {
    const QMutexLocker lock(&m_state->Mutex);
    TJobRecord record;
    record.Id = jobId;
    if (!m_state->Reachable)
        record.Status = TJobStatus::Unreachable;
    else if (const TFakeJob* job = m_state->FindJob(jobId))
        record = RecordOf(*job);
    return record;
}

// nullopt marks an unreachable system, apart from an empty list of active jobs. A job is active
// while it is held or pending.
std::optional<QList<TJobRecord>> TFakePrintSystem::ActiveJobs() const {
    const QMutexLocker lock(&m_state->Mutex);
    if (!m_state->Reachable)
        return std::nullopt;
    QList<TJobRecord> active;
    for (const TFakeJob& job : std::as_const(m_state->Jobs)) {
        const TJobRecord record = RecordOf(job);
        if (record.Status == TJobStatus::Held || record.Status == TJobStatus::Pending)
            active.append(record);
    }
    return active;
}

namespace {
// The events of the jobs whose state changed since they were last told (called under the lock, before
// anything reads or loses the events).
void CatchUpEvents(TState& state) {
    // With no subscription nothing is recorded and Told stays as it is.
    if (state.Subscription <= 0)
        return;
    for (const TFakeJob& job : std::as_const(state.Jobs)) {
        const TJobRecord record = RecordOf(job);
        if (state.Told.contains(job.Id) && state.Told.value(job.Id) == record.Status)
            continue;
        state.Told.insert(job.Id, record.Status);
        TJobEvent event;
        // Sequences are 1-based positions in Events, so they run without gaps and start again at 1
        // after each new subscription. A job told as held that has now finished gets the event
        // numbered Events.size()+1, with status Completed.
        event.Sequence = int(state.Events.size()) + 1;
        event.JobId = job.Id;
        event.Name = job.Ticket.Title;
        event.Status = record.Status;
        state.Events.append(event);
    }
}
} // namespace

std::optional<int> TFakePrintSystem::SubscribeToJobs(int /*leaseSeconds*/) const {
    const QMutexLocker lock(&m_state->Mutex);
    if (!m_state->Reachable)
        return std::nullopt;
    // A new subscription replaces the previous one; the old number is answered Gone from then on.
    // The lease is not used.
    m_state->Subscription = m_state->NextSubscription++;
    m_state->Events.clear();
    // What is known when it is made is no event.
    m_state->Told.clear();
    for (const TFakeJob& job : std::as_const(m_state->Jobs))
        m_state->Told.insert(job.Id, RecordOf(job).Status);
    return m_state->Subscription;
}

TEventsAnswer TFakePrintSystem::RenewJobSubscription(int subscription, int /*leaseSeconds*/) const {
    const QMutexLocker lock(&m_state->Mutex);
    TEventsAnswer answer;
    // Renewing only reports whether the subscription still stands; it changes nothing.
    answer.Result = !m_state->Reachable                     ? TEventsAnswer::TResult::Unreachable
                    : subscription == m_state->Subscription ? TEventsAnswer::TResult::Answered
                                                            : TEventsAnswer::TResult::Gone;
    return answer;
}

TEventsAnswer TFakePrintSystem::JobEvents(int subscription, int fromSequence) const {
    const QMutexLocker lock(&m_state->Mutex);
    TEventsAnswer answer;
    answer.Result = !m_state->Reachable                     ? TEventsAnswer::TResult::Unreachable
                    : subscription == m_state->Subscription ? TEventsAnswer::TResult::Answered
                                                            : TEventsAnswer::TResult::Gone;
    if (answer.Result != TEventsAnswer::TResult::Answered)
        return answer;
    // Catches up first, so changes since the last read are included. fromSequence is inclusive:
    // with events 1 to 3, asking from 2 gives 2 and 3.
    CatchUpEvents(*m_state);
    for (const TJobEvent& event : std::as_const(m_state->Events))
        if (event.Sequence >= fromSequence)
            answer.Events.append(event);
    return answer;
}

int TFakePrintSystem::EventsSubscribed() const {
    const QMutexLocker lock(&m_state->Mutex);
    // NextSubscription is never reset, not even by LoseJobs, so this counts every subscription
    // made.
    return m_state->NextSubscription - 1;
}

void TFakePrintSystem::ForgetEndedJobs() {
    const QMutexLocker lock(&m_state->Mutex);
    // The catch-up comes first, so the last change of each ended job has its event before the job
    // is forgotten.
    CatchUpEvents(*m_state);
    const auto ended = [](const TFakeJob& job) {
        const TJobStatus status = RecordOf(job).Status;
        return status != TJobStatus::Held && status != TJobStatus::Pending;
    };
    for (const TFakeJob& job : std::as_const(m_state->Jobs))
        if (ended(job))
            m_state->Lost.append(job);
    m_state->Jobs.removeIf(ended);
}

void TFakePrintSystem::DropJob(int jobId) {
    const QMutexLocker lock(&m_state->Mutex);
    // No catch-up here, so a change since the last read gets no event.
    for (const TFakeJob& job : std::as_const(m_state->Jobs))
        if (job.Id == jobId)
            m_state->Lost.append(job);
    m_state->Jobs.removeIf([&](const TFakeJob& job) { return job.Id == jobId; });
}

void TFakePrintSystem::SetJobStatus(int jobId, TJobStatus status, std::optional<int> processingSince) {
    const QMutexLocker lock(&m_state->Mutex);
    if (TFakeJob* job = m_state->FindJob(jobId)) {
        job->Status = status;
        // Without a new time, the old processing time stays.
        if (processingSince)
            job->ProcessingSince = *processingSince;
    }
}

void TFakePrintSystem::LoseJobs() {
    const QMutexLocker lock(&m_state->Mutex);
    // Its subscriptions and events go with its records.
    m_state->Subscription = 0;
    m_state->Events.clear();
    m_state->Told.clear();
    m_state->Lost.append(m_state->Jobs);
    m_state->Jobs.clear();
    m_state->NextJobId = 1;
    // NextSubscription is kept, so subscriptions after the restart get numbers unlike the old
    // ones.
    ++m_state->Generation;
}

void TFakePrintSystem::RestartKeepingJobs() {
    const QMutexLocker lock(&m_state->Mutex);
    m_state->Subscription = 0;
    m_state->Events.clear();
    m_state->Told.clear();
    ++m_state->Generation;
}

bool TFakePrintSystem::CancelJob(int jobId) const {
    const QMutexLocker lock(&m_state->Mutex);
    TFakeJob* job = m_state->FindJob(jobId);
    // Only a job not ended yet: held, or waiting as a test decided.
    if (!job || (job->Status ? *job->Status != TJobStatus::Pending && *job->Status != TJobStatus::Held
                             : job->Finished))
        return false;
    job->Cancelled = true;
    if (job->Status)
        job->Status = TJobStatus::Cancelled;
    ++job->CancelCalls;
    return true;
}

namespace {
// Carries out an operator's request on a printer under the state's lock, or refuses it as the
// scheduler's answer says.
template <class TChange>
auto OperatorRequest(TState& state, const QString& request, const QString& printer, TChange change) {
    // Checks in order: unreachable, then unknown printer, then the answer the test configured. The
    // change runs under the lock, and its result is returned as is.
    ipp_status_t status = IPP_STATUS_OK;
    {
        const QMutexLocker lock(&state.Mutex);
        status = !state.Reachable                 ? IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                 : state.Find(printer) == nullptr ? IPP_STATUS_ERROR_NOT_FOUND
                                                  : state.OperatorAnswer;
        if (status == IPP_STATUS_OK)
            return change();
    }
    // Called after the inner block has released the lock. If it returns without throwing, the
    // result is a default value: false for a bool, nothing for void.
    ThrowIfOperatorRefused(status, request, printer, QStringLiteral("refused by the fake system"));
    return decltype(change())();
}

void SetPaused(TState& state, const QString& name, bool paused) {
    // Takes "paused" out before adding it, so pausing twice leaves one reason. Resuming makes the
    // printer idle whatever it was before.
    for (TFakePrinter& printer : state.Printers) {
        if (printer.Name != name)
            continue;
        printer.State = paused ? TPrinterStatus::TState::Stopped : TPrinterStatus::TState::Idle;
        printer.Reasons.removeAll(QStringLiteral("paused"));
        if (paused)
            printer.Reasons.append(QStringLiteral("paused"));
    }
}
} // namespace

void TFakePrintSystem::PausePrinter(const QString& name) const {
    OperatorRequest(*m_state, QStringLiteral("Pause-Printer для принтера «%1»").arg(name), name,
                    [&] { SetPaused(*m_state, name, true); });
}

void TFakePrintSystem::ResumePrinter(const QString& name) const {
    OperatorRequest(*m_state, QStringLiteral("Resume-Printer для принтера «%1»").arg(name), name,
                    [&] { SetPaused(*m_state, name, false); });
}

bool TFakePrintSystem::CancelPrinterJob(const QString& printer, int jobId) const {
    // The printer name decides only whether the request is refused; the job is found by its id
    // alone. Unlike CancelJob, the status is always set to cancelled.
    return OperatorRequest(*m_state, QStringLiteral("Cancel-Job задания %1").arg(jobId), printer, [&] {
        TFakeJob* job = m_state->FindJob(jobId);
        if (!job)
            return false;
        const TJobStatus status = RecordOf(*job).Status;
        if (status != TJobStatus::Held && status != TJobStatus::Pending)
            return false;
        job->Cancelled = true;
        job->Status = TJobStatus::Cancelled;
        ++job->CancelCalls;
        return true;
    });
}

int TFakePrintSystem::AddWaitingJob(const QString& printer, const QString& title) {
    const QMutexLocker lock(&m_state->Mutex);
    // Marked finished and pending with an empty sheet and no handle, so no rows can be written to
    // it and it waits until cancelled or changed by the test.
    TFakeJob job;
    job.Id = m_state->NextJobId++;
    job.Printer = printer;
    job.Ticket.Title = title;
    job.Finished = true;
    job.Status = TJobStatus::Pending;
    job.Uuid = QStringLiteral("urn:uuid:fake-%1-%2").arg(m_state->Generation).arg(job.Id);
    m_state->Jobs.append(job);
    return job.Id;
}

void TFakePrintSystem::AnswerOperatorRequests(ipp_status_t status) {
    const QMutexLocker lock(&m_state->Mutex);
    m_state->OperatorAnswer = status;
}

void TFakePrintSystem::SetReachable(bool reachable) {
    const QMutexLocker lock(&m_state->Mutex);
    m_state->Reachable = reachable;
}

void TFakePrintSystem::SetSnapshotFailure(const QString& message) {
    const QMutexLocker lock(&m_state->Mutex);
    // An empty message makes Snapshot answer normally again.
    m_state->SnapshotFailure = message;
}

int TFakePrintSystem::SnapshotCount() const {
    const QMutexLocker lock(&m_state->Mutex);
    return m_state->SnapshotCount;
}

void TFakePrintSystem::SetDefaultPrinter(const QString& name) {
    const QMutexLocker lock(&m_state->Mutex);
    m_state->DefaultPrinter = name;
}

QList<TFakeJob> TFakePrintSystem::Jobs() const {
    const QMutexLocker lock(&m_state->Mutex);
    // Forgotten jobs come before the ones still known, each list in the order it was filled.
    QList<TFakeJob> jobs = m_state->Lost + m_state->Jobs;
    for (TFakeJob& job : jobs)
        job.Sheet = job.Sheet.copy(); // a snapshot: later rows do not reach it
    return jobs;
}

int TFakePrintSystem::OpenCount() const {
    const QMutexLocker lock(&m_state->Mutex);
    return m_state->OpenCount;
}

QStringList TFakePrintSystem::PrinterNames() const {
    const QMutexLocker lock(&m_state->Mutex);
    QStringList names;
    for (const TFakePrinter& printer : m_state->Printers)
        names.append(printer.Name);
    return names;
}

QString TFakePrintSystem::DefaultPrinterName() const {
    const QMutexLocker lock(&m_state->Mutex);
    return m_state->DefaultPrinter;
}

std::unique_ptr<IPrinterDriver> TFakePrintSystem::OpenPrinter(const QString& name) const {
    const QMutexLocker lock(&m_state->Mutex);
    // Counts every request, including ones for names that do not exist.
    ++m_state->OpenCount;
    if (m_state->Find(name) == nullptr)
        return nullptr;
    return std::make_unique<TFakeDriver>(m_state, name);
}

int FakePixels(int tenthsOfMm, int dpi) {
    // 254 tenths of a millimetre make an inch; the integer division drops the fraction, and qint64
    // keeps the product from overflowing. For example, 2100 tenths at 300 dpi give 630000 / 254 =
    // 2480.
    return int(qint64(tenthsOfMm) * dpi / 254);
}

TPaper FakePaper(const QString& name, quint16 code, int widthTenths, int heightTenths, int margin,
                 const QString& media) {
    TPaper paper;
    paper.Name = name;
    paper.Code = code;
    paper.WidthTenths = widthTenths;
    paper.HeightTenths = heightTenths;
    paper.MarginLeft = paper.MarginBottom = paper.MarginRight = paper.MarginTop = margin;
    // An empty media takes the paper's name.
    paper.Media = media.isEmpty() ? name : media;
    return paper;
}

TDriverOption FakeOption(const QString& keyword, const QStringList& values, const QString& defaultValue) {
    TDriverOption option;
    option.Keyword = keyword;
    // The label repeats the keyword, as each choice repeats its value.
    option.Label = keyword;
    for (const QString& value : values)
        option.Choices.append({value, value});
    option.Default = defaultValue;
    return option;
}
