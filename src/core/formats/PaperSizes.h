#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TPrinter;

// Papers as a printer's driver reports them, in millimetres with the longer side first, for the
// setup wizard and for selecting a driver paper by name.

// One paper of one printer.
struct TPaperSize {
    QString PrinterSizeName;     // the driver's name for it, at most 64 characters
    qint16 PrinterSizeIndex = 0; // the driver's paper code, bit for bit
    double WidthMM = 0;          // the longer side
    double HeightMM = 0;         // the shorter side
    double Cost = 0;             // not filled by discovery
    bool Borderless = false;     // printed to the edges: the driver reports no margins
};

using TPaperSizeList = QList<TPaperSize>;

// One printer's papers, tagged with the printer's index in the printer list.
struct TPrinterPapers {
    int PrinterIndex = 0;
    TPaperSizeList PaperSizeList;
};

// One printer's paper of one size the wizard found common.
struct TSortedPaperSize {
    int PrinterIndex = 0;
    TPaperSize PaperSize;
};

using TSortedPaperSizeList = QList<TSortedPaperSize>;

// A paper size without name or code, longer side first.
struct TPrinterPaperSize {
    double WidthMM = 0;
    double HeightMM = 0;
};

// The wizard's size list of one printer: paper names and sizes, line for line.
struct TPaperFormats {
    QStringList Names;
    QList<TPrinterPaperSize> Sizes;
};

// Every paper of the printer object's current printer, in the driver's order; empty without a printer.
TPaperSizeList GetPaperSizes(TPrinter& printer);
// The current printer's paper names and sizes, line for line, in the driver's order.
TPaperFormats GetPaperFormats(TPrinter& printer);
QList<TPrinterPaperSize> PaperFormatSizes(TPrinter& printer);
// A paper of the size within 2 mm, in either orientation (sides in any order); the closest when several.
std::optional<TPaperSize> PaperOfSize(const TPaperSizeList& papers, double sideA, double sideB);
// The paper closest to the size (the smallest of the two sides' differences summed); none without papers.
std::optional<TPaperSize> NearestPaper(const TPaperSizeList& papers, double sideA, double sideB);
// The index of the first entry of exactly that size (longer side first); -1 when there is none.
int IndexOfMPSList(const TPaperSizeList& list, double widthMM, double heightMM);
