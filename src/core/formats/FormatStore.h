#pragma once

#include <QString>
#include <QStringList>

// The on-disk store of print formats: one folder per format under the store root, named by
// NameToHex of the format's name, holding Format.ini, Printers.ini and one .prt file per bound printer.

// Each UTF-16 code unit in upper-case hexadecimal, at least two digits, concatenated.
QString NameToHex(const QString& s);

// Format names are trimmed of blanks at their ends when a format is made or renamed.

// Paths inside the store (root ends with "/"). The folder path ends with "/". The folder is
// NameToHex of the name; when there is none, the folder of the format listed under that name (one made
// before names were trimmed: "Trail " is listed as "Trail").
QString FormatDir(const QString& root, const QString& formatName);
QString FormatIniFile(const QString& root, const QString& formatName);
QString PrintersIniFile(const QString& root, const QString& formatName);
QString PrinterSetupFile(const QString& root, const QString& formatName, const QString& printerName);

// The names of the listed formats: every folder of the root with a Format.ini whose Width and
// Height are positive numbers; the name is its Name key, or the folder's own name when missing.
QStringList ListFormatNames(const QString& formatsRoot);

// The values a format's Format.ini holds.
struct TFormatParams {
    QString Name;
    QString BillName;
    double Width = 0;
    double Height = 0;
    double Cost = 0;
    double MarginLeft = 3;
    double MarginTop = 3;
    double MarginRight = 3;
    double MarginBottom = 3;
};

// Reads Format.ini of the format asked for: Name and BillName default to that name, sizes and cost
// to 0, margins to 3.
TFormatParams ReadFormatParams(const QString& root, const QString& formatName);

enum class TCreateResult { Created, AlreadyExists, Failed };
// Creates the format's folder and writes Name (trimmed), BillName (the name when empty), Width, Height,
// Cost and CostEnabled in this order. An existing folder (the same name, or one with the same folder)
// creates nothing.
TCreateResult CreateFormatFiles(const QString& root, const QString& name, double width, double height,
                                bool costEnabled, double cost, const QString& billName);

// Renames (to the new name trimmed) and/or resizes: one move of the folder when the folder name
// changes, then Name, Width and Height written. oldWidth/oldHeight receive the sizes stored before. False
// when the move or a write failed (a completed move stays); a target folder that exists is never overwritten.
bool RenameFormatFiles(const QString& root, const QString& oldName, const QString& newName, double width,
                       double height, double& oldWidth, double& oldHeight);
