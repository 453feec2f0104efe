#pragma once

#include "core/pictures/DecodedPicture.h"
#include "core/pictures/PictureError.h"
#include "core/pictures/PixelConversion.h"

#include <QSize>
#include <QString>
#include <cstdint>

// Our reader of JPEG files, through libjpeg: baseline, progressive and arithmetic-coded pictures;
// greyscale, YCbCr and RGB; CMYK and YCCK (Adobe's inverted CMYK too) converted to sRGB through the
// embedded profile, and refused without one. The profile comes from the APP2 ICC_PROFILE markers (in
// as many pieces as it was split into), the orientation from the Exif block of an APP1 marker.
//
// `neededSize` is the smallest size the caller needs of the picture as it stands (after its
// orientation); the decoder then takes 1/2, 1/4 or 1/8 of the stored size when the smaller picture is
// still at least that large both ways (libjpeg's DCT scaling: much faster, and a fraction of the
// memory). An empty size (either side 0) decodes the picture at full size.
//
// The size in the header is checked against the limits before any memory is taken for the pixels, and
// libjpeg's own working memory is held to a few bytes per allowed pixel. The file must be whole: one
// that ends before the picture does throws TPictureIncomplete (the reads are positioned, the
// descriptor's offset is left where it was). Damaged data (a broken marker, lost entropy-coded data)
// throws TPictureError with libjpeg's reason, a picture above the limits TPictureTooLarge; each names
// the file.
//
// With `upright`, a picture its orientation turns by a quarter (5 to 8) is decoded straight into the
// upright layout, a band of rows at a time, and comes back with Orientation 1: the turn takes no second
// picture's memory. Other orientations come back as stored.
//
// `chooseConversion`, when given, is asked once the header is read for a conversion of the pixels (by
// the embedded profile; not for CMYK and YCCK pictures, which come back as sRGB); the decoder hands
// each band of decoded rows to a second thread that converts it (and places it turned) while it
// decodes the next one. The picture comes back with Converted set when a conversion was chosen.
TDecodedPicture ReadJpeg(int fd, const QString& fileName, const TPictureLimits& limits, QSize neededSize = {},
                         bool upright = false, const TPixelConversionChoice& chooseConversion = {});
