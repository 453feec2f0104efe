#pragma once

#include "core/pictures/PictureError.h"

#include <QImage>
#include <QString>

// Reads a picture file into Format_ARGB32. An embedded colour profile is not applied: the pixels are
// the file's own values. BMP files go through our own strict reader (BmpReader.h), other formats
// through Qt's image readers, whose picture must come back whole (not null, of the size its header
// gives). Nothing larger than the limits is decoded. Throws TPictureIncomplete (the file is shorter
// than its header says: an empty file, or a BMP cut short), TPictureTooLarge and TPictureError, each
// naming the file and giving the reason. A file that is not a regular file (a folder, a FIFO) is never
// read and is refused.
QImage LoadPicture(const QString& fileName, const TPictureLimits& limits = {});

// The same from a descriptor the caller opened (and closes); `fileName` names it in messages. Reads are
// positioned: the descriptor's offset is left where it was for BMP files.
QImage LoadPicture(int fd, const QString& fileName, const TPictureLimits& limits = {});
