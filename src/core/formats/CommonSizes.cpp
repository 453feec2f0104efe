/*
 * Finds the paper sizes all printers share. It walks the first printer's papers in order and uses
 * IndexOfMPSList to look up an exactly equal size in each other printer's list. Only a size found
 * in every list adds a line and one Sorted entry per printer. If the first printer lists the same
 * size twice, that size yields two lines.
 */
#include "core/formats/CommonSizes.h"

#include "core/files/NumText.h"

TCommonSizes FindCommonSizes(const QList<TPrinterPapers>& printerLists) {
    TCommonSizes result;
    if (printerLists.isEmpty())
        return result;
    // matches[k] is printer k's index for the paper being tested. It is refilled for each paper,
    // and a miss stops the search early.
    QList<int> matches(printerLists.size(), -1);
    const TPaperSizeList& first = printerLists.first().PaperSizeList;
    for (int i = 0; i < first.size(); ++i) {
        const TPaperSize& paper = first[i];
        matches[0] = i;
        bool common = true;
        for (qsizetype k = 1; k < printerLists.size() && common; ++k) {
            matches[k] = IndexOfMPSList(printerLists[k].PaperSizeList, paper.WidthMM, paper.HeightMM);
            common = matches[k] >= 0;
        }
        if (!common)
            continue;
        // HeightMM, the shorter side, is written first.
        result.Lines << FloatToStrComma(paper.HeightMM) + QLatin1Char('x') + FloatToStrComma(paper.WidthMM);
        for (qsizetype k = 0; k < printerLists.size(); ++k)
            result.Sorted.append({printerLists[k].PrinterIndex, printerLists[k].PaperSizeList[matches[k]]});
    }
    return result;
}
