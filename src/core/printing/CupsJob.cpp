#include "core/printing/CupsJob.h"

#include "core/printing/CupsPrintSystem.h"
#include "core/printing/CupsRequests.h"
#include "core/printing/RasterStream.h"
#include "core/printing/SettingsBlockOptions.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <cups/raster.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* PwgRasterFormat = "image/pwg-raster";

// One page streamed as PWG raster into the queue, on a link of the job's own: the page's data waits
// for the scheduler only while it makes no progress.
class TCupsJob final : public IPrintJob, public IPageSink {
public:
    explicit TCupsJob(QString printer) : Printer(std::move(printer)) {}
    ~TCupsJob() override { Cancel(); }
    TCupsJob(const TCupsJob&) = delete;
    TCupsJob& operator=(const TCupsJob&) = delete;

    // Creates the job and begins its page; throws TPrintError (TPrintSystemTimeout among them). What was
    // created stays to be cancelled.
    void Begin(const TJobTicket& ticket);

    int JobId() const override { return Id; }
    QString JobUuid() const override { return Uuid; }
    IPageSink& Page() override { return *this; }
    void Finish() override;
    void Cancel() noexcept override;

    int Width() const override { return static_cast<int>(Header.cupsWidth); }
    int Height() const override { return static_cast<int>(Header.cupsHeight); }
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override;

private:
    enum class TState { Starting, Open, Finished, Cancelled };

    [[noreturn]] void Fail(const QString& message);
    // Throws TPrintSystemTimeout when the scheduler let the page's data stall for the whole time.
    void ThrowIfPageStalled() const;
    // Throws for a page whose data the scheduler did not take.
    [[noreturn]] void FailPageData();
    void Release() noexcept;

    QString Printer;
    TState State = TState::Starting;
    std::unique_ptr<TCupsLink> Link;
    TDest Dest;
    TInfo Info;
    int Id = 0;
    QString Uuid;
    bool DocumentOpen = false; // a Send-Document request is streaming on Link
    cups_page_header2_t Header{};
    std::unique_ptr<TRasterStream> Stream; // owns Link while the page streams
    int RowsWritten = 0;
};

void TCupsJob::Fail(const QString& message) {
    throw TPrintError(u"Принтер «%1»: %2"_s.arg(Printer, message).toStdString());
}

void TCupsJob::ThrowIfPageStalled() const {
    if (Link)
        Link->ThrowIfTimedOut(
            u"Send-Document задания %1 для принтера «%2» (данные страницы)"_s.arg(Id).arg(Printer));
}

void TCupsJob::FailPageData() {
    ThrowIfPageStalled();
    const int row = Stream ? Stream->FailedRow() : RowsWritten;
    const int status = Stream ? int(Stream->Status()) : int(HTTP_STATUS_CONTINUE);
    // The scheduler went away under the page (a restart): not the printer's fault nor the page's.
    if (status == HTTP_STATUS_ERROR || status == HTTP_STATUS_SERVICE_UNAVAILABLE)
        throw TPrintSystemUnavailable(
            u"Send-Document задания %1 для принтера «%2» (данные страницы)"_s.arg(Id).arg(Printer),
            u"HTTP-статус %1"_s.arg(status));
    if (row >= Height())
        Fail(u"конец страницы задания %1 не отправлен (HTTP-статус %2)"_s.arg(Id).arg(status));
    Fail(u"задание %1 не приняло строку %2 страницы (HTTP-статус %3)"_s.arg(Id).arg(row).arg(status));
}

void TCupsJob::Begin(const TJobTicket& ticket) {
    if (ticket.Paper.WidthTenths <= 0 || ticket.Paper.HeightTenths <= 0)
        Fail(u"у бумаги «%1» не задан размер"_s.arg(ticket.Paper.Name));
    if (ticket.XDpi <= 0 || ticket.YDpi <= 0)
        Fail(u"не задано разрешение печати (%1 x %2 dpi)"_s.arg(ticket.XDpi).arg(ticket.YDpi));

    Link = std::make_unique<TCupsLink>();
    // No scheduler to take the job (one restarting has its socket closed for a moment): the picture
    // waits as for a silent one.
    if (Link->Http() == nullptr)
        throw TPrintSystemUnavailable(u"подключение по адресу %1"_s.arg(QString::fromUtf8(cupsServer())),
                                      LastCupsError());
    Dest = QueueDest(*Link, Printer);
    if (!Dest)
        Fail(u"его нет в системе печати"_s);
    Link->Arm();
    Info.reset(cupsCopyDestInfo(Link->Http(), Dest.get()));
    if (!Info)
        Link->ThrowIfUnavailable(u"Get-Printer-Attributes принтера «%1» (возможности печати)"_s.arg(Printer),
                                 UnansweredStatus());
    Link->ThrowIfTimedOut(u"Get-Printer-Attributes принтера «%1» (возможности печати)"_s.arg(Printer));
    if (!Info)
        Fail(u"не удаётся узнать возможности принтера: %1"_s.arg(LastCupsError()));

    cups_option_t* options = nullptr;
    int count = 0;
    if (!ticket.Paper.Media.isEmpty())
        count = cupsAddOption("media", ticket.Paper.Media.toUtf8().constData(), count, &options);
    count =
        cupsAddOption("copies", QByteArray::number(std::max(1, ticket.Copies)).constData(), count, &options);
    // The ticket's own fields and the holding below decide the job-control attributes: an option
    // never replaces them (TPrinter::TicketFor leaves them out of a block's options already).
    for (const auto& [keyword, value] : ticket.Options) {
        if (!keyword.isEmpty() && !SettingsBlockOptions::IsJobControl(keyword))
            count = cupsAddOption(keyword.toUtf8().constData(), value.toUtf8().constData(), count, &options);
    }
    // Held until the page is complete: a page cut short by a crash is never printed.
    count = cupsAddOption("job-hold-until", "indefinite", count, &options);
    const QByteArray title = CupsJobTitle(ticket.Title);
    int id = 0;
    Link->Arm();
    const ipp_status_t status =
        cupsCreateDestJob(Link->Http(), Dest.get(), Info.get(), &id, title.constData(), count, options);
    cupsFreeOptions(count, options);
    // Unanswered, the job may still come into being: held, it never prints.
    Link->ThrowIfUnavailable(u"Create-Job для принтера «%1»"_s.arg(Printer), status);
    if (status > IPP_STATUS_OK_CONFLICTING || id <= 0)
        Fail(u"задание не принято: %1"_s.arg(LastCupsError()));
    Id = id;
    State = TState::Open;
    // The job's uuid tells it from a job that got its number again after the scheduler lost its records.
    ipp_t* attributes = nullptr;
    const ipp_status_t asked = JobRequest(*Link, IPP_OP_GET_JOB_ATTRIBUTES, Id, &attributes);
    const TIpp answer(attributes);
    if (asked <= IPP_STATUS_OK_CONFLICTING && answer) {
        if (const QList<TJobRecord> jobs = ReadJobs(answer.get()); !jobs.isEmpty() && jobs.first().Id == Id)
            Uuid = jobs.first().Uuid;
    }

    Link->Arm();
    const http_status_t started = cupsStartDestDocument(Link->Http(), Dest.get(), Info.get(), Id,
                                                        title.constData(), PwgRasterFormat, 0, nullptr, 1);
    if (started != HTTP_STATUS_CONTINUE)
        Link->ThrowIfUnavailable(u"Send-Document задания %1 для принтера «%2»"_s.arg(Id).arg(Printer),
                                 started == HTTP_STATUS_SERVICE_UNAVAILABLE
                                     ? IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                                     : UnansweredStatus());
    Link->ThrowIfTimedOut(u"Send-Document задания %1 для принтера «%2»"_s.arg(Id).arg(Printer));
    if (started != HTTP_STATUS_CONTINUE)
        Fail(u"задание %1 не приняло страницу: %2"_s.arg(Id).arg(LastCupsError()));
    DocumentOpen = true;

    // The sheet as the queue reports the paper, at the ticket's resolution. A size PWG knows keeps its
    // name in the header; any other size is described by its dimensions.
    const int width = ticket.Paper.WidthTenths * 10;
    const int length = ticket.Paper.HeightTenths * 10;
    pwg_media_t media{};
    char customName[128] = {};
    if (const pwg_media_t* known = pwgMediaForSize(width, length);
        known != nullptr && known->width == width && known->length == length) {
        media = *known;
    } else {
        pwgFormatSizeName(customName, sizeof customName, "custom", nullptr, width, length, nullptr);
        media.pwg = customName;
        media.width = width;
        media.length = length;
    }
    if (!cupsRasterInitPWGHeader(&Header, &media, "srgb_8", ticket.XDpi, ticket.YDpi, "one-sided", nullptr))
        Fail(u"не удаётся составить заголовок растра задания %1: %2"_s.arg(Id).arg(
            QString::fromUtf8(cupsRasterErrorString())));
    Header.cupsInteger[0] = 1; // TotalPageCount
    if (Header.cupsWidth == 0 || Header.cupsHeight == 0)
        Fail(u"страница задания %1 пуста"_s.arg(Id));
    try {
        Stream = std::make_unique<TRasterStream>(*Link, Header);
    } catch (const TPrintError& error) {
        Fail(u"задание %1: %2"_s.arg(Id).arg(QString::fromStdString(error.what())));
    }
}

void TCupsJob::WriteRows(const unsigned char* rgb, qsizetype stride, int rows) {
    if (State != TState::Open || !Stream)
        Fail(u"задание %1 больше не принимает строки"_s.arg(Id));
    if (rows < 0 || (rows > 0 && rgb == nullptr) || stride < static_cast<qsizetype>(Header.cupsBytesPerLine))
        Fail(u"неверные строки для задания %1"_s.arg(Id));
    if (rows > Height() - RowsWritten)
        Fail(u"задание %1: строк уже %2, а у страницы их всего %3"_s.arg(Id)
                 .arg(RowsWritten + rows)
                 .arg(Height()));
    if (!Stream->Write(rgb, stride, rows))
        FailPageData();
    RowsWritten += rows;
}

void TCupsJob::Finish() {
    if (State != TState::Open)
        Fail(u"задание %1 уже завершено"_s.arg(Id));
    try {
        if (!Stream)
            Fail(u"страница задания %1 не отправлена"_s.arg(Id));
        // Rows not drawn stay blank paper.
        if (RowsWritten < Height() && !Stream->Write(nullptr, 0, Height() - RowsWritten))
            FailPageData();
        RowsWritten = Height();
        if (!Stream->Close())
            FailPageData();
        Stream.reset();
        Link->Arm();
        const ipp_status_t status = cupsFinishDestDocument(Link->Http(), Dest.get(), Info.get());
        Link->ThrowIfUnavailable(
            u"Send-Document задания %1 для принтера «%2» (конец документа)"_s.arg(Id).arg(Printer), status);
        DocumentOpen = false;
        if (status > IPP_STATUS_OK_CONFLICTING)
            Fail(u"документ задания %1 не принят: %2"_s.arg(Id).arg(LastCupsError()));
        // The page is whole: the job may print now.
        const ipp_status_t released = JobRequest(*Link, IPP_OP_RELEASE_JOB, Id);
        Link->ThrowIfUnavailable(u"Release-Job задания %1 для принтера «%2»"_s.arg(Id).arg(Printer),
                                 released);
        if (released > IPP_STATUS_OK_CONFLICTING)
            Fail(u"задание %1 не снято с удержания: %2"_s.arg(Id).arg(LastCupsError()));
    } catch (const TPrintError&) {
        Cancel();
        throw;
    }
    State = TState::Finished;
    Release();
}

void TCupsJob::Cancel() noexcept {
    if (State == TState::Finished || State == TState::Cancelled)
        return;
    const bool created = State == TState::Open;
    State = TState::Cancelled;
    if (Stream) {
        Stream->Abort();
        Stream.reset();
    }
    if (created && Dest) {
        // The connection that streams the page is busy with it (or was left stuck), so the cancel goes
        // on a connection of its own before the stream is dropped.
        std::unique_ptr<TCupsLink> other;
        TCupsLink* link = Link.get();
        if (DocumentOpen || link == nullptr || link->Http() == nullptr || link->TimedOut()) {
            try {
                other = std::make_unique<TCupsLink>();
            } catch (const std::exception&) {
                // Not even connected in time: the job stays held, and a held job never prints.
            }
            link = other.get();
        }
        ipp_status_t status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        if (link != nullptr && link->Http() != nullptr) {
            link->Arm();
            status = cupsCancelDestJob(link->Http(), Dest.get(), Id);
        }
        if (link != nullptr && link->TimedOut())
            qWarning("Cannot cancel job %d on %s: the scheduler did not answer", Id, qUtf8Printable(Printer));
        else if (status > IPP_STATUS_OK_CONFLICTING)
            qWarning("Cannot cancel job %d on %s: %s", Id, qUtf8Printable(Printer), cupsLastErrorString());
    }
    Release();
}

void TCupsJob::Release() noexcept {
    Info.reset();
    Dest.reset();
    Link.reset();
    DocumentOpen = false;
}

} // namespace

std::unique_ptr<IPrintJob> StartCupsJob(const QString& printer, const TJobTicket& ticket) {
    auto job = std::make_unique<TCupsJob>(printer);
    job->Begin(ticket); // on failure the job's destructor cancels what was created
    return job;
}
