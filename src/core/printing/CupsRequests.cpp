/*
 * Builds and sends the IPP requests the CUPS print system makes over a TCupsLink, and turns the
 * answers into the program's types. Each request addresses the local scheduler by a localhost URI
 * and carries cupsUser() as requesting-user-name. The code calls link.Arm() just before
 * cupsDoRequest, then hands the link the outcome so that a silent or unavailable scheduler throws
 * rather than looking like an empty answer. The status is read from cupsLastError(), libcups's
 * record of this thread's last request. Answers are held in TIpp and TDest, so they are freed
 * unless handed to the caller.
 */
#include "core/printing/CupsRequests.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// What the engine asks of a job.
constexpr const char* kJobAttributes[] = {"job-id",
                                          "job-uuid",
                                          "job-state",
                                          "job-name",
                                          "job-printer-uri",
                                          "job-originating-user-name",
                                          "time-at-processing"};

// What a queue's destination carries: how to reach it and how it is described.
constexpr const char* kQueueAttributes[] = {"device-uri",       "printer-info", "printer-is-accepting-jobs",
                                            "printer-location", "printer-name", "printer-make-and-model",
                                            "printer-state",    "printer-type", "printer-uri-supported"};

} // namespace

// Stopped jobs count as Pending: they are released and not ended, only waiting on a printer fault.
// Any value outside the seven IPP job states, 0 included, maps to Unknown.
TJobStatus StatusOfJobState(int state) {
    switch (state) {
    case IPP_JSTATE_HELD:
        return TJobStatus::Held;
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
        return TJobStatus::Pending;
    case IPP_JSTATE_COMPLETED:
        return TJobStatus::Completed;
    case IPP_JSTATE_CANCELED:
        return TJobStatus::Cancelled;
    case IPP_JSTATE_ABORTED:
        return TJobStatus::Aborted;
    default:
        return TJobStatus::Unknown;
    }
}

QString LastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

TDest QueueDest(TCupsLink& link, const QString& name) {
    // A name that is empty or holds '/', or a link without a connection, gives a null destination
    // without sending any request.
    if (name.isEmpty() || name.contains(u'/') || link.Http() == nullptr)
        return {};
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
    link.Arm();
    const TIpp response(cupsDoRequest(link.Http(), request, "/"));
    // A scheduler restarting answers nothing of its queues: not a queue removed.
    link.ThrowIfUnavailable(u"Get-Printer-Attributes принтера «%1»"_s.arg(name),
                            response ? cupsLastError() : UnansweredStatus());
    // Statuses up to IPP_STATUS_OK_CONFLICTING count as success (ok, ignored-or-substituted,
    // conflicting) and still yield a destination; any higher one gives null.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return {};
    // The scheduler finds a queue whatever the letter case: only the exact name is that queue.
    ipp_attribute_t* printerName = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
    if (printerName == nullptr || QString::fromUtf8(ippGetString(printerName, 0, nullptr)) != name)
        return {};

    cups_dest_t* dests = nullptr;
    // cupsAddDest returns the new number of destinations, so anything but 1 means the one-entry
    // array was not built. The name is taken from the answer, which at this point equals name
    // exactly.
    if (cupsAddDest(ippGetString(printerName, 0, nullptr), nullptr, 0, &dests) != 1 || dests == nullptr)
        return {};
    TDest dest(dests);
    // Copies every printer-group attribute of the answer into the destination's options.
    // Attributes of other groups, and unnamed separators, are skipped.
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
         attr = ippNextAttribute(response.get())) {
        const char* attrName = ippGetName(attr);
        if (attrName == nullptr || ippGetGroupTag(attr) != IPP_TAG_PRINTER)
            continue;
        // A URI is one address: the first one offered.
        char value[2048] = {};
        const char* address = ippGetValueTag(attr) == IPP_TAG_URI ? ippGetString(attr, 0, nullptr) : nullptr;
        if (address != nullptr)
            std::snprintf(value, sizeof value, "%s", address);
        else
            ippAttributeString(attr, value, sizeof value);
        // cupsAddOption replaces the value of an option already present, so a repeated attribute
        // name keeps its last value.
        dest->num_options = cupsAddOption(attrName, value, dest->num_options, &dest->options);
    }
    return dest;
}

bool IsClass(const cups_dest_t& dest) {
    const char* type = cupsGetOption("printer-type", dest.num_options, dest.options);
    // printer-type is a bit mask written as decimal text. A missing option, or text that toUInt
    // cannot read (giving 0), counts as a printer.
    return type != nullptr && (QByteArray(type).toUInt() & CUPS_PRINTER_CLASS) != 0;
}

ipp_status_t JobRequest(TCupsLink& link, ipp_op_t operation, int jobId, ipp_t** response) {
    // The out-parameter is cleared first, so the caller sees null on every early return.
    if (response)
        *response = nullptr;
    if (link.Http() == nullptr)
        return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    ipp_t* request = ippNewRequest(operation);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Only Get-Job-Attributes names the attributes it wants; Release-Job and Cancel-Job carry just
    // the job URI and the user.
    if (operation == IPP_OP_GET_JOB_ATTRIBUTES)
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      int(std::size(kJobAttributes)), nullptr, kJobAttributes);
    link.Arm();
    TIpp answer(cupsDoRequest(link.Http(), request, "/jobs"));
    const ipp_status_t status = cupsLastError();
    link.ThrowIfTimedOut(u"%1 задания %2"_s.arg(QString::fromUtf8(ippOpString(operation))).arg(jobId));
    const bool answered = answer != nullptr;
    if (response)
        *response = answer.release();
    // With no answer, std::max keeps only the errors ranked above service-unavailable (0x0502).
    // Forbidden (0x0401) or not-found (0x0406) without an answer therefore also read as
    // service-unavailable, while an answered request returns the scheduler's own status.
    return answered ? status : std::max(status, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
}

void AskNoPasswords() {
    // The callback ignores its prompt, connection, method and resource and returns null, which
    // makes libcups give up authentication instead of reading a password.
    cupsSetPasswordCB2(
        [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
        nullptr);
}

ipp_status_t PrinterRequest(TCupsLink& link, ipp_op_t operation, const QString& printer) {
    // Unlike JobRequest, a name that cannot be a queue reads as not-found, so
    // ThrowIfOperatorRefused reports the printer as missing without a request being sent.
    if (printer.isEmpty() || printer.contains(u'/'))
        return IPP_STATUS_ERROR_NOT_FOUND;
    if (link.Http() == nullptr)
        return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    // This is installed before every operator request, so the callback is in place on whichever
    // thread makes the call.
    AskNoPasswords();
    // The name goes into the URI percent-encoded, whatever it holds.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     printer.toUtf8().constData());
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    link.Arm();
    const TIpp answer(cupsDoRequest(link.Http(), request, "/admin/"));
    // Without an answer, UnansweredStatus keeps the refusal that libcups read from HTTP. A
    // forbidden request still reaches ThrowIfOperatorRefused as forbidden and becomes
    // TPrintRightsError, rather than a lost connection.
    const ipp_status_t status = answer ? cupsLastError() : UnansweredStatus();
    link.ThrowIfTimedOut(u"%1 для принтера «%2»"_s.arg(QString::fromUtf8(ippOpString(operation)), printer));
    return status;
}

ipp_status_t UnansweredStatus() {
    const ipp_status_t status = cupsLastError();
    // Example: after an authentication refusal the not-authenticated status is kept, but a
    // leftover IPP_STATUS_OK from an earlier request becomes service-unavailable.
    return status > IPP_STATUS_OK_CONFLICTING ? status : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

void ThrowIfOperatorRefused(ipp_status_t status, const QString& request, const QString& printer,
                            const QString& reason) {
    switch (status) {
    case IPP_STATUS_OK:
    case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
    case IPP_STATUS_OK_CONFLICTING:
        return;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        // The message names this process's user, so the usermod command it gives can be run as
        // written.
        throw TPrintRightsError(
            u"Нет прав на управление принтером %1: добавьте пользователя сервера в группу "
            u"lpadmin (sudo usermod -aG lpadmin %2)"_s.arg(printer, ProcessUserName())
                .toStdString());
    case IPP_STATUS_ERROR_NOT_FOUND:
        throw TPrintError(u"Принтер %1 не найден в системе печати"_s.arg(printer).toStdString());
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        throw TPrintError(u"Нет связи с CUPS (%1)"_s.arg(request).toStdString());
    default:
        throw TPrintError(u"CUPS отказал (%1): %2"_s.arg(request, reason).toStdString());
    }
}

QString ProcessUserName() {
    // getpwuid_r: the GUI thread and the worker may both ask.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // If the 4096-byte buffer cannot hold the entry's strings, getpwuid_r fails (ERANGE) and the
    // name comes from the fallbacks below.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    const QString fromEnvironment = qEnvironmentVariable("USER");
    // Falls back to $USER, then to the effective uid as digits, so the result is never empty.
    return fromEnvironment.isEmpty() ? QString::number(::geteuid()) : fromEnvironment;
}

TIpp GetJobs(TCupsLink& link, const char* whichJobs) {
    if (link.Http() == nullptr)
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    // The request addresses the whole scheduler with my-jobs false, so it lists the jobs of every
    // queue and every user; whichJobs goes through unchanged as the which-jobs keyword.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, whichJobs);
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 0);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kJobAttributes)), nullptr, kJobAttributes);
    link.Arm();
    TIpp response(cupsDoRequest(link.Http(), request, "/"));
    link.ThrowIfTimedOut(u"Get-Jobs (%1)"_s.arg(QString::fromUtf8(whichJobs)));
    // An error status drops the answer, so a refusal and a missing answer both give null.
    if (response && cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        response.reset();
    return response;
}

QList<TJobRecord> ReadJobs(ipp_t* response) {
    QList<TJobRecord> jobs;
    TJobRecord job;
    // Only jobs with a positive id are kept, and job is reset either way, so fields of a group
    // without an id never pass into the next record.
    const auto flush = [&] {
        if (job.Id > 0)
            jobs.append(job);
        job = {};
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr) {
            flush(); // a separator between jobs
            continue;
        }
        if (ippGetGroupTag(attr) != IPP_TAG_JOB)
            continue;
        const std::string_view key(name);
        if (key == "job-id" && ippGetValueTag(attr) == IPP_TAG_INTEGER) {
            // A second job-id without a separator between them closes the current record and
            // starts a new one.
            if (job.Id > 0)
                flush();
            job.Id = ippGetInteger(attr, 0);
        } else if (key == "job-state" && ippGetValueTag(attr) == IPP_TAG_ENUM) {
            job.Status = StatusOfJobState(ippGetInteger(attr, 0));
        } else if (key == "job-uuid") {
            job.Uuid = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        } else if (key == "job-name") {
            job.Name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        } else if (key == "time-at-processing" && ippGetValueTag(attr) == IPP_TAG_INTEGER) {
            job.ProcessingSince = ippGetInteger(attr, 0);
        } else if (key == "job-originating-user-name") {
            job.User = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        } else if (key == "job-printer-uri") {
            const QString uri = QString::fromUtf8(ippGetString(attr, 0, nullptr));
            job.Printer = uri.mid(uri.lastIndexOf(u'/') + 1);
        }
    }
    flush();
    return jobs;
}
