#pragma once

#include "core/pictures/DecodedPicture.h"
#include "core/pictures/PictureError.h"
#include "core/pictures/PixelConversion.h"

#include <QImage>
#include <QSize>
#include <QString>

// Reads a picture file, chosen by its content (not its name): BMP, JPEG, PNG and TIFF through our own
// strict readers (BmpReader.h, JpegReader.h, PngReader.h, TiffReader.h), other formats through Qt's
// image readers, whose picture must come back whole (not null, of the size its header gives). Nothing
// larger than the limits is decoded. Throws TPictureIncomplete (the file is shorter than its header
// says: an empty file, a file cut short), TPictureTooLarge and TPictureError, each naming the file and
// giving the reason. A file that is not a regular file (a folder, a FIFO) is never read and is refused.
//
// The picture comes in Format_ARGB32, opaque where the file is our readers' (transparent pixels laid
// onto white). An embedded colour profile is not applied: the pixels are the file's own values, except
// those of CMYK pictures, which are converted to sRGB through their profile (and refused without one).
// The profile comes back beside them: a JPEG's APP2 markers, a PNG's iCCP chunk, a TIFF's profile tag,
// a BMP's BITMAPV5HEADER (BmpProfile.h).

// The pixels with their profile and orientation (not applied). `neededSize`: the smallest size the
// caller needs of the picture as it stands (after its orientation); a JPEG picture is then decoded at
// 1/2, 1/4 or 1/8 of its size when that is still enough (empty: full size, always so for the other
// formats).
TDecodedPicture DecodePicture(const QString& fileName, const TPictureLimits& limits = {},
                              QSize neededSize = {});

// The same from a descriptor the caller opened (and closes); `fileName` names it in messages. Reads are
// positioned: the descriptor's offset is left where it was for BMP, JPEG, PNG and TIFF files.
TDecodedPicture DecodePicture(int fd, const QString& fileName, const TPictureLimits& limits = {},
                              QSize neededSize = {});

// The pixels alone, at full size, as stored (the orientation not applied).
QImage LoadPicture(const QString& fileName, const TPictureLimits& limits = {});

// The same from a descriptor the caller opened (and closes).
QImage LoadPicture(int fd, const QString& fileName, const TPictureLimits& limits = {});

// DecodePicture, then the pixels turned by their orientation (ApplyOrientation), so that they stand as
// the picture was shot; the result's Orientation is 1. `neededSize` is of the picture as it stands. A
// JPEG picture turned by a quarter is decoded straight into its upright layout, mirrors and half turns
// are made in the picture's own memory: only other formats turned by a quarter take a second picture's
// memory for a moment.
//
// `chooseConversion`: a JPEG picture's pixels are converted as the function chooses while they are
// decoded (ReadJpeg), and come back with Converted set; other formats come back as decoded, the
// function never asked.
// Throws as DecodePicture, and TPictureTooLarge when the memory for the turned picture cannot be had.
TDecodedPicture DecodeUpright(int fd, const QString& fileName, const TPictureLimits& limits = {},
                              QSize neededSize = {}, const TPixelConversionChoice& chooseConversion = {});
// The same from the named file.
TDecodedPicture DecodeUpright(const QString& fileName, const TPictureLimits& limits = {},
                              QSize neededSize = {}, const TPixelConversionChoice& chooseConversion = {});
