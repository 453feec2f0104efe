#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <memory>

// CMYK pixels converted to sRGB through the profile embedded in their file (Little CMS, perceptual
// intent). A CMYK picture without a profile is refused: its colours cannot be known.

enum class TCmykSamples {
    Bytes,         // 0 = no ink (TIFF)
    InvertedBytes, // 255 = no ink (Adobe's CMYK and YCCK JPEG files)
    Words,         // 16 bits each, in the machine's byte order; 0 = no ink (TIFF)
};

class TCmykConversion {
public:
    // Samples of `width` pixels, each the four inks followed by `extraSamples` samples that are skipped.
    // Throws TPictureError naming the file when the profile is missing, does not open, is not a CMYK
    // profile, or no transform to sRGB can be made of it.
    TCmykConversion(const QByteArray& profile, TCmykSamples samples, int extraSamples, int width,
                    const QString& fileName);
    ~TCmykConversion();
    TCmykConversion(const TCmykConversion&) = delete;
    TCmykConversion& operator=(const TCmykConversion&) = delete;

    // One row of `width` pixels into opaque ARGB32.
    void Convert(const void* samples, QRgb* pixels) const;

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};
