#pragma once

#include "core/pictures/DecodedPicture.h"
#include "core/pictures/PictureError.h"

#include <QString>
#include <cstdint>

// Our reader of TIFF files (the first picture of the file), through libtiff: greyscale of 1 to 16
// bits (either way round), palette pictures of 1 to 8 bits, RGB of 8 and 16 bits with or without
// alpha (laid onto white), JPEG-compressed YCbCr, and CMYK of 8 and 16 bits converted to sRGB through
// the embedded profile (tag 34675), refused without one; in strips, samples interleaved, compressed
// any way libtiff decodes (none, LZW, deflate, PackBits, JPEG, ...). 16-bit samples are rounded to
// 8 bits. The profile of an RGB or grey picture comes back with it, not applied; the orientation is
// tag 274's.
//
// The size is checked against the limits, and every strip against the file's length, before any
// memory is taken for the pixels: a file shorter than its strips throws TPictureIncomplete (the reads
// are positioned, the descriptor's offset is left where it was). Damage throws TPictureError with
// libtiff's reason, a picture above the limits TPictureTooLarge; each names the file. libtiff's
// messages go into the reason, never to the terminal.
TDecodedPicture ReadTiff(int fd, std::int64_t fileSize, const QString& fileName,
                         const TPictureLimits& limits);
