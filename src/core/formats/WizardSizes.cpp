#include "core/formats/WizardSizes.h"

#include "core/files/NumText.h"

#include <algorithm>
#include <cmath>

namespace {
// Papers this close in both sides are one size.
constexpr double kSameSizeMM = 0.5;
// A paper this close to a photo size in both sides is named by it.
constexpr double kPhotoSizeMM = 2.0;

// The photo sizes shops print, in centimetres as they are named and in millimetres as they are cut.
struct TPhotoSize {
    const char* Name;
    double ShortMM;
    double LongMM;
};
constexpr TPhotoSize kPhotoSizes[] = {
    {"9x13", 89, 127},   {"10x15", 102, 152}, {"13x18", 127, 178}, {"15x20", 152, 203}, {"15x21", 152, 216},
    {"20x25", 203, 254}, {"20x30", 203, 305}, {"25x38", 254, 381}, {"30x40", 305, 406}, {"30x45", 305, 457},
};

bool SameSize(double longA, double shortA, double longB, double shortB, double within) {
    return std::abs(longA - longB) <= within && std::abs(shortA - shortB) <= within;
}
} // namespace

QString PhotoFormatName(double longMM, double shortMM) {
    for (const TPhotoSize& size : kPhotoSizes)
        if (SameSize(longMM, shortMM, size.LongMM, size.ShortMM, kPhotoSizeMM))
            return QString::fromLatin1(size.Name);
    return FloatToStrComma(shortMM) + QLatin1Char('x') + FloatToStrComma(longMM);
}

QString TWizardSize::Line() const {
    QString line = Names.join(QStringLiteral(", ")) + QStringLiteral(" — ") + FloatToStrComma(ShortMM) +
                   QStringLiteral(" × ") + FloatToStrComma(LongMM) + QStringLiteral(" мм — ") +
                   Printers.join(QStringLiteral(", "));
    // A driver's Russian paper names may say so already.
    if (Borderless && !Names.join(u' ').contains(QStringLiteral("без полей")))
        line += QStringLiteral(" (без полей)");
    return line;
}

QString TWizardSize::FormatName() const {
    return PhotoFormatName(LongMM, ShortMM);
}

QList<TWizardSize> WizardSizes(const QList<TPrinterPapers>& printerLists, const QStringList& printerNames) {
    QList<TWizardSize> sizes;
    for (qsizetype p = 0; p < printerLists.size(); ++p) {
        const TPrinterPapers& printer = printerLists.at(p);
        const QString name = printerNames.value(p);
        for (const TPaperSize& paper : printer.PaperSizeList) {
            auto size = std::find_if(sizes.begin(), sizes.end(), [&](const TWizardSize& known) {
                return SameSize(known.LongMM, known.ShortMM, paper.WidthMM, paper.HeightMM, kSameSizeMM);
            });
            if (size == sizes.end()) {
                TWizardSize added;
                added.LongMM = paper.WidthMM;
                added.ShortMM = paper.HeightMM;
                sizes.append(added);
                size = sizes.end() - 1;
            }
            if (!size->Names.contains(paper.PrinterSizeName))
                size->Names << paper.PrinterSizeName;
            size->Borderless = size->Borderless || paper.Borderless;
            // A printer's first paper of the size is the one its format selects.
            if (!size->Printers.contains(name)) {
                size->Printers << name;
                size->Papers.append({printer.PrinterIndex, paper});
            }
        }
    }
    return sizes;
}
