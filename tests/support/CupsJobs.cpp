/*
 * Helpers that query the local CUPS server for jobs and read back the raster a job left in the
 * spool directory. ReadJob turns a Get-Job-Attributes response into a TCupsJobInfo, WaitForJobEnd
 * polls ReadJob, and JobsNamed filters the job list by title. ReadSpooled keeps the first page's
 * pixels for PixelAt to index. ReadJob and ReadSpooled report failures through an optional error
 * string.
 */
#include "CupsJobs.h"

#include <QFile>
#include <QThread>
#include <chrono>
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Takes the first value of the attribute, whatever its tag. A missing attribute gives a null
// string.
QString StringOf(ipp_t* response, const char* name) {
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return attr != nullptr ? QString::fromUtf8(ippGetString(attr, 0, nullptr)) : QString();
}

// Callers may pass a null error pointer, and the message is then dropped.
void Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
}
} // namespace

QString CupsSpoolDir() {
    return qEnvironmentVariable("QARN_CUPS_SPOOL");
}

// Sends no requested-attributes. The caller must free the response with ippDelete.
ipp_t* GetJobAttributes(int id) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
}

std::optional<TCupsJobInfo> ReadJob(int id, QString* error) {
    ipp_t* response = GetJobAttributes(id);
    if (response == nullptr || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        Fail(error, QStringLiteral("Get-Job-Attributes of job %1: %2")
                        .arg(id)
                        .arg(QString::fromUtf8(cupsLastErrorString())));
        ippDelete(response);
        return std::nullopt;
    }
    TCupsJobInfo job;
    job.Id = id;
    // State and Copies are set only when the attribute carries the expected tag. Otherwise the
    // TCupsJobInfo defaults stay.
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        job.State = ippGetInteger(attr, 0);
    if (ipp_attribute_t* attr = ippFindAttribute(response, "copies", IPP_TAG_INTEGER))
        job.Copies = ippGetInteger(attr, 0);
    job.Name = StringOf(response, "job-name");
    job.Media = StringOf(response, "media");
    job.MediaType = StringOf(response, "MediaType");
    job.PrintQuality = StringOf(response, "cupsPrintQuality");
    job.Format = StringOf(response, "document-format-supplied");
    const QString printerUri = StringOf(response, "job-printer-uri");
    job.Printer = printerUri.mid(printerUri.lastIndexOf(QLatin1Char('/')) + 1);
    ippDelete(response);
    return job;
}

// Polls every 50 ms for at most 30 seconds, and stops at stopped or any later state. On timeout it
// returns the last pending or processing reading, so callers must check State.
std::optional<TCupsJobInfo> WaitForJobEnd(int id, QString* error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<TCupsJobInfo> job;
    do {
        job = ReadJob(id, error);
        if (!job || job->State >= IPP_JSTATE_STOPPED)
            return job;
        QThread::msleep(50);
    } while (std::chrono::steady_clock::now() < deadline);
    return job;
}

QList<TCupsJobInfo> JobsNamed(const QString& prefix) {
    cups_job_t* jobs = nullptr;
    // Asks for all jobs of all users on every destination. Only Id, Name, Printer and State are
    // filled in.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    QList<TCupsJobInfo> found;
    for (int i = 0; i < count; ++i) {
        const QString title = QString::fromUtf8(jobs[i].title);
        if (!title.startsWith(prefix))
            continue;
        TCupsJobInfo record;
        record.Id = jobs[i].id;
        record.Name = title;
        record.Printer = QString::fromUtf8(jobs[i].dest);
        record.State = jobs[i].state;
        found.append(record);
    }
    cupsFreeJobs(count, jobs);
    std::sort(found.begin(), found.end(),
              [](const TCupsJobInfo& a, const TCupsJobInfo& b) { return a.Id < b.Id; });
    return found;
}

std::optional<TSpooledDocument> ReadSpooled(int jobId, QString* error) {
    // Points at the spool file of the first document, so job 42 maps to d00042-001.
    const QString path = CupsSpoolDir() + QStringLiteral("/d%1-001").arg(jobId, 5, 10, QLatin1Char('0'));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) {
        Fail(error, QStringLiteral("no spooled document ") + path);
        return std::nullopt;
    }
    TSpooledDocument document;
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (raster == nullptr) {
        Fail(error, QStringLiteral("not a raster: ") + path);
        ::close(fd);
        return std::nullopt;
    }
    cups_page_header2_t header;
    // Keeps every page's header but only page one's pixels. A file with no pages gives an empty
    // document.
    while (cupsRasterReadHeader2(raster, &header)) {
        std::vector<unsigned char> page(size_t(header.cupsBytesPerLine) * header.cupsHeight);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            unsigned char* row = page.data() + size_t(y) * header.cupsBytesPerLine;
            // A short row makes the whole read fail, so no partial page is returned.
            if (cupsRasterReadPixels(raster, row, header.cupsBytesPerLine) != header.cupsBytesPerLine) {
                Fail(error,
                     QStringLiteral("row %1 of page %2 is missing").arg(y).arg(document.Headers.size() + 1));
                cupsRasterClose(raster);
                ::close(fd);
                return std::nullopt;
            }
        }
        if (document.Headers.empty())
            document.Pixels = std::move(page);
        document.Headers.push_back(header);
    }
    cupsRasterClose(raster);
    ::close(fd);
    return document;
}

// Expects at least one page and three bytes per pixel. For x = 2, y = 1 and 300 bytes per line, it
// reads bytes 306 to 308.
TRgb PixelAt(const TSpooledDocument& document, int x, int y) {
    const auto& header = document.Headers.front();
    const unsigned char* p = document.Pixels.data() + size_t(y) * header.cupsBytesPerLine + size_t(x) * 3;
    return {p[0], p[1], p[2]};
}
