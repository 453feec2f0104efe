#pragma once

#include "core/formats/PaperSizes.h"

#include <QStringList>

// The setup wizard's list of paper sizes for the printers the operator ticked: one line per size
// (papers within half a millimetre of each other are one size), with the papers' names as the drivers
// call them and the printers that have it. A format made from a line is printed by those printers.
struct TWizardSize {
    double LongMM = 0; // the first paper's sides
    double ShortMM = 0;
    QStringList Names;           // the papers' names, each once, in the order found
    QStringList Printers;        // the printers that have the size, in the list's order
    bool Borderless = false;     // one of its papers prints to the edges
    TSortedPaperSizeList Papers; // each printer's first paper of the size, in Printers' order

    // "10x15 Borderless, 4x6 — 101,6 × 152,4 мм — Photo_Alpha, Photo_Beta (без полей)"
    QString Line() const;
    // The name a new format of this size gets (see PhotoFormatName).
    QString FormatName() const;
};

// Every size of the printers' papers, in the order the printers list them (the first printer's first);
// printerNames[i] names printerLists[i].
QList<TWizardSize> WizardSizes(const QList<TPrinterPapers>& printerLists, const QStringList& printerNames);

// A format's name for a paper size: the common photo size within 2 mm of it in centimetres, the
// shorter side first as shops write it ("10x15", "13x18", "15x20", "20x30"); any other size by its
// millimetres ("210x297").
QString PhotoFormatName(double longMM, double shortMM);
