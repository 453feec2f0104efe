#pragma once

// RGB profiles made by Little CMS for the tests, as the bytes of ICC files, and the conversions the
// engine itself makes with them: the references the server's colours are held against.
#include <QByteArray>
#include <QColor>
#include <algorithm>
#include <cstdlib>
#include <lcms2.h>

namespace TestProfiles {

// A matrix-shaper profile of the primaries and white, one gamma for all three channels, with that
// description.
inline QByteArray MadeRgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma,
                                 const char* description) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

inline cmsCIExyY D65() {
    return {0.3127, 0.3290, 1.0};
}

// Adobe RGB (1998): its primaries on D65, gamma 2.2.
inline QByteArray AdobeRgb() {
    return MadeRgbProfile(D65(), {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2,
                          "Adobe RGB (1998)");
}

// ProPhoto RGB's primaries on D50, gamma 1.8.
inline QByteArray ProPhotoRgb() {
    return MadeRgbProfile({0.3457, 0.3585, 1.0},
                          {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}, 1.8,
                          "ProPhoto RGB");
}

// sRGB's primaries on D65 with a plain gamma 1.8 in place of sRGB's curve: a printer-like space.
inline QByteArray PrinterRgb() {
    return MadeRgbProfile(D65(), {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, 1.8,
                          "Printer RGB");
}

// Little CMS's built-in sRGB.
inline QByteArray Srgb() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The colour converted by Little CMS from one profile to the other (empty bytes: built-in sRGB), with
// the intent, no other flags.
inline QColor Converted(const QColor& colour, const QByteArray& from, const QByteArray& to,
                        cmsUInt32Number intent = INTENT_PERCEPTUAL) {
    const auto open = [](const QByteArray& bytes) {
        return bytes.isEmpty() ? cmsCreate_sRGBProfile()
                               : cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    };
    cmsHPROFILE input = open(from);
    cmsHPROFILE output = open(to);
    cmsHTRANSFORM transform =
        input && output ? cmsCreateTransform(input, TYPE_RGB_8, output, TYPE_RGB_8, intent, 0) : nullptr;
    unsigned char in[3] = {static_cast<unsigned char>(colour.red()),
                           static_cast<unsigned char>(colour.green()),
                           static_cast<unsigned char>(colour.blue())};
    unsigned char out[3] = {0, 0, 0};
    if (transform)
        cmsDoTransform(transform, in, out, 1);
    if (transform)
        cmsDeleteTransform(transform);
    if (input)
        cmsCloseProfile(input);
    if (output)
        cmsCloseProfile(output);
    return transform ? QColor(out[0], out[1], out[2]) : QColor();
}

// The largest difference of the channels of two colours.
inline int ColourDistance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace TestProfiles
