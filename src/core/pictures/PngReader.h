#pragma once

#include "core/pictures/DecodedPicture.h"
#include "core/pictures/PictureError.h"

#include <QString>

// Our reader of PNG files, through libpng: every colour type and depth (greyscale of 1 to 16 bits,
// palette, RGB, with or without alpha or a transparent colour), interlaced or not. 16-bit samples are
// rounded to 8 bits; transparent pixels are laid onto white. The profile of an iCCP chunk comes back
// with the picture, not applied; gamma and chromaticity chunks are not applied either.
//
// The size in the header is checked against the limits before any memory is taken for the pixels.
// The file must be whole, up to its IEND chunk: one that ends before throws TPictureIncomplete (the
// reads are positioned, the descriptor's offset is left where it was). Damage (a wrong checksum of a
// critical chunk, broken compressed data, missing image data) throws TPictureError with libpng's
// reason, a picture above the limits TPictureTooLarge; each names the file.
TDecodedPicture ReadPng(int fd, const QString& fileName, const TPictureLimits& limits);
