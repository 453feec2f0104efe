#pragma once

// JPEG, PNG and TIFF files for the decoders' tests, written with libjpeg, libpng and libtiff
// themselves, in the kinds Qt's writers cannot make (CMYK, 16 bits, interlacing, palettes with
// transparency, an Exif orientation, an embedded profile in pieces), each from samples the test knows.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <climits>
#include <cstdint>
#include <vector>

namespace PictureWriters {

// The samples of a picture, rows top to bottom, each pixel's channels together; values of `Bits` bits.
struct TSamples {
    int Width = 0;
    int Height = 0;
    int Channels = 3;
    int Bits = 8;
    std::vector<std::uint16_t> Values;

    std::uint16_t At(int x, int y, int c) const {
        return Values[(size_t(y) * size_t(Width) + size_t(x)) * size_t(Channels) + size_t(c)];
    }
    std::uint16_t& At(int x, int y, int c) {
        return Values[(size_t(y) * size_t(Width) + size_t(x)) * size_t(Channels) + size_t(c)];
    }
};

// Random samples. 16-bit ones are an 8-bit level times 257 give or take up to 100, so that they round
// to that level.
TSamples Noise(int width, int height, int channels, int bits, unsigned seed);
// Smooth colours (for lossy JPEG files): red across, green down, blue along the diagonal.
TSamples Gradient(int width, int height, int channels);
// A sample as an 8-bit level: spread over 0 .. 255 (fewer bits), rounded (16 bits).
int Level8(std::uint16_t value, int bits);

struct TJpegOptions {
    bool Progressive = false;
    bool Ycck = false; // 4 channels: YCCK rather than plain CMYK
    int Quality = 95;
    QByteArray Icc{};
    int IccPieceBytes = 65519; // the most one APP2 marker holds
    int Orientation = 0;       // 0: no Exif block
    bool BigEndianExif = false;
};
// 1 channel: greyscale, 3: RGB (written as YCbCr), 4: CMYK as Adobe writes it (the inks inverted,
// with its APP14 marker), values 0 = no ink.
QByteArray JpegBytes(const TSamples& samples, const TJpegOptions& options = {});

enum class TPngKind { Grey, GreyAlpha, Rgb, Rgba, Palette };
struct TPngOptions {
    TPngKind Kind = TPngKind::Rgb;
    bool Interlaced = false;
    QByteArray Icc{};
    std::vector<QRgb> Palette{}; // Palette: the entries; those not opaque go into a tRNS chunk
};
QByteArray PngBytes(const TSamples& samples, const TPngOptions& options);

enum class TTiffKind { Grey, WhiteIsZero, Rgb, Palette, Cmyk, YCbCrJpeg };
enum class TTiffCompression { None, Lzw, Deflate, PackBits };
enum class TTiffAlpha { None, Straight, Premultiplied };
struct TTiffOptions {
    TTiffKind Kind = TTiffKind::Rgb;
    TTiffCompression Compression = TTiffCompression::None;
    bool Predictor = false; // horizontal differencing (LZW and deflate)
    bool BigEndian = false;
    TTiffAlpha Alpha = TTiffAlpha::None; // the channel after the colours
    QByteArray Icc{};
    int Orientation = 0; // 0: no tag
    std::vector<QRgb> Palette{};
    int RowsPerStrip = 0; // 0: libtiff's choice
};
QByteArray TiffBytes(const TSamples& samples, const TTiffOptions& options);

// An uncompressed 8-bit TIFF written byte by byte: header, one directory, then the pixels in one
// strip of `dataBytes` bytes, of which the first `presentBytes` are in the file. For hostile sizes.
QByteArray HandMadeTiff(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t dataBytes,
                        std::uint32_t presentBytes = UINT32_MAX);

// The size in a JPEG file's frame header set to another (the data stays that of the old size).
void SetJpegSize(QByteArray& jpeg, int width, int height);
// The size in a PNG file's IHDR chunk set to another, its checksum made right again.
void SetPngSize(QByteArray& png, std::uint32_t width, std::uint32_t height);

// Little CMS's sRGB profile, as bytes.
QByteArray SrgbProfile();
// A CMYK printer profile installed on this machine (Ghostscript's, which scripts/deps.sh installs), or
// empty when there is none.
QByteArray CmykProfile();

} // namespace PictureWriters
