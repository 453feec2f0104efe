#include "core/printing/SettingsBlockOptions.h"

#include <QRegularExpression>
#include <QSet>
#include <optional>

using namespace Qt::StringLiterals;

namespace SettingsBlockOptions {
namespace {

struct TResolution {
    int X = 0;
    int Y = 0;
    bool operator==(const TResolution&) const = default;
};

// "600dpi" or "300x600dpi"; nothing for any other form.
std::optional<TResolution> ParseResolution(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})(?:x(\\d{1,6}))?dpi$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int x = match.captured(1).toInt();
    const int y = match.capturedLength(2) > 0 ? match.captured(2).toInt() : x;
    if (x <= 0 || y <= 0)
        return std::nullopt;
    return TResolution{x, y};
}

const TDriverOption* FindOption(const QList<TDriverOption>& options, const QString& keyword) {
    for (const TDriverOption& option : options)
        if (option.Keyword == keyword)
            return &option;
    return nullptr;
}

// An option without a list of choices takes any value.
bool IsChoice(const TDriverOption& option, const QString& value) {
    if (option.Choices.isEmpty())
        return !value.isEmpty();
    for (const TOptionChoice& choice : option.Choices)
        if (choice.Value == value)
            return true;
    return false;
}

QString QualityText(short quality) {
    switch (quality) {
    case TSettingsBlock::DMRES_DRAFT:
    case TSettingsBlock::DMRES_LOW:
        return QStringLiteral("3");
    case TSettingsBlock::DMRES_MEDIUM:
        return QStringLiteral("4");
    case TSettingsBlock::DMRES_HIGH:
        return QStringLiteral("5");
    default:
        return {};
    }
}

std::optional<short> QualityField(const QString& value) {
    if (value == u"3")
        return TSettingsBlock::DMRES_DRAFT;
    if (value == u"4")
        return TSettingsBlock::DMRES_MEDIUM;
    if (value == u"5")
        return TSettingsBlock::DMRES_HIGH;
    return std::nullopt;
}

bool HoldsResolution(const TSettingsBlock& devMode) {
    return devMode.Has(TSettingsBlock::DM_PRINTQUALITY) && devMode.PrintQuality() > 0;
}

bool HoldsQuality(const TSettingsBlock& devMode) {
    return devMode.Has(TSettingsBlock::DM_PRINTQUALITY) && devMode.PrintQuality() < 0;
}

// The value the public fields hold for the keyword, spelled as the option's choice; empty when the
// fields hold nothing for it or nothing the option offers.
QString PublicValue(const TDriverOption& option, const TSettingsBlock& devMode) {
    const QString& keyword = option.Keyword;
    QString value;
    if (keyword == kPrintQuality) {
        if (HoldsQuality(devMode))
            value = QualityText(devMode.PrintQuality());
    } else if (keyword == kResolution) {
        if (!HoldsResolution(devMode))
            return {};
        const int x = devMode.PrintQuality();
        const int y = devMode.Has(TSettingsBlock::DM_YRESOLUTION) && devMode.YResolution() > 0
                          ? devMode.YResolution()
                          : x;
        // The driver may spell a square resolution "600dpi" or "600x600dpi": compare what they mean.
        for (const TOptionChoice& choice : option.Choices)
            if (ParseResolution(choice.Value) == TResolution{x, y})
                return choice.Value;
        return {};
    } else if (keyword == kColorMode) {
        if (devMode.Has(TSettingsBlock::DM_COLOR)) {
            if (devMode.Color() == TSettingsBlock::DMCOLOR_MONOCHROME)
                value = QStringLiteral("monochrome");
            else if (devMode.Color() == TSettingsBlock::DMCOLOR_COLOR)
                value = QStringLiteral("color");
        }
    } else if (keyword == kMediaType) {
        if (devMode.Has(TSettingsBlock::DM_MEDIATYPE) && devMode.MediaType() >= 256 &&
            devMode.MediaType() - 256 < quint32(option.Choices.size()))
            return option.Choices.at(qsizetype(devMode.MediaType() - 256)).Value;
    }
    return !value.isEmpty() && IsChoice(option, value) ? value : QString();
}

// Drops the private entry of a keyword whose value now lives in a public field, so a stale entry
// neither wastes room nor resurfaces when the field is cleared. Removing never needs more room.
void RemovePrivate(TSettingsBlock& devMode, const QString& keyword) {
    QList<QPair<QString, QString>> options = devMode.PrivateOptions();
    const auto removed = options.removeIf([&](const auto& entry) { return entry.first == keyword; });
    if (removed > 0)
        devMode.SetPrivateOptions(options);
}

// A value no public field can hold goes to the private part; the public field that held the keyword
// before loses its flag, or it would still take precedence over the new value.
bool SetPrivate(TSettingsBlock& devMode, const QString& keyword, const QString& value, quint32 publicFlags) {
    if (!devMode.SetPrivateOption(keyword, value))
        return false;
    devMode.SetFields(devMode.Fields() & ~publicFlags);
    return true;
}

bool SetResolution(const IPrinterDriver& driver, TSettingsBlock& devMode, const QString& value) {
    const std::optional<TResolution> resolution = ParseResolution(value);
    if (!resolution || resolution->X > 0x7FFF || resolution->Y > 0x7FFF)
        return SetPrivate(
            devMode, kResolution, value,
            HoldsResolution(devMode) ? TSettingsBlock::DM_PRINTQUALITY | TSettingsBlock::DM_YRESOLUTION : 0);
    // The resolution takes dmPrintQuality: a quality held there moves to the private part first.
    if (HoldsQuality(devMode)) {
        const QList<TDriverOption> options = driver.Options();
        if (FindOption(options, kPrintQuality) != nullptr &&
            !devMode.SetPrivateOption(kPrintQuality, QualityText(devMode.PrintQuality())))
            return false;
    }
    devMode.SetI16(TSettingsBlock::kPrintQuality, qint16(resolution->X));
    devMode.SetI16(TSettingsBlock::kYResolution, qint16(resolution->Y));
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_PRINTQUALITY | TSettingsBlock::DM_YRESOLUTION);
    RemovePrivate(devMode, kResolution);
    return true;
}

bool SetQuality(TSettingsBlock& devMode, const QString& value) {
    const std::optional<short> quality = QualityField(value);
    // dmPrintQuality holding a resolution keeps it; the quality then lives in the private part.
    if (HoldsResolution(devMode))
        return devMode.SetPrivateOption(kPrintQuality, value);
    if (!quality)
        return SetPrivate(devMode, kPrintQuality, value,
                          HoldsQuality(devMode) ? TSettingsBlock::DM_PRINTQUALITY : 0);
    devMode.SetI16(TSettingsBlock::kPrintQuality, *quality);
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_PRINTQUALITY);
    RemovePrivate(devMode, kPrintQuality);
    return true;
}

bool SetColorMode(TSettingsBlock& devMode, const QString& value) {
    short color = 0;
    if (value == u"monochrome")
        color = TSettingsBlock::DMCOLOR_MONOCHROME;
    else if (value == u"color")
        color = TSettingsBlock::DMCOLOR_COLOR;
    else
        return SetPrivate(devMode, kColorMode, value, TSettingsBlock::DM_COLOR);
    devMode.SetI16(TSettingsBlock::kColor, color);
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_COLOR);
    RemovePrivate(devMode, kColorMode);
    return true;
}

bool SetMediaType(const TDriverOption& option, TSettingsBlock& devMode, const QString& value) {
    for (qsizetype i = 0; i < option.Choices.size(); ++i) {
        if (option.Choices.at(i).Value == value) {
            devMode.SetU32(TSettingsBlock::kMediaType, quint32(256 + i));
            devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_MEDIATYPE);
            RemovePrivate(devMode, kMediaType);
            return true;
        }
    }
    return SetPrivate(devMode, kMediaType, value, TSettingsBlock::DM_MEDIATYPE); // an option without choices
}

} // namespace

bool IsJobControl(const QString& keyword) {
    static const QSet<QString> keywords = {
        u"copies"_s,
        u"media"_s,
        u"media-col"_s,
        u"PageSize"_s,
        u"PageRegion"_s,
        u"collate"_s,
        u"multiple-document-handling"_s,
        u"orientation-requested"_s,
        u"landscape"_s,
        u"output-order"_s,
        u"outputorder"_s,
        u"fit-to-page"_s,
        u"print-scaling"_s,
        u"scaling"_s,
        u"natural-scaling"_s,
        u"ppi"_s,
        u"position"_s,
        u"mirror"_s,
        u"requesting-user-name"_s,
    };
    // job-hold-until, job-priority, job-sheets, ...; number-up, number-up-layout; page-ranges, page-set,
    // page-border, ...; document-format, document-name, ...
    for (const QString& prefix : {u"job-"_s, u"number-up"_s, u"page-"_s, u"document-"_s})
        if (keyword.startsWith(prefix))
            return true;
    return keywords.contains(keyword);
}

bool Offers(const IPrinterDriver& driver, const QString& keyword, const QString& value) {
    const QList<TDriverOption> options = driver.Options();
    const TDriverOption* option = FindOption(options, keyword);
    return option != nullptr && IsChoice(*option, value);
}

QString Value(const IPrinterDriver& driver, const TSettingsBlock& devMode, const QString& keyword) {
    const QList<TDriverOption> options = driver.Options();
    const TDriverOption* option = FindOption(options, keyword);
    if (option == nullptr)
        return {};
    const QString publicValue = PublicValue(*option, devMode);
    if (!publicValue.isEmpty())
        return publicValue;
    // A stored entry the driver no longer offers (a changed driver) is not sent to it.
    const QString stored = devMode.PrivateOption(keyword);
    if (IsChoice(*option, stored))
        return stored;
    return option->Default;
}

bool SetValue(const IPrinterDriver& driver, TSettingsBlock& devMode, const QString& keyword,
              const QString& value) {
    const QList<TDriverOption> options = driver.Options();
    const TDriverOption* option = FindOption(options, keyword);
    if (option == nullptr || !IsChoice(*option, value))
        return false;
    if (keyword == kPrintQuality)
        return SetQuality(devMode, value);
    if (keyword == kResolution)
        return SetResolution(driver, devMode, value);
    if (keyword == kColorMode)
        return SetColorMode(devMode, value);
    if (keyword == kMediaType)
        return SetMediaType(*option, devMode, value);
    return devMode.SetPrivateOption(keyword, value);
}

namespace {

// What the block says of its paper: the index of the paper it names (-1: none named, or gone) and the
// keyword it names it by.
struct TPaperLookup {
    int Index = -1;
    QString Keyword;
};

TPaperLookup LookUpPaper(const QList<TPaper>& papers, const TSettingsBlock& devMode) {
    TPaperLookup lookup;
    if (!devMode.Has(TSettingsBlock::DM_PAPERSIZE))
        return lookup;
    lookup.Keyword = devMode.PrivateOption(kPaper);
    if (!lookup.Keyword.isEmpty()) {
        // Codes from 256 up are places in the queue's list: the keyword finds the paper wherever it went.
        for (qsizetype i = 0; i < papers.size() && lookup.Index < 0; ++i)
            if (papers.at(i).Media == lookup.Keyword)
                lookup.Index = int(i);
        return lookup;
    }
    const quint16 code = devMode.U16(TSettingsBlock::kPaperSize);
    for (qsizetype i = 0; i < papers.size() && lookup.Index < 0; ++i)
        if (papers.at(i).Code == code)
            lookup.Index = int(i);
    return lookup;
}

} // namespace

int PaperIndex(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    const QList<TPaper> papers = driver.Papers();
    if (papers.isEmpty())
        return -1;
    const TPaperLookup lookup = LookUpPaper(papers, devMode);
    if (lookup.Index >= 0)
        return lookup.Index;
    if (!lookup.Keyword.isEmpty())
        return -1; // the paper the block names is gone: never another one in its place
    const int defaultIndex = driver.DefaultPaperIndex();
    return defaultIndex >= 0 && defaultIndex < papers.size() ? defaultIndex : 0;
}

QString MissingPaper(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    const TPaperLookup lookup = LookUpPaper(driver.Papers(), devMode);
    return lookup.Index < 0 ? lookup.Keyword : QString();
}

void SetPaper(TSettingsBlock& devMode, const TPaper& paper) {
    devMode.SetU16(TSettingsBlock::kPaperSize, paper.Code);
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_PAPERSIZE);
    // An entry that cannot take the new keyword must not keep naming the old paper.
    if (paper.Media.isEmpty() || !devMode.SetPrivateOption(kPaper, paper.Media))
        RemovePrivate(devMode, kPaper);
}

void SetPaperCode(TSettingsBlock& devMode, quint16 code) {
    devMode.SetU16(TSettingsBlock::kPaperSize, code);
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_PAPERSIZE);
    RemovePrivate(devMode, kPaper);
}

bool IsLandscape(const TSettingsBlock& devMode) {
    return devMode.Has(TSettingsBlock::DM_ORIENTATION) &&
           devMode.Orientation() == TSettingsBlock::DMORIENT_LANDSCAPE;
}

void SetLandscape(TSettingsBlock& devMode, bool landscape) {
    devMode.SetI16(TSettingsBlock::kOrientation,
                   landscape ? TSettingsBlock::DMORIENT_LANDSCAPE : TSettingsBlock::DMORIENT_PORTRAIT);
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_ORIENTATION);
}

namespace {

// The resolution the driver's printer-resolution option gets from the block, else the driver's own.
TResolution BlockResolution(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    if (const std::optional<TResolution> asked = ParseResolution(Value(driver, devMode, kResolution)))
        return *asked;
    return {driver.DefaultXDpi(), driver.DefaultYDpi()};
}

} // namespace

int XDpi(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    return BlockResolution(driver, devMode).X;
}

int YDpi(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    return BlockResolution(driver, devMode).Y;
}

} // namespace SettingsBlockOptions
