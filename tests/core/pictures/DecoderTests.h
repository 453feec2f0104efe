#pragma once

// What the decoders' tests share: files written into a temporary folder, decoded through the public
// entry point, and pictures compared with the samples they were made of.

#include "PictureWriters.h"
#include "core/pictures/PictureLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace DecoderTests {

class DecoderTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    QTemporaryDir m_dir;
};

// How far a picture lies from the samples it was written from (8-bit samples; one channel: grey).
struct TDistance {
    double Mean = 0;
    int Max = 0;
};

inline QRgb ExpectedPixel(const PictureWriters::TSamples& s, int x, int y) {
    using PictureWriters::Level8;
    if (s.Channels < 3) {
        const int v = Level8(s.At(x, y, 0), s.Bits);
        return qRgb(v, v, v);
    }
    return qRgb(Level8(s.At(x, y, 0), s.Bits), Level8(s.At(x, y, 1), s.Bits), Level8(s.At(x, y, 2), s.Bits));
}

inline TDistance DistanceTo(const QImage& image, const PictureWriters::TSamples& s) {
    TDistance d;
    long long sum = 0;
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x) {
            const QRgb got = image.pixel(x, y);
            const QRgb want = ExpectedPixel(s, x, y);
            for (const int diff :
                 {qRed(got) - qRed(want), qGreen(got) - qGreen(want), qBlue(got) - qBlue(want)}) {
                sum += std::abs(diff);
                d.Max = std::max(d.Max, std::abs(diff));
            }
        }
    d.Mean = double(sum) / (3.0 * s.Width * s.Height);
    return d;
}

// Every pixel opaque.
inline bool Opaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

enum class TOutcome { Decoded, Incomplete, TooLarge, Broken };

inline const char* Name(TOutcome outcome) {
    switch (outcome) {
    case TOutcome::Decoded:
        return "decoded";
    case TOutcome::Incomplete:
        return "incomplete";
    case TOutcome::TooLarge:
        return "too large";
    case TOutcome::Broken:
        break;
    }
    return "broken";
}

// What DecodePicture made of a file: the picture, or which error with its message.
struct TResult {
    TOutcome Outcome = TOutcome::Broken;
    TDecodedPicture Picture;
    std::string Message;
};

inline TResult Decode(const QString& path, const TPictureLimits& limits = {}, QSize neededSize = {}) {
    TResult result;
    try {
        result.Picture = DecodePicture(path, limits, neededSize);
        result.Outcome = TOutcome::Decoded;
    } catch (const TPictureIncomplete& e) {
        result = {TOutcome::Incomplete, {}, e.what()};
    } catch (const TPictureTooLarge& e) {
        result = {TOutcome::TooLarge, {}, e.what()};
    } catch (const TPictureError& e) {
        result = {TOutcome::Broken, {}, e.what()};
    }
    return result;
}

} // namespace DecoderTests
