#pragma once

#include <QImage>
#include <QString>

// Reads a picture file into Format_ARGB32 (alpha 255 where the picture has none). An embedded colour
// profile is not applied: the pixels are the file's own values. Uncompressed 24- and 32-bit BMPs are
// read directly; everything else goes through Qt's image readers. Throws std::runtime_error naming the
// file and the reason when it cannot be decoded.
QImage LoadPicture(const QString& fileName);
