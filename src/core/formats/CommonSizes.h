#pragma once

#include "core/formats/PaperSizes.h"

#include <QStringList>

// The paper sizes several printers have in common, for a format printed by all of them in turn.
struct TCommonSizes {
    // One line per common size, shorter side first ("101,6x152,4"), in the first printer's order.
    QStringList Lines;
    // For each line, one entry per printer in the order of the lists: that printer's first paper of
    // the size. Line g's group starts at g x the number of printers.
    TSortedPaperSizeList Sorted;
};

// A size is common when every other printer has a paper of exactly that size, longer side first.
TCommonSizes FindCommonSizes(const QList<TPrinterPapers>& printerLists);
