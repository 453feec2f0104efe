/*
 * Reads and writes a format's per-printer settings in its Printers.ini, one section per printer
 * name, through TIniFile and the path FormatStore gives. Shift values are read as comma-decimal
 * text and passed through TDecimalField::Hold, so each comes back rounded and within its field's
 * range. The activity flags are written one key at a time, leaving the rest of the section as it
 * is.
 */
#include "core/formats/PrinterBindings.h"

#include "core/files/IniFile.h"
#include "core/files/NumText.h"
#include "core/formats/FormatStore.h"

#include <algorithm>

namespace {
const QString kShiftX = QStringLiteral("ShiftX");
const QString kShiftY = QStringLiteral("ShiftY");
const QString kShiftW = QStringLiteral("ShiftW");
const QString kShiftH = QStringLiteral("ShiftH");
const QString kActive = QStringLiteral("Active");
const QString kActiveICM = QStringLiteral("ActiveICM");

double ReadShift(const TIniFile& ini, const QString& section, const QString& key,
                 const TDecimalField& field) {
    // A missing key reads as "0", and unreadable text also gives 0, before Hold is applied.
    return field.Hold(StrToFloatComma(ini.ReadString(section, key, QStringLiteral("0")), 0));
}
} // namespace

double TDecimalField::Hold(double value) const {
    const double rounded = QString::number(value, 'f', Decimals).toDouble();
    return std::clamp(rounded, Minimum, Maximum);
}

QList<TPrinterBinding> ReadFormatPrinters(const QString& root, const QString& formatName) {
    const TIniFile ini(PrintersIniFile(root, formatName));
    QList<TPrinterBinding> printers;
    // Every section counts as a bound printer; a missing Active key means inactive.
    for (const QString& name : ini.ReadSections())
        printers.append({name, ini.ReadBool(name, kActive, false)});
    return printers;
}

TPrinterParams ReadPrinterParams(const QString& root, const QString& formatName, const QString& printerName) {
    const TIniFile ini(PrintersIniFile(root, formatName));
    TPrinterParams params;
    params.ShiftX = ReadShift(ini, printerName, kShiftX, kShiftXField);
    params.ShiftY = ReadShift(ini, printerName, kShiftY, kShiftYField);
    params.ShiftW = ReadShift(ini, printerName, kShiftW, kShiftWField);
    params.ShiftH = ReadShift(ini, printerName, kShiftH, kShiftHField);
    params.ActiveICM = ini.ReadBool(printerName, kActiveICM, false);
    // ActiveICM is read first because it is passed to ReadICMKeys.
    params.ICM = ReadICMKeys(ini, printerName, params.ActiveICM);
    return params;
}

void WritePrinterParams(const QString& root, const QString& formatName, const QString& printerName,
                        const TPrinterParams& params) {
    TIniFile ini(PrintersIniFile(root, formatName));
    // Values are written as given, without Hold, and the Active key is left untouched.
    ini.WriteFloat(printerName, kShiftX, params.ShiftX);
    ini.WriteFloat(printerName, kShiftY, params.ShiftY);
    ini.WriteFloat(printerName, kShiftW, params.ShiftW);
    ini.WriteFloat(printerName, kShiftH, params.ShiftH);
    ini.WriteBool(printerName, kActiveICM, params.ActiveICM);
    WriteICMKeys(ini, printerName, params.ICM);
}

void WritePrinterActive(const QString& root, const QString& formatName, const QString& printerName,
                        bool active) {
    // A temporary TIniFile for a single key write.
    TIniFile(PrintersIniFile(root, formatName)).WriteBool(printerName, kActive, active);
}

void WritePrinterActiveICM(const QString& root, const QString& formatName, const QString& printerName,
                           bool active) {
    TIniFile(PrintersIniFile(root, formatName)).WriteBool(printerName, kActiveICM, active);
}
