#pragma once

#include "core/colour/ColourSettings.h"

#include <QList>
#include <QString>

// The printers bound to a format as its Printers.ini records them: one section per printer, in the
// order they were bound, with whether the printer takes part, its position corrections in millimetres
// and its colour settings.

struct TPrinterBinding {
    QString Name;
    bool Active = false; // "Active": the printer takes part in the format's turn
};

// The format's printers in the order of their sections.
QList<TPrinterBinding> ReadFormatPrinters(const QString& root, const QString& formatName);

// A decimal field of the format page: its range and decimals. A value read from a file is held to them
// as the field holds a value set into it (rounded to its decimals, then kept within its range), so the
// page and the printing agree on what a correction is.
struct TDecimalField {
    double Minimum;
    double Maximum;
    int Decimals;
    double Hold(double value) const;
};

inline constexpr TDecimalField kShiftXField{-999, 999, 2};
inline constexpr TDecimalField kShiftYField{-99, 999, 2};
inline constexpr TDecimalField kShiftWField{-999, 999, 2};
inline constexpr TDecimalField kShiftHField{-99, 999, 2};

// One printer of one format: corrections, colour switch and colour settings.
struct TPrinterParams {
    double ShiftX = 0;
    double ShiftY = 0;
    double ShiftW = 0;
    double ShiftH = 0;
    bool ActiveICM = false;
    TColourSettings ICM;
};

// Reads the printer's section (missing values give 0, off and the colour defaults), the corrections
// held to their fields.
TPrinterParams ReadPrinterParams(const QString& root, const QString& formatName, const QString& printerName);

// Writes the corrections, the colour switch and the thirteen colour keys, in this order. A key that
// cannot be written throws TIniWriteError.
void WritePrinterParams(const QString& root, const QString& formatName, const QString& printerName,
                        const TPrinterParams& params);

// Records whether the printer takes part in the format.
void WritePrinterActive(const QString& root, const QString& formatName, const QString& printerName,
                        bool active);
// Records whether the printer's colour settings are used.
void WritePrinterActiveICM(const QString& root, const QString& formatName, const QString& printerName,
                           bool active);
