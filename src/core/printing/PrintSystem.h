#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

// The system's printers as the program sees them: installed queues, each with its papers and the
// options its driver offers, and print jobs that take one page as a raster of the whole sheet. The CUPS
// implementation is the real one; tests of odd drivers use a fake behind the same interface.

// A failure of the printing system (a refused job, a broken connection); the message says why.
class TPrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The printing system did not answer a request within its time (a scheduler stopped or hung, a link
// that carries nothing any more): what became of the request is not known. Any call of the interfaces
// below that asks the system may throw it; the work is to be tried again later. The message names the
// request and the time it was given.
class TPrintSystemTimeout : public TPrintError {
public:
    TPrintSystemTimeout(const QString& request, int timeoutMs)
        : TPrintError(QStringLiteral("CUPS не ответил за %1 с на %2")
                          .arg(QString::number(timeoutMs / 1000.0, 'g', 4).replace(u'.', u','), request)
                          .toStdString()),
          m_request(request) {}

    // What was asked, as it reads after "на" in the message ("Create-Job для принтера «Photo_Alpha»",
    // "CUPS-Get-Printers (список принтеров)").
    const QString& Request() const { return m_request; }

protected:
    // A request given up for another reason than its time; the message is whole.
    TPrintSystemTimeout(const QString& request, const QString& message)
        : TPrintError(message.toStdString()), m_request(request) {}

private:
    QString m_request;
};

// The scheduler does not take requests now: it answered "Service Unavailable" (it is stopping or
// starting), refused the connection or dropped it under way, as a scheduler restarting does. Handled as
// a silent system: the work waits and is tried again once the scheduler answers; what became of the
// request is not known.
class TPrintSystemUnavailable : public TPrintSystemTimeout {
public:
    TPrintSystemUnavailable(const QString& request, const QString& reason)
        : TPrintSystemTimeout(request, QStringLiteral("CUPS недоступен (%1): %2").arg(reason, request)) {}
};

// The printing system refused an operator's request on a printer (pausing it, resuming it, cancelling
// a job on it) for lack of rights: the server's user is not one of the scheduler's administrators. The
// message says so, in the operator's words, and how to grant them.
class TPrintRightsError : public TPrintError {
public:
    using TPrintError::TPrintError;
};

// One paper a queue offers.
struct TPaper {
    QString Name;        // as the operator knows it ("10x15 Borderless", "A4"), at most 64 characters
    quint16 Code = 0;    // DMPAPER number where the size has one, else a driver code from 256 upward
    int WidthTenths = 0; // tenths of a millimetre, as the queue reports the paper (portrait)
    int HeightTenths = 0;
    // Unprintable edges in hundredths of a millimetre; all 0 for borderless media.
    int MarginLeft = 0;
    int MarginBottom = 0;
    int MarginRight = 0;
    int MarginTop = 0;
    QString Media; // the value of the job's "media" option that selects this paper
};

struct TOptionChoice {
    QString Value; // as sent to the queue ("5", "Glossy", "600dpi")
    QString Label; // as shown to the operator
};

// One setting the driver offers besides the paper: an IPP job attribute (media-type, print-quality,
// printer-resolution, print-color-mode) or an option of the queue's PPD.
struct TDriverOption {
    QString Keyword;
    QString Label;
    QList<TOptionChoice> Choices;
    QString Default;
};

// What one job needs from the program: everything the settings block decided.
struct TJobTicket {
    QString Title;
    int Copies = 1;
    TPaper Paper;
    int XDpi = 300;
    int YDpi = 300;
    QList<QPair<QString, QString>> Options; // sent as they are, after "media"
    // Entries of the block's private part that are not sent ("keyword=value"): not an option the
    // queue declares, a value it does not offer, or a job-control attribute.
    QStringList Dropped;
};

// One sheet of a job, streamed from the top row to the bottom row. Rows are packed 8-bit RGB (sRGB),
// Width() pixels each, in the sheet's own (portrait, feed) orientation.
class IPageSink {
public:
    virtual ~IPageSink() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Throws TPrintError when the queue refuses the data.
    virtual void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) = 0;
};

// A job with one page. Finish ends the page and the document (TPrintError when that fails); a job
// not finished is cancelled, so the next job can begin. Writing the page waits for the system only while
// the data makes no progress: a page that stalls for the whole time throws TPrintSystemTimeout.
class IPrintJob {
public:
    virtual ~IPrintJob() = default;
    virtual int JobId() const = 0;
    // The job's job-uuid: its number alone is reused by a scheduler that lost its records.
    virtual QString JobUuid() const { return {}; }
    virtual IPageSink& Page() = 0;
    virtual void Finish() = 0;
    virtual void Cancel() noexcept = 0;
};

// One installed printer.
class IPrinterDriver {
public:
    virtual ~IPrinterDriver() = default;
    virtual QString DeviceName() const = 0;
    virtual QString DriverName() const = 0;
    virtual QString PortName() const = 0;
    // Papers in the queue's order; the first one marked default by DefaultPaperIndex.
    virtual QList<TPaper> Papers() const = 0;
    virtual int DefaultPaperIndex() const = 0;
    // The settings besides the paper, with their defaults.
    virtual QList<TDriverOption> Options() const = 0;
    // The resolution the queue prints at when nothing else is asked for.
    virtual int DefaultXDpi() const = 0;
    virtual int DefaultYDpi() const = 0;
    // The size in bytes of the driver-private part of this printer's settings blocks. Negative (the
    // default): the printer object sizes it from the options' defaults (TPrinter::SettingsBlockSizeFor).
    virtual int PrivateSize() const { return -1; }
    // The most copies one job may ask for (copies-supported); 0 when the queue sets no limit.
    virtual int MaxCopies() const { return 0; }
    // Starts a job; throws TPrintError when the queue refuses it.
    virtual std::unique_ptr<IPrintJob> StartJob(const TJobTicket& ticket) = 0;
};

// A queue as the system sees it now.
struct TPrinterStatus {
    enum class TState { Idle, Processing, Stopped };
    QString Name;
    TState State = TState::Idle;
    bool Accepting = true;   // printer-is-accepting-jobs
    QStringList Reasons;     // printer-state-reasons, "none" left out
    QString Message;         // printer-state-message
    QStringList MarkerNames; // marker-names and marker-levels (percent, negative: unknown), pairwise
    QList<int> MarkerLevels;
    // marker-high-levels, by marker: above 100 the driver counts prints (a dye-sublimation ribbon of
    // 400 prints), and its level is the prints left rather than a percentage.
    QList<int> MarkerHighLevels;
    int QueuedJobs = 0; // queued-job-count

    bool operator==(const TPrinterStatus&) const = default;
};

// Every queue at one moment, from one request. Reachable is false when the system could not be reached
// (no scheduler runs): nothing is known then, not even which queues exist. A scheduler that takes the
// request and does not answer it in time is a TPrintSystemTimeout.
struct TPrintersSnapshot {
    bool Reachable = false;
    QList<TPrinterStatus> Printers;
};

// A job as the system records it.
enum class TJobStatus {
    Unreachable, // the system could not be reached
    Unknown,     // no such job (the system lost it, or purged it from its history)
    Held,        // created, its page not complete or not yet released
    Pending,     // released and not ended: waiting, printing or stopped on a printer fault
    Completed,   // printed
    Cancelled,   // cancelled by someone
    Aborted      // given up by the printer or the system
};

struct TJobRecord {
    int Id = 0;
    QString Uuid; // job-uuid
    TJobStatus Status = TJobStatus::Unknown;
    QString Name;    // job-name
    QString Printer; // the queue's name
    QString User;    // job-originating-user-name
    // time-at-processing: when the scheduler last began printing it (0: not yet). A new time means it
    // began again, as a scheduler that restarted does with the jobs it was printing.
    int ProcessingSince = 0;

    // Whether the page went out whole (released to print, or printed).
    bool Released() const { return Status == TJobStatus::Pending || Status == TJobStatus::Completed; }
};

// One event of the scheduler about a job: the job's state just after it.
struct TJobEvent {
    int Sequence = 0; // notify-sequence-number, counted per subscription
    int JobId = 0;
    QString Name; // job-name
    TJobStatus Status = TJobStatus::Unknown;
};

// What the scheduler answered about a subscription.
struct TEventsAnswer {
    enum class TResult {
        Answered,   // carried out; Events holds what was asked for
        Gone,       // no such subscription: its lease lapsed or the scheduler forgot it in a restart
        Refused,    // refused (the scheduler lets us have no events)
        Unreachable // not answered (nothing known)
    };
    TResult Result = TResult::Unreachable;
    QList<TJobEvent> Events;
};

// The printing system. Every call that asks it throws TPrintSystemTimeout when it takes the request and
// does not answer in time.
class IPrintSystem {
public:
    virtual ~IPrintSystem() = default;
    // The installed printers, in the system's order.
    virtual QStringList PrinterNames() const = 0;
    // The system's default printer, or empty.
    virtual QString DefaultPrinterName() const = 0;
    // The printer of that name (exact name), or null when it is not installed.
    virtual std::unique_ptr<IPrinterDriver> OpenPrinter(const QString& name) const = 0;
    // The installed queues in the system's order with their states, in one request.
    virtual TPrintersSnapshot Snapshot() const = 0;
    // Where one of our jobs stands (Status Unreachable or Unknown when it cannot be told). Our jobs are
    // held until their page is complete, then released.
    virtual TJobRecord Job(int jobId) const = 0;
    // The jobs not ended yet (held, waiting, printing, stopped) of every user, oldest first; nothing when
    // the system could not be reached.
    virtual std::optional<QList<TJobRecord>> ActiveJobs() const = 0;
    // ---- the scheduler's job events, pulled (a subscription of our own to every queue's jobs)
    // Subscribes to the job events of every queue for that many seconds; the subscription's number (0:
    // refused), or nothing when the system could not be reached.
    virtual std::optional<int> SubscribeToJobs(int leaseSeconds) const = 0;
    // Renews the subscription for that many seconds from now.
    virtual TEventsAnswer RenewJobSubscription(int subscription, int leaseSeconds) const = 0;
    // The subscription's events from that sequence number on, oldest first.
    virtual TEventsAnswer JobEvents(int subscription, int fromSequence) const = 0;
    // Cancels a job; false when the system refused or could not be reached.
    virtual bool CancelJob(int jobId) const = 0;

    // ---- the operator's requests on a printer. Each throws TPrintRightsError when the system refuses
    // it for lack of rights, TPrintError (with the system's reason) for any other refusal or when the
    // system cannot be reached. A system that offers none of them refuses them all.
    // Stops the queue's printing (Pause-Printer): it goes on taking jobs, which wait there.
    virtual void PausePrinter(const QString& name) const { RefuseOperatorRequest(name); }
    // Lets the queue print again (Resume-Printer).
    virtual void ResumePrinter(const QString& name) const { RefuseOperatorRequest(name); }
    // Cancels a job waiting on that printer at the operator's word: false when the job had ended (or
    // was not known) already.
    virtual bool CancelPrinterJob(const QString& printer, int jobId) const {
        (void)jobId;
        RefuseOperatorRequest(printer);
        return false;
    }

private:
    [[noreturn]] static void RefuseOperatorRequest(const QString& printer) {
        throw TPrintError(
            (QStringLiteral("Система печати не даёт управлять принтером ") + printer).toStdString());
    }
};
