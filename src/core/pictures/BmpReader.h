#pragma once

#include "core/pictures/PictureError.h"

#include <QImage>
#include <QString>
#include <cstdint>

// Our own strict reader of BMP files (the kinds of BmpLayout.h). Every size the headers declare is
// checked against the file before memory is taken for the pixels, and every pixel of the picture it
// returns comes from the file: a file that ends early is refused, never shown with rows of another
// picture or of black. Skipped pixels of RLE pictures (end of line, delta and end of picture
// escapes) are transparent black, so they print as the paper. Alpha is never taken from the file:
// the pixels of 16- and 32-bit pictures are opaque, their channels scaled to 0 .. 255.
//
// Reads the BMP open as fd (fileSize bytes, the reads positioned, the descriptor's offset untouched)
// into Format_ARGB32. Throws TPictureIncomplete when the file is shorter than its headers or its
// pixel stream say, TPictureTooLarge above the limits or when the memory cannot be had, TPictureError
// for anything else, each naming the file.
QImage ReadBmp(int fd, std::int64_t fileSize, const QString& fileName, const TPictureLimits& limits);
