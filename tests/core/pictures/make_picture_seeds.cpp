// Writes small valid JPEG, PNG and TIFF files of the kinds the decoders take, as seeds for their fuzz
// targets:
//
//   make_picture_seeds FUZZ_CORPUS_FOLDER    (fuzz/corpus: writes into fuzz_jpeg, fuzz_png, fuzz_tiff)
#include "PictureWriters.h"

#include <QDir>
#include <QFile>
#include <cstdio>

using namespace PictureWriters;

namespace {

// Writes one seed as FOLDER/target/name and creates the target subfolder first. It returns false
// if the subfolder cannot be made, the file cannot be opened, or fewer bytes are written than the
// array holds, so main can stop at the first failure.
bool Save(const QDir& folder, const char* target, const char* name, const QByteArray& bytes) {
    if (!folder.mkpath(QString::fromLatin1(target)))
        return false;
    QFile file(folder.filePath(QString::fromLatin1(target) + u'/' + QString::fromLatin1(name)));
    // Truncate keeps an older, longer seed of the same name from leaving stray bytes at the end. A
    // short write counts as a failure, just like a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A profile small enough for a seed: Ghostscript's plain CMYK one, when it is installed.
QByteArray SmallCmykProfile() {
    QFile file(QStringLiteral("/usr/share/color/icc/ghostscript/ps_cmyk.icc"));
    // Gives an empty array when the file is missing or unreadable. The seeds below take whatever
    // this returns as their Icc, empty included.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[]) {
    // Exactly one argument, the corpus folder, is accepted. Anything else prints the usage and
    // exits with 2, which is kept apart from the 1 a failed write gives.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_seeds FUZZ_CORPUS_FOLDER\n");
        return 2;
    }
    // The path is decoded with the local 8-bit encoding, the way the shell handed it over.
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QByteArray srgb = SrgbProfile();
    const QByteArray cmyk = SmallCmykProfile();
    // 16 by 12 with 3 channels, shared by the baseline JPEG, plain PNG and plain TIFF seeds and by
    // several variants of them.
    const TSamples rgb = Gradient(16, 12, 3);
    // One channel of 4 bits, so the index values run 0 to 15 and each lands on one of the 16
    // entries built below. Both the PNG and the TIFF palette seeds use it.
    const TSamples palette = Noise(9, 7, 1, 4, 3);
    std::vector<QRgb> entries;
    // Red rises by 16 per entry (0 to 240), green falls from 255 to 15 and blue runs 0 to 75.
    // Entries 0 to 3 get alpha 0, 60, 120 and 180, the rest are opaque, so the palette seeds carry
    // partly transparent colours.
    for (int i = 0; i < 16; ++i)
        entries.push_back(qRgba(i * 16, 255 - i * 16, i * 5, i < 4 ? 60 * i : 255));
    // Each row pairs a fuzz target's subfolder and a file name with the bytes. Every seed is built
    // in memory before any is written.
    const struct {
        const char* target;
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"fuzz_jpeg", "baseline.jpg", JpegBytes(rgb, {.Quality = 75})},
        {"fuzz_jpeg", "progressive-exif.jpg",
         JpegBytes(rgb, {.Progressive = true, .Quality = 75, .Orientation = 6})},
        {"fuzz_jpeg", "grey-mm-exif.jpg",
         JpegBytes(Gradient(8, 8, 1), {.Quality = 75, .Orientation = 3, .BigEndianExif = true})},
        {"fuzz_jpeg", "profile-pieces.jpg",
         JpegBytes(rgb, {.Quality = 75, .Icc = srgb, .IccPieceBytes = 400})},
        {"fuzz_jpeg", "cmyk.jpg", JpegBytes(Gradient(8, 8, 4), {.Quality = 75, .Icc = cmyk})},
        {"fuzz_jpeg", "ycck-progressive.jpg",
         JpegBytes(Gradient(8, 8, 4), {.Progressive = true, .Ycck = true, .Quality = 75, .Icc = cmyk})},
        {"fuzz_png", "rgb8.png", PngBytes(rgb, {.Kind = TPngKind::Rgb})},
        {"fuzz_png", "rgba16-interlaced.png",
         PngBytes(Noise(7, 5, 4, 16, 1), {.Kind = TPngKind::Rgba, .Interlaced = true})},
        {"fuzz_png", "grey2.png", PngBytes(Noise(9, 4, 1, 2, 2), {.Kind = TPngKind::Grey})},
        {"fuzz_png", "grey-alpha8.png", PngBytes(Noise(5, 5, 2, 8, 4), {.Kind = TPngKind::GreyAlpha})},
        {"fuzz_png", "palette4-transparent.png",
         PngBytes(palette, {.Kind = TPngKind::Palette, .Interlaced = true, .Palette = entries})},
        {"fuzz_png", "rgb8-profile.png",
         PngBytes(Noise(4, 4, 3, 8, 5), {.Kind = TPngKind::Rgb, .Icc = srgb})},
        {"fuzz_tiff", "rgb8.tif", TiffBytes(rgb, {.Kind = TTiffKind::Rgb})},
        {"fuzz_tiff", "rgb16-lzw-predictor-mm.tif",
         TiffBytes(Noise(6, 5, 3, 16, 6), {.Kind = TTiffKind::Rgb,
                                           .Compression = TTiffCompression::Lzw,
                                           .Predictor = true,
                                           .BigEndian = true})},
        {"fuzz_tiff", "grey4-packbits.tif",
         TiffBytes(Noise(9, 4, 1, 4, 7),
                   {.Kind = TTiffKind::Grey, .Compression = TTiffCompression::PackBits})},
        {"fuzz_tiff", "palette-deflate.tif",
         TiffBytes(
             palette,
             {.Kind = TTiffKind::Palette, .Compression = TTiffCompression::Deflate, .Palette = entries})},
        {"fuzz_tiff", "rgba8-orientation.tif",
         TiffBytes(Noise(5, 4, 4, 8, 8),
                   {.Kind = TTiffKind::Rgb, .Alpha = TTiffAlpha::Straight, .Orientation = 8})},
        {"fuzz_tiff", "cmyk8-profile.tif",
         TiffBytes(Noise(4, 4, 4, 8, 9),
                   {.Kind = TTiffKind::Cmyk, .Compression = TTiffCompression::Lzw, .Icc = cmyk})},
        {"fuzz_tiff", "ycbcr-jpeg.tif", TiffBytes(rgb, {.Kind = TTiffKind::YCbCrJpeg})},
    };
    // The first failed write ends the run with exit 1; seeds written before it stay on disk.
    for (const auto& seed : seeds)
        if (!Save(folder, seed.target, seed.name, seed.bytes)) {
            std::fprintf(stderr, "cannot write %s/%s\n", seed.target, seed.name);
            return 1;
        }
    return 0;
}
