/*
 * Loads the colour dialog's sample through DecodeUpright, examines its embedded profile, converts
 * a copy to sRGB when the profile is usable and not sRGB, and lays both the original and the copy
 * over white as BGR888.
 */
#include "core/colour/SamplePicture.h"

#include "core/pictures/PictureLoader.h"

#include <QFileInfo>
#include <exception>

namespace {

// Lays a Format_ARGB32 picture over white into Format_BGR888.
QImage OverWhite(const QImage& argb) {
    // Null when the image cannot be allocated; the caller checks for that.
    QImage result(argb.size(), QImage::Format_BGR888);
    if (result.isNull())
        return result;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* d = result.scanLine(y);
        for (int x = 0; x < argb.width(); ++x, d += 3) {
            const int a = qAlpha(s[x]);
            const auto blend = [a](int c) {
                // Blends toward white with rounding: a = 128 on black gives (0 + 255 × 127 + 127)
                // / 255 = 127.
                return static_cast<uchar>((c * a + 255 * (255 - a) + 127) / 255);
            };
            // BGR888 stores blue, green, red in that byte order.
            d[0] = blend(qBlue(s[x]));
            d[1] = blend(qGreen(s[x]));
            d[2] = blend(qRed(s[x]));
        }
    }
    return result;
}

} // namespace

TSamplePicture LoadSamplePicture(const QString& fileName) {
    TSamplePicture sample;
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return sample;
    TDecodedPicture decoded;
    try {
        decoded = DecodeUpright(fileName);
    } catch (const std::exception&) {
        return sample;
    }
    sample.Profile = decoded.IccProfile;
    sample.Examined = ExamineEmbeddedProfile(sample.Profile);
    QImage shown = decoded.Image;
    if (sample.Examined.Usable && !sample.Examined.Srgb) {
        try {
            // A throwaway cache with one thread, since only this one conversion is needed.
            TPictureProfiles profiles;
            if (const auto conversion = profiles.ToSrgb(sample.Profile, 1))
                conversion->Apply(shown);
        } catch (const std::exception&) {
            shown = decoded.Image; // shown with its own values
        }
    }
    // Pixels comes from the unconverted image; only Shown carries the sRGB conversion.
    sample.Pixels = OverWhite(decoded.Image);
    sample.Shown = OverWhite(shown);
    if (sample.Pixels.isNull() || sample.Shown.isNull())
        return {};
    return sample;
}

bool LoadPictureToBitmap(const QString& fileName, QImage& bitmap) {
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    bitmap = LoadSamplePicture(fileName).Shown;
    return !bitmap.isNull();
}
