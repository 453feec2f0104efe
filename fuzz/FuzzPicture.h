#pragma once

// What every decoder's fuzz target checks of a picture it was given: opaque ARGB32 pixels within the
// limit, an orientation of 1 to 8.

#include "core/pictures/DecodedPicture.h"

#include <cstdint>

inline void CheckDecodedPicture(const TDecodedPicture& picture, std::int64_t maxPixels) {
    const QImage& image = picture.Image;
    if (image.isNull() || image.format() != QImage::Format_ARGB32 ||
        std::int64_t(image.width()) * image.height() > maxPixels || picture.Orientation < 1 ||
        picture.Orientation > 8)
        __builtin_trap();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                __builtin_trap();
    }
}
