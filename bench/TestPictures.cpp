/*
 * Writes the benchmarks' test pictures from one generated pattern. TPhotoPattern makes R, G, B
 * rows one call at a time, and each writer stores them as a bottom-up BGR BMP, a JPEG with
 * optional Exif orientation and ICC profile (stored turned for orientation 6), or a 16-bit TIFF.
 * The noise comes from a fixed-seed generator drawn in call order, so the same size and the same
 * order of Row calls always give the same bytes. The BMP asks for its rows bottom first, so its
 * noise lands on different rows than in the JPEG and TIFF.
 */
#include "TestPictures.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h> // after <cstdio>
#include <memory>
#include <random>
#include <tiffio.h>
#include <vector>

namespace {

// The pattern row by row: a sky-like vertical gradient, a few soft coloured discs, a fine diagonal
// texture and sensor-like noise (drawn from one generator in the order the rows are asked for).
class TPhotoPattern {
public:
    // The fixed seed makes every pattern of one size start from the same noise sequence; the noise
    // is uniform over -6 to 6, both ends included.
    TPhotoPattern(int width, int height)
        : m_width(width), m_height(height), m_random(12345), m_noise(-6, 6) {}

    // Row y (0 at the bottom of the picture as a BMP stores it, at the top otherwise: the pattern has
    // no up) as R, G, B bytes.
    void Row(int y, unsigned char* rgb) {
        // X and Y are the centre as fractions of width and height, R the radius as a fraction of
        // the height, and Cr, Cg, Cb the colour blended in near the centre.
        struct Disc {
            double X, Y, R, Cr, Cg, Cb;
        };
        static const Disc discs[] = {{0.3, 0.6, 0.25, 220, 120, 60},
                                     {0.7, 0.35, 0.18, 60, 150, 70},
                                     {0.55, 0.75, 0.12, 240, 220, 200},
                                     {0.15, 0.2, 0.1, 30, 60, 160}};
        // v runs from 0 up to just below 1 over the rows.
        const double v = double(y) / m_height;
        for (int x = 0; x < m_width; ++x) {
            const double u = double(x) / m_width;
            // The gradient runs from (90, 130, 200) at v = 0 towards (210, 220, 140) as v nears 1.
            double r = 90 + 120 * v, g = 130 + 90 * v, b = 200 - 60 * v;
            for (const Disc& d : discs) {
                // dx is rescaled into units of the height, so each disc stays round whatever the
                // picture's aspect.
                const double dx = (u - d.X) * m_width / m_height, dy = v - d.Y;
                // t is 1 at the disc's centre and falls to 0 at its radius and beyond; the
                // smoothstep below turns it into a blend weight, e.g. t = 0.5 gives 0.5 and t =
                // 0.25 gives 0.15625.
                const double t = std::clamp(1.0 - std::sqrt(dx * dx + dy * dy) / d.R, 0.0, 1.0);
                const double a = t * t * (3 - 2 * t);
                // Discs later in the table blend over earlier ones.
                r += (d.Cr - r) * a;
                g += (d.Cg - g) * a;
                b += (d.Cb - b) * a;
            }
            // The texture adds at most 12 either way.
            const double texture = 12 * std::sin((x + 2 * y) * 0.21) * std::sin(y * 0.05 + u * 7);
            // One draw per pixel, added to all three channels, so the noise shifts brightness
            // rather than hue.
            const int n = m_noise(m_random);
            rgb[3 * x] = static_cast<unsigned char>(std::clamp(int(r + texture) + n, 0, 255));
            rgb[3 * x + 1] = static_cast<unsigned char>(std::clamp(int(g + texture) + n, 0, 255));
            rgb[3 * x + 2] = static_cast<unsigned char>(std::clamp(int(b + texture) + n, 0, 255));
        }
    }

private:
    int m_width, m_height;
    std::mt19937 m_random;
    std::uniform_int_distribution<int> m_noise;
};

// An empty path and an unreadable file both give an empty array; the writers treat empty bytes for
// a non-empty path as failure.
QByteArray ReadProfile(const QString& path) {
    if (path.isEmpty())
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Exif: a little-endian TIFF structure with one directory holding the orientation.
QByteArray ExifBlock(int orientation) {
    const unsigned char block[] = {'E', 'x',  'i',  'f', 0,
                                   0,   'I',  'I',  42,  0,
                                   8,   0,    0,    0,   1,
                                   0,   0x12, 0x01, 3,   0,
                                   1,   0,    0,    0,   static_cast<unsigned char>(orientation),
                                   0,   0,    0,    0,   0,
                                   0,   0};
    return QByteArray(reinterpret_cast<const char*>(block), sizeof block);
}

// The upright pattern, whole, as R, G, B rows top to bottom.
std::vector<unsigned char> UprightPattern(int width, int height) {
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    TPhotoPattern pattern(width, height);
    for (int y = 0; y < height; ++y)
        pattern.Row(y, pixels.data() + size_t(y) * size_t(width) * 3);
    return pixels;
}

} // namespace

bool WriteTestPicture(const QString& path, int width, int height) {
    // Each BMP row is padded up to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    unsigned char header[54] = {};
    // Writes v little-endian into the 54-byte header.
    auto put32 = [&header](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    // File size is header plus padded rows: 1800 x 1200 gives 54 + 5400 x 1200 = 6480054. A
    // positive height makes the rows bottom-up.
    put32(2, std::uint32_t(54 + std::int64_t(rowBytes) * height));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    header[26] = 1;
    header[28] = 24;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    TPhotoPattern pattern(width, height);
    std::vector<unsigned char> rgb(size_t(width) * 3);
    // The padding bytes past 3 x width are never written and stay zero.
    std::vector<unsigned char> row(size_t(rowBytes), 0);
    for (int fy = 0; fy < height; ++fy) {
        pattern.Row(height - 1 - fy, rgb.data()); // bottom-up
        for (int x = 0; x < width; ++x) {
            // BMP stores each pixel as B, G, R, so red and blue swap.
            row[size_t(3 * x)] = rgb[size_t(3 * x + 2)];
            row[size_t(3 * x + 1)] = rgb[size_t(3 * x + 1)];
            row[size_t(3 * x + 2)] = rgb[size_t(3 * x)];
        }
        // A short write returns false; QFile closes the file when it goes out of scope.
        if (out.write(reinterpret_cast<const char*>(row.data()), rowBytes) != rowBytes)
            return false;
    }
    return true;
}

bool WriteTestJpeg(const QString& path, int width, int height, int quality, const QString& profile,
                   int orientation) {
    const QByteArray icc = ReadProfile(profile);
    // Fails before any file is created when the profile cannot be read.
    if (!profile.isEmpty() && icc.isEmpty())
        return false;
    const std::vector<unsigned char> upright = UprightPattern(width, height);
    // Stored as the camera holds it: only the quarter turn the benchmarks use (6: the stored first row
    // stands on the right, its first column at the top).
    const bool turned = orientation == 6;
    // Upright 4000 x 6000 with orientation 6 is stored as 6000 x 4000.
    const int storedWidth = turned ? height : width;
    const int storedHeight = turned ? width : height;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file == nullptr)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg's standard error manager ends the process on a fatal error instead of returning
    // here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(storedWidth);
    info.image_height = JDIMENSION(storedHeight);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it has to follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes markers only after jpeg_start_compress and before the first scanline.
    if (orientation != 0) {
        const QByteArray exif = ExifBlock(orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                          unsigned(exif.size()));
    }
    // jpeg_write_icc_profile splits a large profile over as many APP2 markers as it needs.
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    std::vector<unsigned char> row(size_t(storedWidth) * 3);
    // Turned, stored row 0 is the upright picture's last column read top to bottom: with width
    // 4000 it takes column 3999.
    for (int sy = 0; sy < storedHeight; ++sy) {
        const unsigned char* source = upright.data();
        if (!turned) {
            source += size_t(sy) * size_t(width) * 3;
        } else {
            // Stored (sx, sy) stands at upright (width - 1 - sy, sx).
            for (int sx = 0; sx < storedWidth; ++sx) {
                const unsigned char* p =
                    upright.data() + (size_t(sx) * size_t(width) + size_t(width - 1 - sy)) * 3;
                std::copy(p, p + 3, row.data() + size_t(sx) * 3);
            }
            source = row.data();
        }
        JSAMPROW rows[1] = {const_cast<unsigned char*>(source)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Flushes the remaining data before the struct is freed and the file closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

bool WriteTestTiff16(const QString& path, int width, int height, const QString& profile) {
    const QByteArray icc = ReadProfile(profile);
    if (!profile.isEmpty() && icc.isEmpty())
        return false;
    // Silences libtiff's warnings; errors still go through its error handler.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    if (!icc.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.constData());
    TPhotoPattern pattern(width, height);
    std::vector<unsigned char> rgb(size_t(width) * 3);
    std::vector<std::uint16_t> row(size_t(width) * 3);
    bool written = true;
    // Stops at the first row libtiff refuses; the file is still closed.
    for (int y = 0; y < height && written; ++y) {
        pattern.Row(y, rgb.data());
        // The 8-bit pattern spread over 16 bits with a little of its own noise below the top byte.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint16_t(rgb[i] * 257 + (i * 7919 + size_t(y) * 104729) % 97);
        // TIFFWriteScanline answers 1 on success; the sample argument only matters for separate
        // planes.
        written = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return written;
}
