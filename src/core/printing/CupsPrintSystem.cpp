/*
 * Implements the print system over CUPS: listing queues, a state snapshot of the printers, job
 * queries, cancelling, pausing and resuming, and opening a printer into a TQueue description. Each
 * IPrintSystem call opens a TCupsLink of its own, and the requests made directly here arm that
 * link first and check it for a timeout afterwards. Opening a printer reads the queue's PPD first
 * when the description mode allows it, for papers, options and the default resolution, and records
 * which IPP settings those options already stand for. The IPP capabilities then supply the papers
 * when the PPD gave none, plus the options the PPD did not cover. TCupsPrinter keeps the finished
 * TQueue and answers every driver query from it.
 */
#include "core/printing/CupsPrintSystem.h"

#include "core/printing/CupsJob.h"
#include "core/printing/CupsJobEvents.h"
#include "core/printing/CupsLink.h"
#include "core/printing/CupsRequests.h"
#include "core/printing/DriverTexts.h"
#include "core/printing/PaperCodes.h"
#include "core/printing/SettingsBlockOptions.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cups/cups.h>
#include <functional>
#include <string_view>
#include <unistd.h>
#include <utility>

// libcups 2.4 marks the whole PPD interface deprecated; it is still the only way to the page-size
// texts and imageable areas a queue's driver declares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#pragma GCC diagnostic pop

using namespace Qt::StringLiterals;

namespace {

// Paper names from either source, PPD or IPP, are cut to this many characters.
constexpr int MaxPaperName = 64;

// PostScript points (1/72 inch) to tenths of a millimetre, 254 tenths to the inch: an A4 width of
// 595 pt gives 595 * 254 / 72 = 2099.03, so 2099.
int PointsToTenths(double points) {
    return static_cast<int>(std::lround(points * 254.0 / 72.0));
}

// Points to hundredths of a millimetre, 2540 to the inch: an 18 pt margin gives 635.
int PointsToHundredths(double points) {
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

// cups_size_t lengths are in hundredths of a millimetre: 21000 gives 2100, and lround takes 21005
// (2100.5) up to 2101.
int HundredthsToTenths(int hundredths) {
    return static_cast<int>(std::lround(hundredths / 10.0));
}

// "300dpi", "600x300dpi" or "118dpcm" as dots per inch across and down.
bool ParseResolution(const QString& text, int& x, int& y) {
    // The whole text must match and the unit is required; without an "x" part both axes get the
    // first number. "600x300dpi" gives 600 and 300, and "118dpcm" gives lround(299.72) = 300 dpi
    // on both axes. On no match x and y are left as passed; a zero value matches but returns
    // false.
    static const QRegularExpression pattern(u"^(\\d+)(?:x(\\d+))?(dpi|dpcm)$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    x = match.captured(1).toInt();
    y = match.capturedLength(2) > 0 ? match.captured(2).toInt() : x;
    if (match.captured(3) == u"dpcm"_s) {
        x = static_cast<int>(std::lround(x * 2.54));
        y = static_cast<int>(std::lround(y * 2.54));
    }
    return x > 0 && y > 0;
}

// Keeps the attribute's own unit with no conversion, and writes one number when both axes agree:
// (300, 300, per inch) is "300dpi", while (600, 300) is "600x300dpi", the form ParseResolution
// reads.
QString ResolutionText(int x, int y, ipp_res_t units) {
    const QString unit = units == IPP_RES_PER_CM ? u"dpcm"_s : u"dpi"_s;
    return x == y ? QString::number(x) + unit : QString::number(x) + u'x' + QString::number(y) + unit;
}

// One value of an IPP attribute as the job option takes it ("5", "photographic-glossy", "300dpi").
QString IppValueText(ipp_attribute_t* attr, int index) {
    // Value tags not listed, such as booleans, ranges or collections, give an empty string;
    // ReadIppOptions skips empty values, and an empty default media matches no paper.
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

// A value of an IPP option as the operator reads it: a resolution in dots per inch, other values in
// Russian.
QString IppValueLabel(const QString& keyword, const QString& value) {
    // Only printer-resolution is labelled here, from the parsed value: "600x300dpi" reads "600 x
    // 300 dpi". A resolution that does not parse goes to DriverTexts like every other keyword.
    if (keyword == u"printer-resolution"_s) {
        int x = 0;
        int y = 0;
        if (ParseResolution(value, x, y))
            return x == y ? u"%1 dpi"_s.arg(x) : u"%1 x %2 dpi"_s.arg(x).arg(y);
    }
    return DriverTexts::IppValueLabel(keyword, value);
}

// What the program knows of one queue, read once when the printer is opened.
struct TQueue {
    QString Name;
    QString Driver;
    QString Port;
    QList<TPaper> Papers;
    // An index into Papers; it stays 0 when no paper is marked as the default.
    int DefaultPaper = 0;
    QList<TDriverOption> Options;
    // 0 means not known yet; OpenPrinter uses 300 by 300 when either axis is still not positive at
    // the end.
    int XDpi = 0;
    int YDpi = 0;
    int MaxCopies = 0; // the upper end of copies-supported; 0 when the queue does not say
};

// ---------------------------------------------------------------------------------------------
// The queue's PPD

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct TPpdClose {
    // Lets TPpd close the PPD with ppdClose when it goes out of scope.
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using TPpd = std::unique_ptr<ppd_file_t, TPpdClose>;

// The queue's PPD as the scheduler serves it, or null for a queue without one, with its Russian texts.
// Asked on the link itself (cupsGetPPD2 may open a connection of its own, which no timeout bounds).
struct TQueuePpd {
    TPpd Ppd;
    DriverTexts::TPpdTranslations Russian;
};

// The PPD is fetched over the link into a temporary file, which is closed before ppdOpenFile reads
// it by path and unlinked afterwards. A temporary file that cannot be created gives an empty
// result with no request sent. A non-OK HTTP status, such as a queue without a PPD, also gives a
// null Ppd and throws nothing.
TQueuePpd OpenQueuePpd(TCupsLink& link, const cups_dest_t& dest) {
    const QByteArray resource =
        QByteArray(IsClass(dest) ? "/classes/" : "/printers/") + QByteArray(dest.name) + ".ppd";
    char path[1024] = {};
    const int fd = cupsTempFd(path, sizeof path);
    if (fd < 0)
        return {};
    link.Arm();
    const http_status_t status = cupsGetFd(link.Http(), resource.constData(), fd);
    ::close(fd);
    TQueuePpd result;
    // A body cut short by the deadline is not parsed, even when the HTTP status says OK.
    if (status == HTTP_STATUS_OK && !link.TimedOut()) {
        result.Ppd.reset(ppdOpenFile(path));
        if (result.Ppd)
            result.Russian = DriverTexts::TPpdTranslations::Read(QString::fromLocal8Bit(path));
    }
    ::unlink(path);
    // This comes after the unlink, so the temporary file is removed before a timeout is thrown.
    link.ThrowIfTimedOut(u"запрос PPD принтера «%1»"_s.arg(QString::fromUtf8(dest.name)));
    return result;
}

// A null or empty PPD text falls back to the keyword itself.
QString PpdText(const char* text, const char* keyword) {
    return QString::fromUtf8(text != nullptr && text[0] != '\0' ? text : keyword);
}

// The papers of the PageSize option in the PPD's order, with the sizes and imageable areas declared
// for them.
void ReadPpdPapers(ppd_file_t* ppd, const DriverTexts::TPpdTranslations& russian, TQueue& queue) {
    // The Custom choice has no fixed size and is skipped, as are sizes whose width or length is
    // not positive. ppd_size_t measures the imageable area from the bottom-left corner, so the
    // right and top margins are width - right and length - top. For A4 at 595 by 842 pt imageable
    // from 18 to 577 pt across, both side margins are 18 pt, which is 635 hundredths. Negative
    // margins are clamped to 0.
    ppd_option_t* pageSize = ppdFindOption(ppd, "PageSize");
    if (pageSize == nullptr)
        return;
    for (int i = 0; i < pageSize->num_choices; ++i) {
        const ppd_choice_t& choice = pageSize->choices[i];
        if (std::strcmp(choice.choice, "Custom") == 0)
            continue;
        const ppd_size_t* size = ppdPageSize(ppd, choice.choice);
        if (size == nullptr || size->width <= 0 || size->length <= 0)
            continue;
        TPaper paper;
        // A Russian translation wins, then the PPD's own text, then the choice keyword.
        const QString translated = russian.Text("PageSize", choice.choice);
        paper.Name =
            (translated.isEmpty() ? PpdText(choice.text, choice.choice) : translated).left(MaxPaperName);
        paper.WidthTenths = PointsToTenths(size->width);
        paper.HeightTenths = PointsToTenths(size->length);
        paper.MarginLeft = std::max(0, PointsToHundredths(size->left));
        paper.MarginBottom = std::max(0, PointsToHundredths(size->bottom));
        paper.MarginRight = std::max(0, PointsToHundredths(size->width - size->right));
        paper.MarginTop = std::max(0, PointsToHundredths(size->length - size->top));
        // Media keeps the PPD choice keyword, which is also what the default is matched against.
        paper.Media = QString::fromUtf8(choice.choice);
        // The index is taken before the append, so it is this paper's position. When the default
        // choice itself was skipped, DefaultPaper keeps its earlier value.
        if (std::strcmp(pageSize->defchoice, choice.choice) == 0)
            queue.DefaultPaper = static_cast<int>(queue.Papers.size());
        queue.Papers.append(paper);
    }
}

// Resolution is published as printer-resolution, and its choices that do not parse are dropped, as
// is Custom for every option. An option left without choices is not added, and its IPP counterpart
// stays uncovered. The default resolution comes only from a default choice that parsed.
void AddPpdOption(const DriverTexts::TPpdTranslations& russian, ppd_option_t* option, TQueue& queue,
                  QSet<QString>& covered) {
    const QByteArray keyword(option->keyword);
    // The paper is the job's own choice, and so is anything else of job control a PPD may declare.
    if (SettingsBlockOptions::IsJobControl(QString::fromUtf8(keyword)))
        return;
    const bool resolution = keyword == "Resolution";
    TDriverOption result;
    result.Keyword = resolution ? u"printer-resolution"_s : QString::fromUtf8(keyword);
    result.Label = russian.Text(option->keyword);
    if (result.Label.isEmpty())
        result.Label = PpdText(option->text, option->keyword);
    for (int i = 0; i < option->num_choices; ++i) {
        const ppd_choice_t& choice = option->choices[i];
        const QString value = QString::fromUtf8(choice.choice);
        int x = 0;
        int y = 0;
        // x and y are only written, and only used, for the Resolution option.
        if (value == u"Custom"_s || (resolution && !ParseResolution(value, x, y)))
            continue;
        const QString translated = russian.Text(option->keyword, choice.choice);
        result.Choices.append(
            {value, translated.isEmpty() ? PpdText(choice.text, choice.choice) : translated});
        // When the default resolution choice was dropped, XDpi stays 0 and ReadPpdOptions looks at
        // DefaultResolution instead.
        if (resolution && std::strcmp(option->defchoice, choice.choice) == 0) {
            queue.XDpi = x;
            queue.YDpi = y;
        }
    }
    if (result.Choices.isEmpty())
        return;
    // A defchoice that is not among the kept choices is replaced by the first choice.
    result.Default = QString::fromUtf8(option->defchoice);
    if (std::none_of(result.Choices.cbegin(), result.Choices.cend(),
                     [&](const TOptionChoice& choice) { return choice.Value == result.Default; }))
        result.Default = result.Choices.first().Value;
    // Coverage is recorded only for an option that was added, so ReadIppOptions skips the matching
    // IPP attribute only when the PPD really offers it.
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

// Depth first: a group's own options come before those of its subgroups, so Options follows the
// PPD's order.
void AddPpdGroup(const DriverTexts::TPpdTranslations& russian, ppd_group_t* group, TQueue& queue,
                 QSet<QString>& covered) {
    for (int i = 0; i < group->num_options; ++i)
        AddPpdOption(russian, &group->options[i], queue, covered);
    for (int i = 0; i < group->num_subgroups; ++i)
        AddPpdGroup(russian, &group->subgroups[i], queue, covered);
}

void ReadPpdOptions(ppd_file_t* ppd, const DriverTexts::TPpdTranslations& russian, TQueue& queue,
                    QSet<QString>& covered) {
    for (int i = 0; i < ppd->num_groups; ++i)
        AddPpdGroup(russian, &ppd->groups[i], queue, covered);
    // This runs only when no Resolution option set the default resolution.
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
    // cups_size_t lengths and margins are already in hundredths of a millimetre. Margins are
    // copied as they are, with no clamping as on the PPD path; only width and height are converted
    // to tenths.
    const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
    const int count = cupsGetDestMediaCount(http, dest, info, flags);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(http, dest, info, i, flags, &size) || size.width <= 0 ||
            size.length <= 0)
            continue;
        TPaper paper;
        // The scheduler's localized name when there is one, else the media keyword.
        const char* localized = cupsLocalizeDestMedia(http, dest, info, flags, &size);
        paper.Name = QString::fromUtf8(localized != nullptr && localized[0] != '\0' ? localized : size.media)
                         .left(MaxPaperName);
        paper.WidthTenths = HundredthsToTenths(size.width);
        paper.HeightTenths = HundredthsToTenths(size.length);
        paper.MarginLeft = size.left;
        paper.MarginBottom = size.bottom;
        paper.MarginRight = size.right;
        paper.MarginTop = size.top;
        paper.Media = QString::fromUtf8(size.media);
        queue.Papers.append(paper);
    }

    // The media-default value comes first, then the library's default media. The match is on the
    // Media keyword; with no match, DefaultPaper keeps the 0 that OpenPrinter set.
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
    // If any step of the chain is missing, the result is empty, and ReadIppOptions then falls back
    // to the first choice.
    ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "media-col");
    ipp_t* collection = attr != nullptr ? ippGetCollection(attr, 0) : nullptr;
    ipp_attribute_t* type =
        collection != nullptr ? ippFindAttribute(collection, "media-type", IPP_TAG_ZERO) : nullptr;
    return type != nullptr ? IppValueText(type, 0) : QString();
}

// The options come in this fixed keyword order, after any PPD options, and a keyword the PPD
// already covered is skipped. A localized label or value that equals its keyword or value counts
// as untranslated and gives way to the program's own text. A default that is missing or not among
// the choices becomes the first choice.
void ReadIppOptions(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const QSet<QString>& covered,
                    TQueue& queue) {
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
        // CUPS's own texts where they are Russian, else the program's.
        const bool cupsRussian = DriverTexts::CupsSpeaksRussian();
        const char* label = cupsRussian ? cupsLocalizeDestOption(http, dest, info, keyword) : nullptr;
        option.Label = label != nullptr && std::strcmp(label, keyword) != 0
                           ? QString::fromUtf8(label)
                           : DriverTexts::IppOptionLabel(name);
        for (int i = 0; i < ippGetCount(supported); ++i) {
            const QString value = IppValueText(supported, i);
            if (value.isEmpty())
                continue;
            // utf8 has to outlive the call, which receives its constData pointer; utf8 != text
            // compares by content.
            const QByteArray utf8 = value.toUtf8();
            const char* text =
                cupsRussian ? cupsLocalizeDestValue(http, dest, info, keyword, utf8.constData()) : nullptr;
            option.Choices.append({value, text != nullptr && utf8 != text ? QString::fromUtf8(text)
                                                                          : IppValueLabel(name, value)});
        }
        if (option.Choices.isEmpty())
            continue;
        if (ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, keyword); attr != nullptr)
            option.Default = IppValueText(attr, 0);
        else if (option.Keyword == u"media-type"_s)
            option.Default = DefaultMediaType(http, dest, info);
        if (std::none_of(option.Choices.cbegin(), option.Choices.cend(),
                         [&](const TOptionChoice& choice) { return choice.Value == option.Default; }))
            option.Default = option.Choices.first().Value;
        queue.Options.append(option);
    }

    // The round trip through text converts a dpcm default to dpi: 118dpcm gives "118dpcm", which
    // parses to 300 on both axes.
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
// Printers and the system

// Calls visit for each destination the scheduler lists (none when it cannot be reached).
void VisitDests(const std::function<void(const cups_dest_t&)>& visit) {
    // Without a connection nothing is visited and nothing is thrown. On a timeout the list is
    // freed before the throw, so visit never sees a partial list.
    TCupsLink link;
    if (link.Http() == nullptr)
        return;
    cups_dest_t* dests = nullptr;
    link.Arm();
    const int count = cupsGetDests2(link.Http(), &dests);
    if (link.TimedOut()) {
        cupsFreeDests(count, dests);
        link.ThrowIfTimedOut(u"CUPS-Get-Printers (список принтеров)"_s);
    }
    for (int i = 0; i < count; ++i)
        visit(dests[i]);
    cupsFreeDests(count, dests);
}

// Built once by OpenPrinter; every getter returns a copy of the stored TQueue, and StartJob passes
// on only the queue name and the ticket.
class TCupsPrinter final : public IPrinterDriver {
public:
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

    std::unique_ptr<IPrintJob> StartJob(const TJobTicket& ticket) override {
        return StartCupsJob(Queue.Name, ticket);
    }

private:
    TQueue Queue;
};

class TCupsPrintSystem final : public IPrintSystem {
public:
    explicit TCupsPrintSystem(TCupsDescription description) : Description(description) {}

    // Instances, those with a non-null instance, are skipped, and so are repeated names; the
    // scheduler's order is kept. Each call asks the scheduler again.
    QStringList PrinterNames() const override {
        QStringList names;
        VisitDests([&](const cups_dest_t& dest) {
            const QString name = QString::fromUtf8(dest.name);
            if (dest.instance == nullptr && !names.contains(name))
                names.append(name);
        });
        return names;
    }

    // The first destination flagged as default wins; the result is empty when there is none or the
    // scheduler is unreachable.
    QString DefaultPrinterName() const override {
        QString name;
        VisitDests([&](const cups_dest_t& dest) {
            if (dest.is_default && name.isEmpty())
                name = QString::fromUtf8(dest.name);
        });
        return name;
    }

    // The request is built before the link is opened, so the no-connection path has to delete it;
    // otherwise cupsDoRequest takes it over. Without a connection the snapshot is returned as it
    // was constructed.
    TPrintersSnapshot Snapshot() const override {
        static const char* const requested[] = {"printer-name",          "printer-type",
                                                "printer-state",         "printer-state-reasons",
                                                "printer-state-message", "printer-is-accepting-jobs",
                                                "marker-names",          "marker-levels",
                                                "marker-high-levels",    "queued-job-count"};
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      int(std::size(requested)), nullptr, requested);
        TPrintersSnapshot snapshot;
        TCupsLink link;
        if (link.Http() == nullptr) {
            ippDelete(request);
            return snapshot;
        }
        link.Arm();
        const TIpp answer(cupsDoRequest(link.Http(), request, "/"));
        link.ThrowIfTimedOut(u"CUPS-Get-Printers (состояние принтеров)"_s);
        // No printers at all is an answer too; no answer is not.
        snapshot.Reachable = answer != nullptr || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
        if (!answer)
            return snapshot;
        ipp_t* response = answer.get();
        TPrinterStatus printer;
        // Only groups with a printer name are kept. This drops the operation-attributes group that
        // comes first in the response, which has no printer-name.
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
                // Any state other than stopped or processing counts as Idle.
                printer.State = state == IPP_PSTATE_STOPPED      ? TPrinterStatus::TState::Stopped
                                : state == IPP_PSTATE_PROCESSING ? TPrinterStatus::TState::Processing
                                                                 : TPrinterStatus::TState::Idle;
            } else if (key == "printer-state-reasons") {
                for (int i = 0; i < count; ++i) {
                    const QString reason = QString::fromUtf8(ippGetString(attr, i, nullptr));
                    // "none" is dropped, so an empty Reasons list means that no reasons were
                    // given.
                    if (reason != u"none"_s)
                        printer.Reasons.append(reason);
                }
            } else if (key == "printer-state-message") {
                printer.Message = QString::fromUtf8(ippGetString(attr, 0, nullptr));
            } else if (key == "printer-is-accepting-jobs") {
                printer.Accepting = ippGetBoolean(attr, 0) != 0;
            } else if (key == "marker-names") {
                // The three marker lists are stored as the scheduler sends them, and their lengths
                // are not checked against each other.
                for (int i = 0; i < count; ++i)
                    printer.MarkerNames.append(QString::fromUtf8(ippGetString(attr, i, nullptr)));
            } else if (key == "marker-levels") {
                for (int i = 0; i < count; ++i)
                    printer.MarkerLevels.append(ippGetInteger(attr, i));
            } else if (key == "marker-high-levels") {
                for (int i = 0; i < count; ++i)
                    printer.MarkerHighLevels.append(ippGetInteger(attr, i));
            } else if (key == "queued-job-count") {
                printer.QueuedJobs = ippGetInteger(attr, 0);
            }
        }
        // No separator follows the last printer's group, so it is flushed here.
        flush();
        return snapshot;
    }

    // No answer with NOT_FOUND means the job is unknown, and any other failure means the scheduler
    // is unreachable. An answer that carries NOT_FOUND, that holds no job or whose first job has
    // another id also gives Unknown.
    TJobRecord Job(int jobId) const override {
        TCupsLink link;
        ipp_t* response = nullptr;
        const ipp_status_t status = JobRequest(link, IPP_OP_GET_JOB_ATTRIBUTES, jobId, &response);
        const TIpp answer(response);
        TJobRecord record;
        record.Id = jobId;
        if (!answer) {
            record.Status =
                status == IPP_STATUS_ERROR_NOT_FOUND ? TJobStatus::Unknown : TJobStatus::Unreachable;
            return record;
        }
        const QList<TJobRecord> jobs =
            status == IPP_STATUS_ERROR_NOT_FOUND ? QList<TJobRecord>{} : ReadJobs(answer.get());
        if (jobs.isEmpty() || jobs.first().Id != jobId) {
            record.Status = TJobStatus::Unknown;
            return record;
        }
        return jobs.first();
    }

    // nullopt when not-completed jobs could not be fetched, which keeps this apart from an empty
    // list of jobs.
    std::optional<QList<TJobRecord>> ActiveJobs() const override {
        TCupsLink link;
        const TIpp response = GetJobs(link, "not-completed");
        if (!response)
            return std::nullopt;
        return ReadJobs(response.get());
    }

    // Each subscription call opens a link of its own for that one request.
    std::optional<int> SubscribeToJobs(int leaseSeconds) const override {
        TCupsLink link;
        return ::SubscribeToJobs(link, leaseSeconds);
    }

    TEventsAnswer RenewJobSubscription(int subscription, int leaseSeconds) const override {
        TCupsLink link;
        return ::RenewJobSubscription(link, subscription, leaseSeconds);
    }

    TEventsAnswer JobEvents(int subscription, int fromSequence) const override {
        TCupsLink link;
        return ::JobEvents(link, subscription, fromSequence);
    }

    // Any successful status counts, including the OK variants up to IPP_STATUS_OK_CONFLICTING.
    bool CancelJob(int jobId) const override {
        TCupsLink link;
        return JobRequest(link, IPP_OP_CANCEL_JOB, jobId) <= IPP_STATUS_OK_CONFLICTING;
    }

    void PausePrinter(const QString& name) const override { ControlPrinter(IPP_OP_PAUSE_PRINTER, name); }

    void ResumePrinter(const QString& name) const override { ControlPrinter(IPP_OP_RESUME_PRINTER, name); }

    bool CancelPrinterJob(const QString& printer, int jobId) const override {
        TCupsLink link;
        AskNoPasswords();
        ipp_t* response = nullptr;
        ipp_status_t status = JobRequest(link, IPP_OP_CANCEL_JOB, jobId, &response);
        // Refused by its HTTP status (forbidden, not authenticated), the request has no IPP answer.
        if (const TIpp answer(response); !answer && link.Http() != nullptr)
            status = UnansweredStatus();
        // Ended meanwhile (completed, cancelled, aborted) or purged: nothing left to cancel.
        if (status == IPP_STATUS_ERROR_NOT_POSSIBLE || status == IPP_STATUS_ERROR_NOT_FOUND)
            return false;
        // Returns true only when ThrowIfOperatorRefused does not throw for this status.
        ThrowIfOperatorRefused(status, u"Cancel-Job задания %1"_s.arg(jobId), printer, LastCupsError());
        return true;
    }

    // Returns null when QueueDest finds no such queue. The steps run in order: the make and model
    // and the device URI from the destination's options, then the capabilities, then the PPD (only
    // in PpdWhereAvailable mode), then the IPP papers and options. Without capabilities there are
    // no IPP papers or options and MaxCopies stays 0. Paper codes are assigned last, once the list
    // of papers is final.
    std::unique_ptr<IPrinterDriver> OpenPrinter(const QString& name) const override {
        TCupsLink link;
        const TDest dest = QueueDest(link, name);
        if (!dest)
            return nullptr;
        TQueue queue;
        queue.Name = name;
        const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
        queue.Driver = model != nullptr && model[0] != '\0' ? QString::fromUtf8(model) : u"CUPS"_s;
        const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
        queue.Port = uri != nullptr && uri[0] != '\0' ? QString::fromUtf8(uri) : name;

        link.Arm();
        const TInfo info(cupsCopyDestInfo(link.Http(), dest.get()));
        link.ThrowIfTimedOut(u"Get-Printer-Attributes принтера «%1» (возможности печати)"_s.arg(name));
        QSet<QString> covered;
        if (Description == TCupsDescription::PpdWhereAvailable) {
            if (const TQueuePpd ppd = OpenQueuePpd(link, *dest); ppd.Ppd) {
                ReadPpdPapers(ppd.Ppd.get(), ppd.Russian, queue);
                ReadPpdOptions(ppd.Ppd.get(), ppd.Russian, queue, covered);
            }
        }
        if (info) {
            // The texts of papers and options may come from the scheduler (the queue's strings file).
            link.Arm();
            // IPP papers are used only when the PPD gave none, and DefaultPaper is then reset to
            // index into the new list.
            if (queue.Papers.isEmpty()) {
                queue.DefaultPaper = 0;
                ReadIppPapers(link.Http(), dest.get(), info.get(), queue);
            }
            ReadIppOptions(link.Http(), dest.get(), info.get(), covered, queue);
            // Only a range value is read, and its upper end is taken: copies-supported of 1-9999
            // gives 9999. A negative upper end becomes 0, meaning the queue does not say.
            if (ipp_attribute_t* copies =
                    cupsFindDestSupported(link.Http(), dest.get(), info.get(), "copies");
                copies != nullptr && ippGetValueTag(copies) == IPP_TAG_RANGE) {
                int upper = 0;
                ippGetRange(copies, 0, &upper);
                queue.MaxCopies = std::max(upper, 0);
            }
            link.ThrowIfTimedOut(u"названия бумаги и настроек принтера «%1»"_s.arg(name));
        }
        if (queue.XDpi <= 0 || queue.YDpi <= 0) {
            queue.XDpi = 300;
            queue.YDpi = 300;
        }
        AssignPaperCodes(queue.Papers);
        return std::make_unique<TCupsPrinter>(std::move(queue));
    }

private:
    // The message names the operation by its IPP name, from ippOpString.
    static void ControlPrinter(ipp_op_t operation, const QString& name) {
        TCupsLink link;
        const ipp_status_t status = PrinterRequest(link, operation, name);
        ThrowIfOperatorRefused(status,
                               u"%1 для принтера «%2»"_s.arg(QString::fromUtf8(ippOpString(operation)), name),
                               name, LastCupsError());
    }

    TCupsDescription Description;
};

} // namespace

// Control characters become '?' so that a title never carries them. When the UTF-8 form is longer
// than kMaxJobTitleBytes, the cut moves back over continuation bytes (10xxxxxx): a limit that
// lands on the second byte of a two-byte Cyrillic letter steps back one byte, and the whole letter
// is dropped. at(end) is in range because the size exceeds the limit.
QByteArray CupsJobTitle(const QString& title) {
    QString text = title;
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxJobTitleBytes) {
        // Cut before a continuation byte never splits a character.
        qsizetype end = kMaxJobTitleBytes;
        while (end > 0 && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    return utf8;
}

// Without an argument, the PPD is read wherever the queue has one.
std::shared_ptr<IPrintSystem> CreateCupsPrintSystem() {
    return CreateCupsPrintSystem(TCupsDescription::PpdWhereAvailable);
}

std::shared_ptr<IPrintSystem> CreateCupsPrintSystem(TCupsDescription description) {
    return std::make_shared<TCupsPrintSystem>(description);
}
