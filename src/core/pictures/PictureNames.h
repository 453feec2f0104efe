#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which files are pictures, by their names: the one definition the queue, the Errors folder, the
// archive, the window's lists and the file boxes share. A picture's name ends with one of the
// extensions below in any letter case (hidden files too); its settings file is its whole name with
// ".ini" after it ("1.jpg.ini").

// Whether the name is a picture's: *.jpg, *.jpeg, *.png, *.tif, *.tiff or *.bmp in any letter case.
bool IsPictureName(const QString& name);
// The same for a name as the folder holds it (bytes that need not be valid text).
bool IsPictureName(const QByteArray& rawName);

// The name filters of those extensions ("*.jpg", "*.jpeg", …), for QDir and file boxes.
QStringList PictureNameFilters();

// The kind of picture a name stands for, as the operator reads it: "JPEG", "PNG", "TIFF" or "BMP";
// empty for a name that is not a picture's.
QString PictureTypeOfName(const QString& name);
