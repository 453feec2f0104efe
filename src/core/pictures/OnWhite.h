#pragma once

#include <QColor>

// A pixel with straight (not premultiplied) alpha laid onto white paper: opaque.
inline QRgb OnWhite(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
    const auto blend = [alpha](unsigned c) { return int((c * alpha + 255 * (255 - alpha) + 127) / 255); };
    return qRgb(blend(red), blend(green), blend(blue));
}

// The same for premultiplied alpha (the colour already scaled by it).
inline QRgb PremultipliedOnWhite(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
    const auto blend = [alpha](unsigned c) {
        const unsigned v = c + 255 - alpha;
        return int(v > 255 ? 255 : v);
    };
    return qRgb(blend(red), blend(green), blend(blue));
}
