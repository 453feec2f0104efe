/*
 * Reads the current driver's papers from a TPrinter and gives each a millimetre size with the
 * longer side first. The sizes come in two shapes: full TPaperSize entries, and parallel name and
 * size lists. The lookups then work on such lists. NearestPaper ranks papers by the summed side
 * difference, PaperOfSize adds a 2 mm tolerance on top, and IndexOfMPSList needs exact equality,
 * which FindCommonSizes relies on.
 */
#include "core/formats/PaperSizes.h"

#include "core/printing/Printer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kMaxNameLength = 64;

// Tenths of a millimetre as the driver gives them, longer side first. Every size is a whole number of
// tenths divided the same way, so equal doubles mean equal sizes.
TPrinterPaperSize SizeOf(const TPaper& paper) {
    // Example: 2100 x 2970 tenths gives 210 x 297, swapped to 297 x 210.
    TPrinterPaperSize size{paper.WidthTenths / 10.0, paper.HeightTenths / 10.0};
    if (size.WidthMM < size.HeightMM)
        std::swap(size.WidthMM, size.HeightMM);
    return size;
}

QList<TPaper> CurrentPapers(TPrinter& printer) {
    const IPrinterDriver* driver = printer.CurrentDriver();
    // With no current driver the list is empty, and every function built on it returns nothing.
    return driver ? driver->Papers() : QList<TPaper>();
}

} // namespace

// Every paper the queue reports is offered, the last one included.
TPaperSizeList GetPaperSizes(TPrinter& printer) {
    TPaperSizeList list;
    const QList<TPaper> papers = CurrentPapers(printer);
    list.reserve(papers.size());
    for (const TPaper& paper : papers) {
        const TPrinterPaperSize size = SizeOf(paper);
        TPaperSize entry;
        entry.PrinterSizeName = paper.Name.left(kMaxNameLength);
        // The code is narrowed to 16 bits.
        entry.PrinterSizeIndex = qint16(paper.Code);
        entry.WidthMM = size.WidthMM;
        entry.HeightMM = size.HeightMM;
        // Only papers whose four margins are all exactly zero count as borderless.
        entry.Borderless = paper.MarginLeft == 0 && paper.MarginTop == 0 && paper.MarginRight == 0 &&
                           paper.MarginBottom == 0;
        list.append(entry);
    }
    return list;
}

TPaperFormats GetPaperFormats(TPrinter& printer) {
    TPaperFormats formats;
    const QList<TPaper> papers = CurrentPapers(printer);
    for (const TPaper& paper : papers) {
        formats.Names.append(paper.Name.left(kMaxNameLength));
        formats.Sizes.append(SizeOf(paper));
    }
    return formats;
}

QList<TPrinterPaperSize> PaperFormatSizes(TPrinter& printer) {
    return GetPaperFormats(printer).Sizes;
}

namespace {
// How far the paper is from the size, longer sides compared with each other.
double Distance(const TPaperSize& paper, double sideA, double sideB) {
    // The sides are put in order so the arguments may come either way round; the papers are
    // already longer side first.
    const double longSide = std::max(sideA, sideB);
    const double shortSide = std::min(sideA, sideB);
    return std::abs(paper.WidthMM - longSide) + std::abs(paper.HeightMM - shortSide);
}
} // namespace

std::optional<TPaperSize> NearestPaper(const TPaperSizeList& papers, double sideA, double sideB) {
    std::optional<TPaperSize> nearest;
    for (const TPaperSize& paper : papers)
        if (!nearest || Distance(paper, sideA, sideB) < Distance(*nearest, sideA, sideB))
            nearest = paper;
    return nearest;
}

std::optional<TPaperSize> PaperOfSize(const TPaperSizeList& papers, double sideA, double sideB) {
    constexpr double kWithinMM = 2.0;
    const std::optional<TPaperSize> nearest = NearestPaper(papers, sideA, sideB);
    // Each side is checked on its own after the nearest paper is chosen by sum. Sides 297 and 210
    // against 298.5 x 210.5 pass with differences of 1.5 and 0.5.
    if (nearest && std::abs(nearest->WidthMM - std::max(sideA, sideB)) <= kWithinMM &&
        std::abs(nearest->HeightMM - std::min(sideA, sideB)) <= kWithinMM)
        return nearest;
    return std::nullopt;
}

int IndexOfMPSList(const TPaperSizeList& list, double widthMM, double heightMM) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).WidthMM == widthMM && list.at(i).HeightMM == heightMM)
            return int(i);
    return -1;
}
