#pragma once

#include <QByteArray>
#include <QImage>

// A picture as a decoder hands it over: the pixels as stored in the file (not yet turned by their
// orientation), the colour profile that describes them and how the picture was shot.
struct TDecodedPicture {
    // Format_ARGB32, opaque (transparent pixels laid onto white).
    QImage Image;
    // The profile embedded in the file, byte for byte; empty when there is none, or when the decoder
    // converted the pixels to sRGB itself (CMYK pictures).
    QByteArray IccProfile;
    // The EXIF orientation, 1 to 8 (1: the pixels stand as stored); ApplyOrientation turns them.
    int Orientation = 1;
    // Whether the decoder converted the pixels with the conversion its caller chose for them while it
    // decoded (PixelConversion.h); IccProfile still names the colours they were decoded in.
    bool Converted = false;
};
