#pragma once

#include <QString>
#include <QStringList>

// The on-disk store of print formats: one folder per format under the store root, named by
// NameToHex of the format's name, holding Format.ini.

// Each UTF-16 code unit in upper-case hexadecimal, at least two digits, concatenated.
QString NameToHex(const QString& s);

// The names of the listed formats: every folder of the root with a Format.ini whose Width and
// Height are positive numbers; the name is its Name key, or the folder's own name when missing.
QStringList ListFormatNames(const QString& formatsRoot);
