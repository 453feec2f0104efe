#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>

// A conversion of a picture's pixels that each pixel undergoes on its own (a colour conversion from the
// picture's profile), which a decoder can do a band of rows at a time on a second thread while it
// decodes the next rows, instead of in a pass over the whole picture once it is decoded. The pixels
// come out the same either way.
//
// The conversion runs over `count` Format_ARGB32 pixels in place, on one thread at a time; it must
// not throw.
using TPixelConversion = std::function<void(QRgb* pixels, qsizetype count)>;

// Chooses the conversion once the file's header is read, from the profile embedded in the picture
// (empty when it has none): an empty function leaves the pixels as decoded. Called at most once per
// picture, on the decoder's thread, and only by decoders that can convert while they decode (the JPEG
// reader, for pictures whose pixels it does not convert to sRGB itself); what it throws ends the
// decoding.
using TPixelConversionChoice = std::function<TPixelConversion(const QByteArray& iccProfile)>;
