/*
 * Implements the print system on CUPS: listing queues, describing one queue's papers, options and
 * resolution, querying and cancelling jobs, and streaming a job. A queue is described from its PPD
 * when the description mode allows one and it exists; IPP attributes supply the papers when the
 * PPD gave none and add the options the PPD did not cover, and the result is frozen in a TQueue
 * that the printer object serves. A job is created held, gets one PWG raster page written row by
 * row on its own connection, and is released only once the page is complete; a failure on the way
 * cancels it. Failures surface as TPrintError.
 */
#include "platform/CupsPrintSystem.h"

#include "platform/DevModeOptions.h"
#include "platform/PaperCodes.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cups/cups.h>
#include <cups/raster.h>
#include <string_view>
#include <sys/socket.h>
#include <utility>
#include <vector>

// libcups 2.4 marks the whole PPD interface deprecated; it is still the only way to the page-size
// texts and imageable areas a queue's driver declares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#pragma GCC diagnostic pop

using namespace Qt::StringLiterals;

namespace {

// Paper names from either source are cut to this many characters.
constexpr int MaxPaperName = 64;
// Connect timeout for httpConnect2 in milliseconds, 30 seconds.
constexpr int ConnectTimeoutMs = 30000;
// The document format every job sends; the raster stream is opened in PWG mode to match.
constexpr const char* PwgRasterFormat = "image/pwg-raster";

// The text for the last libcups call's status; read right after the failing call, before another
// call replaces it.
QString LastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// Deleters for the owning pointers, so connections, destinations and destination info are freed on
// every exit path of Begin and OpenPrinter.
struct THttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using THttp = std::unique_ptr<http_t, THttpClose>;

struct TDestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using TDest = std::unique_ptr<cups_dest_t, TDestFree>;

struct TInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using TInfo = std::unique_ptr<cups_dinfo_t, TInfoFree>;

// A connection of its own to the scheduler libcups talks to (CUPS_SERVER: a local socket or a host).
THttp ConnectToScheduler() {
    // Blocking, with the 30 second timeout; a null address list makes libcups look the host up
    // itself. A null result means no connection.
    return THttp(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              ConnectTimeoutMs, nullptr));
}

// The destination of exactly that queue name (not an instance), or null.
TDest NamedDest(http_t* http, const QString& name) {
    // A slash would make libcups read name/instance, so such names are refused before asking:
    // "Office/duplex" gives null.
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    TDest dest(cupsGetNamedDest(http, name.toUtf8().constData(), nullptr));
    // Anything but the exact named queue without an instance is discarded, so a caller never gets
    // another destination.
    if (dest && (dest->instance != nullptr || QString::fromUtf8(dest->name) != name))
        return {};
    return dest;
}

// What the engine asks of a job.
constexpr const char* kJobAttributes[] = {"job-id",   "job-uuid",        "job-state",
                                          "job-name", "job-printer-uri", "job-originating-user-name"};

// Sends a request about one job (Release-Job, Cancel-Job, Get-Job-Attributes); its status. The
// response of Get-Job-Attributes is handed over when asked for.
ipp_status_t JobRequest(http_t* http, ipp_op_t operation, int jobId, ipp_t** response = nullptr) {
    // The job is addressed by a job-uri on localhost; cupsDoRequest sends the request on the given
    // connection and frees it.
    ipp_t* request = ippNewRequest(operation);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Only the attribute query names the attributes it wants back; release and cancel carry just
    // the job and the user.
    if (operation == IPP_OP_GET_JOB_ATTRIBUTES)
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      int(std::size(kJobAttributes)), nullptr, kJobAttributes);
    // A response may come back with an error status too, so the status is read from cupsLastError.
    ipp_t* answer = cupsDoRequest(http, request, "/jobs");
    const ipp_status_t status = cupsLastError();
    if (response)
        *response = answer;
    else
        ippDelete(answer);
    // A missing response always reports an error: a null answer with a success status becomes
    // service-unavailable, while a higher error code is kept as it is.
    return answer ? status : std::max(status, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
}

// Stopped jobs count as pending, still to print; a state code not listed gives Unknown.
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

// The jobs of a response, one per job group, those without a number left out.
QList<TJobRecord> ReadJobs(ipp_t* response) {
    // job collects one job's attributes until a separator or a second job-id closes it; flush
    // keeps it only when it got a positive id.
    QList<TJobRecord> jobs;
    TJobRecord job;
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
        // Attributes of other groups, such as the operation group's charset, are not mixed into a
        // job.
        if (ippGetGroupTag(attr) != IPP_TAG_JOB)
            continue;
        const std::string_view key(name);
        if (key == "job-id" && ippGetValueTag(attr) == IPP_TAG_INTEGER) {
            // A new job-id while a job is open closes the previous one as well, for responses
            // without a separator between jobs.
            if (job.Id > 0)
                flush();
            job.Id = ippGetInteger(attr, 0);
        } else if (key == "job-state" && ippGetValueTag(attr) == IPP_TAG_ENUM) {
            job.Status = StatusOfJobState(ippGetInteger(attr, 0));
        } else if (key == "job-uuid") {
            job.Uuid = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        } else if (key == "job-name") {
            job.Name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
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

// Get-Jobs for every user's jobs; the response, or null when the system did not answer.
ipp_t* GetJobs(const char* whichJobs, int firstJobId, int limit) {
    // Asks the server root about the jobs of all queues; my-jobs set to false takes in other
    // users' jobs too.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, whichJobs);
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 0);
    // first-job-id and limit are sent only when positive, so 0 leaves the server's defaults.
    if (firstJobId > 0)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", firstJobId);
    if (limit > 0)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kJobAttributes)), nullptr, kJobAttributes);
    // Sent on libcups' default connection, not on a job's own.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    // A response carrying an error status is freed and reported as no answer; success codes up to
    // OK_CONFLICTING pass.
    if (response != nullptr && cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

// Points are 1/72 inch: 595.28 points gives 2100 tenths of a millimetre, 210 mm.
int PointsToTenths(double points) {
    return static_cast<int>(std::lround(points * 254.0 / 72.0));
}

// 18 points gives 635 hundredths of a millimetre, 6.35 mm.
int PointsToHundredths(double points) {
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

// Rounded half away from zero: 21005 hundredths gives 2101 tenths.
int HundredthsToTenths(int hundredths) {
    return static_cast<int>(std::lround(hundredths / 10.0));
}

// "300dpi", "600x300dpi" or "118dpcm" as dots per inch across and down.
bool ParseResolution(const QString& text, int& x, int& y) {
    // The whole text must match, with a lower-case x; a missing second number copies the first, so
    // "300dpi" gives 300 by 300.
    static const QRegularExpression pattern(u"^(\\d+)(?:x(\\d+))?(dpi|dpcm)$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    x = match.captured(1).toInt();
    y = match.capturedLength(2) > 0 ? match.captured(2).toInt() : x;
    // dpcm is turned into dpi: 118dpcm gives 299.72, rounded to 300.
    if (match.captured(3) == u"dpcm"_s) {
        x = static_cast<int>(std::lround(x * 2.54));
        y = static_cast<int>(std::lround(y * 2.54));
    }
    // Zero in either direction, as in "0dpi", is refused.
    return x > 0 && y > 0;
}

// The text form ParseResolution reads back: 600 by 300 per inch gives "600x300dpi", 300 by 300
// gives "300dpi".
QString ResolutionText(int x, int y, ipp_res_t units) {
    const QString unit = units == IPP_RES_PER_CM ? u"dpcm"_s : u"dpi"_s;
    return x == y ? QString::number(x) + unit : QString::number(x) + u'x' + QString::number(y) + unit;
}

// One value of an IPP attribute as the job option takes it ("5", "photographic-glossy", "300dpi").
QString IppValueText(ipp_attribute_t* attr, int index) {
    // Value types not listed, such as collections and ranges, give an empty string, which
    // ReadIppOptions skips.
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return QString::number(ippGetInteger(attr, index));
    case IPP_TAG_RESOLUTION: {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int x = ippGetResolution(attr, index, &y, &units);
        return ResolutionText(x, y, units);
    }
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_TEXT:
    case IPP_TAG_TEXTLANG:
        return QString::fromUtf8(ippGetString(attr, index, nullptr));
    default:
        return {};
    }
}

// "photographic-glossy" → "Photographic Glossy", for keywords the queue gives no text for.
QString KeywordLabel(const QString& keyword) {
    // Empty parts are skipped, so each word has a first character to capitalise; the rest of each
    // word is left as it is.
    QStringList words = keyword.split(u'-', Qt::SkipEmptyParts);
    for (QString& word : words)
        word[0] = word[0].toUpper();
    return words.join(u' ');
}

// English names for the four IPP options ReadIppOptions offers, used when libcups has no localised
// label.
QString IppOptionLabel(const QString& keyword) {
    if (keyword == u"media-type"_s)
        return u"Media Type"_s;
    if (keyword == u"print-quality"_s)
        return u"Print Quality"_s;
    if (keyword == u"printer-resolution"_s)
        return u"Resolution"_s;
    if (keyword == u"print-color-mode"_s)
        return u"Color Mode"_s;
    return KeywordLabel(keyword);
}

QString IppValueLabel(const QString& keyword, const QString& value) {
    // print-quality values are the IPP enums 3, 4 and 5; any other value falls through to
    // KeywordLabel.
    if (keyword == u"print-quality"_s) {
        if (value == u"3"_s)
            return u"Draft"_s;
        if (value == u"4"_s)
            return u"Normal"_s;
        if (value == u"5"_s)
            return u"High"_s;
    }
    if (keyword == u"printer-resolution"_s) {
        int x = 0;
        int y = 0;
        // "600x300dpi" becomes "600 x 300 dpi"; a text that does not parse falls through.
        if (ParseResolution(value, x, y))
            return x == y ? u"%1 dpi"_s.arg(x) : u"%1 x %2 dpi"_s.arg(x).arg(y);
    }
    if (keyword == u"print-color-mode"_s && value == u"auto"_s)
        return u"Automatic"_s;
    return KeywordLabel(value);
}

// What the program knows of one queue, read once when the printer is opened.
struct TQueue {
    QString Name;
    QString Driver;
    QString Port;
    QList<TPaper> Papers;
    // An index into Papers.
    int DefaultPaper = 0;
    QList<TDriverOption> Options;
    // Both stay 0 until a source declares a default resolution; OpenPrinter then falls back to
    // 300.
    int XDpi = 0;
    int YDpi = 0;
    int MaxCopies = 0; // the upper end of copies-supported; 0 when the queue does not say
};

// ---------------------------------------------------------------------------------------------
// The queue's PPD

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct TPpdClose {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using TPpd = std::unique_ptr<ppd_file_t, TPpdClose>;

// The queue's PPD, or null for a queue without one.
TPpd OpenQueuePpd(const QString& name) {
    // cupsGetPPD2 fetches the queue's PPD into a temporary file and returns its name; null means
    // no PPD or no answer.
    const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, name.toUtf8().constData());
    if (file == nullptr)
        return {};
    const QByteArray path(file); // a copy: the returned buffer belongs to libcups
    TPpd ppd(ppdOpenFile(path.constData()));
    // ppdOpenFile has parsed the file into memory by now, so the temporary copy is removed at
    // once, whether parsing worked or not.
    QFile::remove(QString::fromLocal8Bit(path));
    return ppd;
}

QString PpdText(const char* text, const char* keyword) {
    // An empty or missing translation falls back to the keyword.
    return QString::fromUtf8(text != nullptr && text[0] != '\0' ? text : keyword);
}

// The papers of the PageSize option in the PPD's order, with the sizes and imageable areas declared
// for them.
void ReadPpdPapers(ppd_file_t* ppd, TQueue& queue) {
    ppd_option_t* pageSize = ppdFindOption(ppd, "PageSize");
    if (pageSize == nullptr)
        return;
    for (int i = 0; i < pageSize->num_choices; ++i) {
        const ppd_choice_t& choice = pageSize->choices[i];
        // Custom has no fixed size and is never offered as a paper.
        if (std::strcmp(choice.choice, "Custom") == 0)
            continue;
        const ppd_size_t* size = ppdPageSize(ppd, choice.choice);
        // A size the PPD does not define, or one with a zero dimension, is skipped.
        if (size == nullptr || size->width <= 0 || size->length <= 0)
            continue;
        TPaper paper;
        paper.Name = PpdText(choice.text, choice.choice).left(MaxPaperName);
        paper.WidthTenths = PointsToTenths(size->width);
        paper.HeightTenths = PointsToTenths(size->length);
        // The imageable area's edges are measured in points from the lower-left corner, so the
        // right and top margins are the sheet's size minus those edges: width 612 and right 594
        // gives 18 points, 635 hundredths. Negative results are clamped to 0.
        paper.MarginLeft = std::max(0, PointsToHundredths(size->left));
        paper.MarginBottom = std::max(0, PointsToHundredths(size->bottom));
        paper.MarginRight = std::max(0, PointsToHundredths(size->width - size->right));
        paper.MarginTop = std::max(0, PointsToHundredths(size->length - size->top));
        // Media keeps the PPD's choice keyword, which a job sends as its media option.
        paper.Media = QString::fromUtf8(choice.choice);
        // The default gets the index the paper is about to take; when the default choice was
        // skipped, DefaultPaper keeps its earlier value.
        if (std::strcmp(pageSize->defchoice, choice.choice) == 0)
            queue.DefaultPaper = static_cast<int>(queue.Papers.size());
        queue.Papers.append(paper);
    }
}

// Turns one PPD option into a driver option with its choices and default, and records the IPP
// keyword it stands for so that ReadIppOptions does not offer the same setting again.
void AddPpdOption(ppd_option_t* option, TQueue& queue, QSet<QString>& covered) {
    const QByteArray keyword(option->keyword);
    // The paper is the job's own choice, and so is anything else of job control a PPD may declare.
    if (DevModeOptions::IsJobControl(QString::fromUtf8(keyword)))
        return;
    // Resolution is renamed to the IPP keyword printer-resolution, whose values IppValueText
    // writes in the same form, such as 600dpi.
    const bool resolution = keyword == "Resolution";
    TDriverOption result;
    result.Keyword = resolution ? u"printer-resolution"_s : QString::fromUtf8(keyword);
    result.Label = PpdText(option->text, option->keyword);
    for (int i = 0; i < option->num_choices; ++i) {
        const ppd_choice_t& choice = option->choices[i];
        const QString value = QString::fromUtf8(choice.choice);
        int x = 0;
        int y = 0;
        // Custom is dropped, and so are resolution choices ParseResolution cannot read, so every
        // kept resolution has its numbers.
        if (value == u"Custom"_s || (resolution && !ParseResolution(value, x, y)))
            continue;
        result.Choices.append({value, PpdText(choice.text, choice.choice)});
        // The default resolution's numbers become the queue's default dpi.
        if (resolution && std::strcmp(option->defchoice, choice.choice) == 0) {
            queue.XDpi = x;
            queue.YDpi = y;
        }
    }
    // An option left without choices is not offered and covers nothing.
    if (result.Choices.isEmpty())
        return;
    result.Default = QString::fromUtf8(option->defchoice);
    // A default not among the kept choices, such as a dropped Custom, is replaced by the first
    // choice.
    if (std::none_of(result.Choices.cbegin(), result.Choices.cend(),
                     [&](const TOptionChoice& choice) { return choice.Value == result.Default; }))
        result.Default = result.Choices.first().Value;
    queue.Options.append(result);

    // The IPP attributes cupsd derives from these options are the same settings.
    if (keyword == "MediaType")
        covered.insert(u"media-type"_s);
    else if (keyword == "cupsPrintQuality")
        covered.insert(u"print-quality"_s);
    else if (keyword == "ColorModel")
        covered.insert(u"print-color-mode"_s);
    else if (resolution)
        covered.insert(u"printer-resolution"_s);
}

// Subgroups are walked recursively, so options nested at any depth are read.
void AddPpdGroup(ppd_group_t* group, TQueue& queue, QSet<QString>& covered) {
    for (int i = 0; i < group->num_options; ++i)
        AddPpdOption(&group->options[i], queue, covered);
    for (int i = 0; i < group->num_subgroups; ++i)
        AddPpdGroup(&group->subgroups[i], queue, covered);
}

void ReadPpdOptions(ppd_file_t* ppd, TQueue& queue, QSet<QString>& covered) {
    for (int i = 0; i < ppd->num_groups; ++i)
        AddPpdGroup(&ppd->groups[i], queue, covered);
    // The DefaultResolution attribute counts only when no Resolution option gave a default.
    if (queue.XDpi == 0) {
        // A single resolution is declared without an option.
        const ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr);
        int x = 0;
        int y = 0;
        if (attr != nullptr && attr->value != nullptr &&
            ParseResolution(QString::fromUtf8(attr->value), x, y)) {
            queue.XDpi = x;
            queue.YDpi = y;
        }
    }
}

#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------------------------
// IPP attributes

void ReadIppPapers(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, TQueue& queue) {
    const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
    const int count = cupsGetDestMediaCount(http, dest, info, flags);
    // Each media entry by index becomes a paper; entries that cannot be read or have no size are
    // skipped.
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(http, dest, info, i, flags, &size) || size.width <= 0 ||
            size.length <= 0)
            continue;
        TPaper paper;
        // The localised name is used when libcups has one, else the PWG media name, cut to
        // MaxPaperName.
        const char* localized = cupsLocalizeDestMedia(http, dest, info, flags, &size);
        paper.Name = QString::fromUtf8(localized != nullptr && localized[0] != '\0' ? localized : size.media)
                         .left(MaxPaperName);
        // cups_size_t is in hundredths of a millimetre: the margins are kept as they are, the
        // sizes brought to tenths, 21000 to 2100.
        paper.WidthTenths = HundredthsToTenths(size.width);
        paper.HeightTenths = HundredthsToTenths(size.length);
        paper.MarginLeft = size.left;
        paper.MarginBottom = size.bottom;
        paper.MarginRight = size.right;
        paper.MarginTop = size.top;
        paper.Media = QString::fromUtf8(size.media);
        queue.Papers.append(paper);
    }

    // The default comes from media-default, else from libcups' default media; the first paper
    // whose Media matches it becomes DefaultPaper, and no match leaves the value the caller set.
    QString defaultMedia;
    if (ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "media"); attr != nullptr)
        defaultMedia = IppValueText(attr, 0);
    cups_size_t size{};
    if (defaultMedia.isEmpty() && cupsGetDestMediaDefault(http, dest, info, flags, &size))
        defaultMedia = QString::fromUtf8(size.media);
    for (int i = 0; i < queue.Papers.size(); ++i) {
        if (queue.Papers.at(i).Media == defaultMedia) {
            queue.DefaultPaper = i;
            break;
        }
    }
}

// Printers that give no media-type-default may name it in their default media collection.
QString DefaultMediaType(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
    // Looks for media-type inside the first value of the media-col default; empty when any step
    // finds nothing.
    ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "media-col");
    ipp_t* collection = attr != nullptr ? ippGetCollection(attr, 0) : nullptr;
    ipp_attribute_t* type =
        collection != nullptr ? ippFindAttribute(collection, "media-type", IPP_TAG_ZERO) : nullptr;
    return type != nullptr ? IppValueText(type, 0) : QString();
}

void ReadIppOptions(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const QSet<QString>& covered,
                    TQueue& queue) {
    // Only these four IPP options are offered, each skipped when a PPD option already covers it.
    static const char* const keywords[] = {"media-type", "print-quality", "printer-resolution",
                                           "print-color-mode"};
    for (const char* keyword : keywords) {
        const QString name = QString::fromUtf8(keyword);
        if (covered.contains(name))
            continue;
        ipp_attribute_t* supported = cupsFindDestSupported(http, dest, info, keyword);
        if (supported == nullptr)
            continue;
        TDriverOption option;
        option.Keyword = name;
        const char* label = cupsLocalizeDestOption(http, dest, info, keyword);
        // libcups returns the keyword itself when it has no translation; the built-in English
        // label is then used.
        option.Label = label != nullptr && std::strcmp(label, keyword) != 0 ? QString::fromUtf8(label)
                                                                            : IppOptionLabel(name);
        for (int i = 0; i < ippGetCount(supported); ++i) {
            const QString value = IppValueText(supported, i);
            // Values of types IppValueText cannot render are skipped.
            if (value.isEmpty())
                continue;
            const QByteArray utf8 = value.toUtf8();
            const char* text = cupsLocalizeDestValue(http, dest, info, keyword, utf8.constData());
            // A value text equal to the value means no translation either: print-quality 5 is then
            // labelled High.
            option.Choices.append({value, text != nullptr && utf8 != text ? QString::fromUtf8(text)
                                                                          : IppValueLabel(name, value)});
        }
        if (option.Choices.isEmpty())
            continue;
        // The default is the keyword's own default attribute; for media-type without one, the
        // media-col default is tried.
        if (ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, keyword); attr != nullptr)
            option.Default = IppValueText(attr, 0);
        else if (option.Keyword == u"media-type"_s)
            option.Default = DefaultMediaType(http, dest, info);
        // A default outside the choices, an empty one included, falls back to the first choice.
        if (std::none_of(option.Choices.cbegin(), option.Choices.cend(),
                         [&](const TOptionChoice& choice) { return choice.Value == option.Default; }))
            option.Default = option.Choices.first().Value;
        queue.Options.append(option);
    }

    // The IPP default resolution counts only when the PPD gave none; IppValueText renders it so
    // ParseResolution reads it back, dpcm converted.
    if (queue.XDpi == 0) {
        if (ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "printer-resolution");
            attr != nullptr && ippGetValueTag(attr) == IPP_TAG_RESOLUTION) {
            int x = 0;
            int y = 0;
            if (ParseResolution(IppValueText(attr, 0), x, y)) {
                queue.XDpi = x;
                queue.YDpi = y;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A job: one page streamed as PWG raster into the queue

class TCupsJob final : public IPrintJob, public IPageSink {
public:
    // printer is the queue name; nothing is contacted before Begin.
    explicit TCupsJob(QString printer) : Printer(std::move(printer)) {}
    // Destroying a job that was not finished cancels it on the server; Cancel returns at once
    // after Finish or an earlier Cancel.
    ~TCupsJob() override { Cancel(); }
    TCupsJob(const TCupsJob&) = delete;
    TCupsJob& operator=(const TCupsJob&) = delete;

    // Creates the job and begins its page; throws TPrintError. What was created stays to be cancelled.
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
    // Starting until the server gives an id, Open while the page streams, then Finished or
    // Cancelled for good.
    enum class TState { Starting, Open, Finished, Cancelled };

    static ssize_t WriteToRequest(void* context, unsigned char* buffer, size_t length);
    [[noreturn]] void Fail(const QString& message);
    void WriteRow(const unsigned char* row);
    void Release() noexcept;

    QString Printer;
    TState State = TState::Starting;
    THttp Http;
    TDest Dest;
    TInfo Info;
    int Id = 0;
    QString Uuid;
    bool DocumentOpen = false; // a Send-Document request is streaming on Http
    bool Abandoned = false;    // no more data may go to the request
    // The HTTP status of the failed write, quoted in error messages.
    http_status_t WriteStatus = HTTP_STATUS_CONTINUE;
    cups_raster_t* Raster = nullptr;
    cups_page_header2_t Header{};
    // Rows sent so far; Finish pads up to Height with white rows.
    int RowsWritten = 0;
    // One row of cupsBytesPerLine bytes, the unit cupsRasterWritePixels is fed in.
    std::vector<unsigned char> Row;
};

// cupsRasterOpenIO wants the number of bytes written; cupsWriteRequestData answers an HTTP status.
ssize_t TCupsJob::WriteToRequest(void* context, unsigned char* buffer, size_t length) {
    // The raster stream calls back with the job as context; once Abandoned, every further write
    // fails without touching the connection.
    auto* job = static_cast<TCupsJob*>(context);
    if (job->Abandoned || !job->Http)
        return -1;
    const http_status_t status =
        cupsWriteRequestData(job->Http.get(), reinterpret_cast<const char*>(buffer), length);
    // Any status but CONTINUE ends the stream: this write and every later one report -1.
    if (status != HTTP_STATUS_CONTINUE) {
        job->WriteStatus = status;
        job->Abandoned = true;
        return -1;
    }
    return static_cast<ssize_t>(length);
}

void TCupsJob::Fail(const QString& message) {
    // Every message carries the queue name; Fail never returns.
    throw TPrintError(u"Printer \"%1\": %2"_s.arg(Printer, message).toStdString());
}

void TCupsJob::Begin(const TJobTicket& ticket) {
    // The ticket is checked before any connection is made, so a bad ticket leaves nothing on the
    // server.
    if (ticket.Paper.WidthTenths <= 0 || ticket.Paper.HeightTenths <= 0)
        Fail(u"the paper \"%1\" has no size"_s.arg(ticket.Paper.Name));
    if (ticket.XDpi <= 0 || ticket.YDpi <= 0)
        Fail(u"no resolution for the page (%1 x %2 dpi)"_s.arg(ticket.XDpi).arg(ticket.YDpi));

    // The job gets a connection of its own, because the document stream keeps it busy until
    // Finish.
    Http = ConnectToScheduler();
    if (!Http)
        Fail(u"cannot reach the printing system at %1: %2"_s.arg(QString::fromUtf8(cupsServer()),
                                                                 LastCupsError()));
    Dest = NamedDest(Http.get(), Printer);
    if (!Dest)
        Fail(u"the printer is not installed"_s);
    // The destination info is needed by job creation and by the document calls.
    Info.reset(cupsCopyDestInfo(Http.get(), Dest.get()));
    if (!Info)
        Fail(u"cannot read the printer's capabilities: %1"_s.arg(LastCupsError()));

    cups_option_t* options = nullptr;
    int count = 0;
    // media only when the paper has a keyword; copies at least 1, so 0 sends 1.
    if (!ticket.Paper.Media.isEmpty())
        count = cupsAddOption("media", ticket.Paper.Media.toUtf8().constData(), count, &options);
    count =
        cupsAddOption("copies", QByteArray::number(std::max(1, ticket.Copies)).constData(), count, &options);
    // The ticket's own fields and the holding below decide the job-control attributes: an option
    // never replaces them (TPrinter::TicketFor leaves them out of a block's options already).
    for (const auto& [keyword, value] : ticket.Options) {
        // Options with an empty keyword are dropped along with job-control ones.
        if (!keyword.isEmpty() && !DevModeOptions::IsJobControl(keyword))
            count = cupsAddOption(keyword.toUtf8().constData(), value.toUtf8().constData(), count, &options);
    }
    // Held until the page is complete: a page cut short by a crash is never printed.
    count = cupsAddOption("job-hold-until", "indefinite", count, &options);
    // CupsJobTitle replaces control characters and limits the title's length in bytes.
    const QByteArray title = CupsJobTitle(ticket.Title);
    int id = 0;
    const ipp_status_t status =
        cupsCreateDestJob(Http.get(), Dest.get(), Info.get(), &id, title.constData(), count, options);
    // The options array is freed right after job creation, whatever the outcome.
    cupsFreeOptions(count, options);
    // An error status or an id of 0 or less fails while State is still Starting, so there is
    // nothing to cancel on the server.
    if (status > IPP_STATUS_OK_CONFLICTING || id <= 0)
        Fail(u"the job was refused: %1"_s.arg(LastCupsError()));
    Id = id;
    // From here the job exists on the server, and any failure below is undone by Cancel.
    State = TState::Open;
    // The job's uuid tells it from a job that got its number again after the scheduler lost its records.
    ipp_t* attributes = nullptr;
    // The uuid is best effort: a failed query leaves Uuid empty without failing the job.
    if (JobRequest(Http.get(), IPP_OP_GET_JOB_ATTRIBUTES, Id, &attributes) <= IPP_STATUS_OK_CONFLICTING &&
        attributes != nullptr) {
        if (const QList<TJobRecord> jobs = ReadJobs(attributes); !jobs.isEmpty() && jobs.first().Id == Id)
            Uuid = jobs.first().Uuid;
    }
    // ippDelete does nothing on null, so the response is freed whether or not one came.
    ippDelete(attributes);

    // The last-document flag is 1: this single document is the job's only one.
    if (cupsStartDestDocument(Http.get(), Dest.get(), Info.get(), Id, title.constData(), PwgRasterFormat, 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE)
        Fail(u"job %1 did not take the page: %2"_s.arg(Id).arg(LastCupsError()));
    // From here Cancel has to use a second connection.
    DocumentOpen = true;

    // The raster writer pushes its bytes through WriteToRequest into the open Send-Document
    // request.
    Raster = cupsRasterOpenIO(&TCupsJob::WriteToRequest, this, CUPS_RASTER_WRITE_PWG);
    if (Raster == nullptr)
        Fail(u"cannot begin the raster of job %1: %2"_s.arg(Id).arg(
            QString::fromUtf8(cupsRasterErrorString())));

    // The sheet as the queue reports the paper, at the ticket's resolution. A size PWG knows keeps its
    // name in the header; any other size is described by its dimensions.
    const int width = ticket.Paper.WidthTenths * 10;
    // Both are in hundredths of a millimetre, PWG's unit: 1020 by 1520 tenths become 10200 by
    // 15200.
    const int length = ticket.Paper.HeightTenths * 10;
    pwg_media_t media{};
    char customName[128] = {};
    // pwgMediaForSize may return a near size, so its name is kept only when both dimensions match
    // exactly.
    if (const pwg_media_t* known = pwgMediaForSize(width, length);
        known != nullptr && known->width == width && known->length == length) {
        media = *known;
    } else {
        // Otherwise a custom name is built from the dimensions into the local buffer, which media
        // points at until the header is made.
        pwgFormatSizeName(customName, sizeof customName, "custom", nullptr, width, length, nullptr);
        media.pwg = customName;
        media.width = width;
        media.length = length;
    }
    // srgb_8 is 3 bytes per pixel, 8 bits each, the layout WriteRows receives; the header takes
    // the ticket's dpi.
    if (!cupsRasterInitPWGHeader(&Header, &media, "srgb_8", ticket.XDpi, ticket.YDpi, "one-sided", nullptr))
        Fail(u"no raster header for job %1: %2"_s.arg(Id).arg(QString::fromUtf8(cupsRasterErrorString())));
    Header.cupsInteger[0] = 1; // TotalPageCount
    // cupsWidth and cupsHeight are pixels: 21000 hundredths at 300 dpi gives 2480 columns.
    if (Header.cupsWidth == 0 || Header.cupsHeight == 0)
        Fail(u"the page of job %1 is empty"_s.arg(Id));
    if (!cupsRasterWriteHeader2(Raster, &Header))
        Fail(u"job %1 did not take the page header (HTTP status %2)"_s.arg(Id).arg(WriteStatus));
    // The row buffer takes one line's byte count, zeroed.
    Row.assign(Header.cupsBytesPerLine, 0);
}

void TCupsJob::WriteRow(const unsigned char* row) {
    // A null row is blank paper: 255 in every byte is white in sRGB.
    if (row != nullptr)
        std::memcpy(Row.data(), row, Row.size());
    else
        std::fill(Row.begin(), Row.end(), static_cast<unsigned char>(255));
    // A short write means the stream failed; Abandoned stops any further write.
    if (cupsRasterWritePixels(Raster, Row.data(), static_cast<unsigned>(Row.size())) != Row.size()) {
        Abandoned = true;
        Fail(u"job %1 did not take row %2 of the page (HTTP status %3)"_s.arg(Id)
                 .arg(RowsWritten)
                 .arg(WriteStatus));
    }
    ++RowsWritten;
}

void TCupsJob::WriteRows(const unsigned char* rgb, qsizetype stride, int rows) {
    // All checks come before any row is written, so a refused call sends nothing.
    if (State != TState::Open || Abandoned || Raster == nullptr)
        Fail(u"job %1 takes no more rows"_s.arg(Id));
    // stride must cover a full row; a longer stride skips padding at each row's end.
    if (rows < 0 || (rows > 0 && rgb == nullptr) || stride < static_cast<qsizetype>(Row.size()))
        Fail(u"bad rows for job %1"_s.arg(Id));
    // With Height 3600 and 3500 rows written, a call with 200 rows fails.
    if (rows > Height() - RowsWritten)
        Fail(u"job %1: %2 rows more than the page's %3"_s.arg(Id).arg(RowsWritten + rows).arg(Height()));
    // Rows are copied one at a time through Row, since the caller's stride may differ from the
    // line length.
    for (int i = 0; i < rows; ++i)
        WriteRow(rgb + i * stride);
}

void TCupsJob::Finish() {
    // A second Finish, or Finish after Cancel, fails without touching the server.
    if (State != TState::Open)
        Fail(u"job %1 has already ended"_s.arg(Id));
    // Any failure inside cancels the job before the error goes on, so a held job is not left
    // behind.
    try {
        if (Abandoned || Raster == nullptr)
            Fail(u"the page of job %1 was not sent"_s.arg(Id));
        // Rows not drawn stay blank paper.
        while (RowsWritten < Height())
            WriteRow(nullptr);
        // Closing the raster can still write buffered bytes, so Abandoned is checked again after
        // it.
        cupsRasterClose(Raster);
        Raster = nullptr;
        if (Abandoned)
            Fail(u"the end of the page of job %1 was not sent (HTTP status %2)"_s.arg(Id).arg(WriteStatus));
        // This ends the Send-Document request and frees the connection, which is why DocumentOpen
        // is cleared.
        const ipp_status_t status = cupsFinishDestDocument(Http.get(), Dest.get(), Info.get());
        DocumentOpen = false;
        if (status > IPP_STATUS_OK_CONFLICTING)
            Fail(u"job %1 failed: %2"_s.arg(Id).arg(LastCupsError()));
        // The page is whole: the job may print now.
        if (JobRequest(Http.get(), IPP_OP_RELEASE_JOB, Id) > IPP_STATUS_OK_CONFLICTING)
            Fail(u"job %1 was not released: %2"_s.arg(Id).arg(LastCupsError()));
    } catch (const TPrintError&) {
        Cancel();
        throw;
    }
    // Finished keeps the destructor from cancelling; the connection and destination are released.
    State = TState::Finished;
    Release();
}

void TCupsJob::Cancel() noexcept {
    // Both end states make Cancel do nothing, so it can run from Finish's failure path and from
    // the destructor.
    if (State == TState::Finished || State == TState::Cancelled)
        return;
    // Only a job that got an id exists on the server; a Starting job is just released.
    const bool created = State == TState::Open;
    State = TState::Cancelled;
    // Abandoned is set first so that closing the raster writes nothing more to the request.
    Abandoned = true;
    if (Raster != nullptr) {
        cupsRasterClose(Raster);
        Raster = nullptr;
    }
    if (created && Dest) {
        // The connection that streams the page is busy with it, so the cancel goes on a connection of
        // its own before the stream is dropped.
        THttp other;
        http_t* http = Http.get();
        // With no open document the job's own connection is idle and is used; a new one is made
        // only when the stream holds it or it is gone.
        if (DocumentOpen || http == nullptr) {
            other = ConnectToScheduler();
            http = other.get();
        }
        // Failures are only logged, since Cancel is noexcept and runs from the destructor.
        if (http == nullptr)
            qWarning("Cannot cancel job %d on %s: %s", Id, qUtf8Printable(Printer), cupsLastErrorString());
        else if (cupsCancelDestJob(http, Dest.get(), Id) > IPP_STATUS_OK_CONFLICTING)
            qWarning("Cannot cancel job %d on %s: %s", Id, qUtf8Printable(Printer), cupsLastErrorString());
    }
    Release();
}

void TCupsJob::Release() noexcept {
    // Info and destination are freed first, then the connection.
    Info.reset();
    Dest.reset();
    Http.reset();
    DocumentOpen = false;
}

// ---------------------------------------------------------------------------------------------
// Printers and the system

class TCupsPrinter final : public IPrinterDriver {
public:
    // Every answer comes from the TQueue read by OpenPrinter; later changes on the server are not
    // seen.
    explicit TCupsPrinter(TQueue queue) : Queue(std::move(queue)) {}

    QString DeviceName() const override { return Queue.Name; }
    QString DriverName() const override { return Queue.Driver; }
    QString PortName() const override { return Queue.Port; }
    QList<TPaper> Papers() const override { return Queue.Papers; }
    int DefaultPaperIndex() const override { return Queue.DefaultPaper; }
    QList<TDriverOption> Options() const override { return Queue.Options; }
    int DefaultXDpi() const override { return Queue.XDpi; }
    int DefaultYDpi() const override { return Queue.YDpi; }
    int MaxCopies() const override { return Queue.MaxCopies; }

    // A new TCupsJob for each call, each with its own connection.
    std::unique_ptr<IPrintJob> StartJob(const TJobTicket& ticket) override {
        auto job = std::make_unique<TCupsJob>(Queue.Name);
        job->Begin(ticket); // on failure the job's destructor cancels what was created
        return job;
    }

private:
    TQueue Queue;
};

class TCupsPrintSystem final : public IPrintSystem {
public:
    // Description decides whether PPDs are read at all.
    explicit TCupsPrintSystem(TCupsDescription description) : Description(description) {}

    QStringList PrinterNames() const override {
        QStringList names;
        cups_dest_t* dests = nullptr;
        // cupsGetDests2 lists each queue and its instances; instances are left out and each name
        // is added once.
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(dests[i].name);
            if (dests[i].instance == nullptr && !names.contains(name))
                names.append(name);
        }
        cupsFreeDests(count, dests);
        return names;
    }

    QString DefaultPrinterName() const override {
        QString name;
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < count; ++i) {
            // The first destination flagged as default wins; none gives an empty name.
            if (dests[i].is_default) {
                name = QString::fromUtf8(dests[i].name);
                break;
            }
        }
        cupsFreeDests(count, dests);
        return name;
    }

    TPrintersSnapshot Snapshot() const override {
        // One CUPS-Get-Printers request returns every queue with just these attributes.
        static const char* const requested[] = {
            "printer-name",          "printer-type",          "printer-state",
            "printer-state-reasons", "printer-state-message", "printer-is-accepting-jobs",
            "marker-names",          "marker-levels",         "queued-job-count"};
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      int(std::size(requested)), nullptr, requested);
        TPrintersSnapshot snapshot;
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        // No printers at all is an answer too; no answer is not.
        snapshot.Reachable = response != nullptr || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
        if (response == nullptr)
            return snapshot;
        TPrinterStatus printer;
        // Attributes pile up in printer until a group separator; only a named printer is kept.
        const auto flush = [&] {
            if (!printer.Name.isEmpty())
                snapshot.Printers.append(printer);
            printer = TPrinterStatus();
        };
        for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr;
             attr = ippNextAttribute(response)) {
            const char* name = ippGetName(attr);
            if (name == nullptr) { // the next printer's group begins
                flush();
                continue;
            }
            const std::string_view key(name);
            const int count = ippGetCount(attr);
            if (key == "printer-name") {
                printer.Name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
            } else if (key == "printer-state") {
                const int state = ippGetInteger(attr, 0);
                // Any state but stopped or processing, unknown codes included, is taken as idle.
                printer.State = state == IPP_PSTATE_STOPPED      ? TPrinterStatus::TState::Stopped
                                : state == IPP_PSTATE_PROCESSING ? TPrinterStatus::TState::Processing
                                                                 : TPrinterStatus::TState::Idle;
            } else if (key == "printer-state-reasons") {
                for (int i = 0; i < count; ++i) {
                    const QString reason = QString::fromUtf8(ippGetString(attr, i, nullptr));
                    // none stands for no reasons and is dropped.
                    if (reason != u"none"_s)
                        printer.Reasons.append(reason);
                }
            } else if (key == "printer-state-message") {
                printer.Message = QString::fromUtf8(ippGetString(attr, 0, nullptr));
            } else if (key == "printer-is-accepting-jobs") {
                printer.Accepting = ippGetBoolean(attr, 0) != 0;
            } else if (key == "marker-names") {
                for (int i = 0; i < count; ++i)
                    printer.MarkerNames.append(QString::fromUtf8(ippGetString(attr, i, nullptr)));
            } else if (key == "marker-levels") {
                // Names and levels are appended in the order given, so index i of each list
                // belongs to the same marker.
                for (int i = 0; i < count; ++i)
                    printer.MarkerLevels.append(ippGetInteger(attr, i));
            } else if (key == "queued-job-count") {
                printer.QueuedJobs = ippGetInteger(attr, 0);
            }
        }
        flush();
        ippDelete(response);
        return snapshot;
    }

    // Three outcomes: the job's record; Unknown when the server reports not found or answers about
    // another id; Unreachable when no response came for any other reason.
    TJobRecord Job(int jobId) const override {
        ipp_t* response = nullptr;
        const ipp_status_t status =
            JobRequest(CUPS_HTTP_DEFAULT, IPP_OP_GET_JOB_ATTRIBUTES, jobId, &response);
        TJobRecord record;
        record.Id = jobId;
        if (response == nullptr) {
            record.Status =
                status == IPP_STATUS_ERROR_NOT_FOUND ? TJobStatus::Unknown : TJobStatus::Unreachable;
            return record;
        }
        // A not-found status can still carry a response, which is then not read.
        const QList<TJobRecord> jobs =
            status == IPP_STATUS_ERROR_NOT_FOUND ? QList<TJobRecord>{} : ReadJobs(response);
        ippDelete(response);
        if (jobs.isEmpty() || jobs.first().Id != jobId) {
            record.Status = TJobStatus::Unknown;
            return record;
        }
        return jobs.first();
    }

    std::optional<QList<TJobRecord>> ActiveJobs() const override {
        // not-completed takes in the unfinished jobs of every user; nullopt when the server did
        // not answer.
        ipp_t* response = GetJobs("not-completed", 0, 0);
        if (response == nullptr)
            return std::nullopt;
        QList<TJobRecord> jobs = ReadJobs(response);
        ippDelete(response);
        return jobs;
    }

    std::optional<bool> KnowsJobsFrom(int jobId) const override {
        // Asks for one job of any state, numbered from jobId on.
        ipp_t* response = GetJobs("all", jobId, 1);
        if (response == nullptr)
            return std::nullopt;
        // A scheduler that ignored first-job-id answers older jobs first: only a number at or above
        // the one asked for counts.
        bool known = false;
        // Asking from 500 and getting only job 12 from a server that ignored first-job-id gives
        // false.
        for (const TJobRecord& job : ReadJobs(response))
            known = known || job.Id >= jobId;
        ippDelete(response);
        return known;
    }

    bool CancelJob(int jobId) const override {
        // true for any success status; the error text stays in libcups' last error.
        return JobRequest(CUPS_HTTP_DEFAULT, IPP_OP_CANCEL_JOB, jobId) <= IPP_STATUS_OK_CONFLICTING;
    }

    std::unique_ptr<IPrinterDriver> OpenPrinter(const QString& name) const override {
        // Unknown names and instance names give no driver.
        TDest dest = NamedDest(CUPS_HTTP_DEFAULT, name);
        if (!dest)
            return nullptr;
        TQueue queue;
        queue.Name = name;
        const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
        // Fallbacks: CUPS as the driver name, the queue name as the port.
        queue.Driver = model != nullptr && model[0] != '\0' ? QString::fromUtf8(model) : u"CUPS"_s;
        const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
        queue.Port = uri != nullptr && uri[0] != '\0' ? QString::fromUtf8(uri) : name;

        // A null info means the capabilities could not be read; the queue is then described from
        // the PPD alone, with the dpi fallback below.
        TInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
        QSet<QString> covered;
        if (Description == TCupsDescription::PpdWhereAvailable) {
            if (const TPpd ppd = OpenQueuePpd(name)) {
                ReadPpdPapers(ppd.get(), queue);
                ReadPpdOptions(ppd.get(), queue, covered);
            }
        }
        if (info) {
            // IPP papers are read only when the PPD gave none, so PPD names and margins win when
            // present.
            if (queue.Papers.isEmpty()) {
                queue.DefaultPaper = 0;
                ReadIppPapers(CUPS_HTTP_DEFAULT, dest.get(), info.get(), queue);
            }
            ReadIppOptions(CUPS_HTTP_DEFAULT, dest.get(), info.get(), covered, queue);
            // copies-supported is a range; its upper end becomes MaxCopies, clamped at 0.
            if (ipp_attribute_t* copies =
                    cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info.get(), "copies");
                copies != nullptr && ippGetValueTag(copies) == IPP_TAG_RANGE) {
                int upper = 0;
                ippGetRange(copies, 0, &upper);
                queue.MaxCopies = std::max(upper, 0);
            }
        }
        // Without any declared resolution, 300 by 300 dpi is assumed.
        if (queue.XDpi <= 0 || queue.YDpi <= 0) {
            queue.XDpi = 300;
            queue.YDpi = 300;
        }
        AssignPaperCodes(queue.Papers);
        return std::make_unique<TCupsPrinter>(std::move(queue));
    }

private:
    TCupsDescription Description;
};

} // namespace

// Shapes a job title for the server: each control character becomes a question mark, and the UTF-8
// text is cut to kMaxJobTitleBytes bytes.
QByteArray CupsJobTitle(const QString& title) {
    QString text = title;
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxJobTitleBytes) {
        // Cut before a continuation byte never splits a character.
        qsizetype end = kMaxJobTitleBytes;
        // When the limit falls inside a two-byte letter, the byte there is its continuation, so
        // end steps back one onto the lead byte and the whole letter is cut off.
        while (end > 0 && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    return utf8;
}

// The default system reads PPDs where queues have them.
std::shared_ptr<IPrintSystem> CreateCupsPrintSystem() {
    return CreateCupsPrintSystem(TCupsDescription::PpdWhereAvailable);
}

std::shared_ptr<IPrintSystem> CreateCupsPrintSystem(TCupsDescription description) {
    return std::make_shared<TCupsPrintSystem>(description);
}
