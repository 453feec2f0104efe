/*
 * Makes picture files for the decoder tests from known samples: Noise and Gradient fill a
 * TSamples, and JpegBytes, PngBytes and TiffBytes hand it row by row to libjpeg, libpng and
 * libtiff. JPEG and PNG bytes are gathered in memory, while libtiff writes to a path, so TIFF goes
 * through a temporary file that is read back. PackedRow turns samples into file bytes for PNG and
 * TIFF. HandMadeTiff, SetJpegSize and SetPngSize write or patch header bytes directly to give
 * sizes the data does not match. A library failure ends the process instead of returning.
 */
#include "PictureWriters.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <random>
#include <tiffio.h>
#include <zlib.h>

namespace PictureWriters {

namespace {

// A writer that fails is a fault of the test: say why and stop.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "picture writer: %s\n", what);
    std::abort();
}

// Writes the low 16 bits of v high byte first at `at` and `at + 1`, as JPEG headers hold them; 600
// becomes 0x02 0x58. Both positions must already exist.
void PutBig16(QByteArray& b, qsizetype at, unsigned v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

// Exif: a TIFF structure with one directory holding the orientation.
QByteArray ExifBlock(int orientation, bool bigEndian) {
    // The length is given because the prefix holds two zero bytes, where a plain C string would
    // end.
    QByteArray b("Exif\0\0", 6);
    const auto u16 = [&](unsigned v) {
        if (bigEndian)
            b.append(char(v >> 8)).append(char(v));
        else
            b.append(char(v)).append(char(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    };
    // The byte-order mark, 42, and the directory offset 8, counted from the mark, so the directory
    // follows these eight bytes at once.
    b.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    // One 12-byte entry: tag, type, count, then a 4-byte value field in which the SHORT sits first
    // and two zero bytes fill the rest; orientation 6, big-endian, gives 00 06 00 00.
    u16(1);   // entries
    u16(274); // orientation
    u16(3);   // SHORT
    u32(1);
    u16(unsigned(orientation));
    u16(0);
    u32(0); // no next directory
    return b;
}

// Samples of one row packed as a file holds them: several to a byte (fewer than 8 bits, the first in
// the high bits), one byte, or two in the given order.
std::vector<unsigned char> PackedRow(const TSamples& s, int y, bool bigEndian16) {
    const size_t count = size_t(s.Width) * size_t(s.Channels);
    const std::uint16_t* v = s.Values.data() + size_t(y) * count;
    // Rounded up to whole bytes, unused low bits zero: width 5 of one 2-bit channel is 10 bits, so
    // (10 + 7) / 8 = 2 bytes.
    std::vector<unsigned char> row((count * size_t(s.Bits) + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i) {
        if (s.Bits == 16) {
            row[2 * i + (bigEndian16 ? 0 : 1)] = static_cast<unsigned char>(v[i] >> 8);
            row[2 * i + (bigEndian16 ? 1 : 0)] = static_cast<unsigned char>(v[i]);
        } else if (s.Bits == 8) {
            row[i] = static_cast<unsigned char>(v[i]);
        } else {
            const size_t bit = i * size_t(s.Bits);
            // Below 8 bits each sample is shifted so the first lands in the high bits: with 2
            // bits, sample 1 starts at bit 2 and shifts by 8 - 2 - 2 = 4. Values must fit in Bits
            // bits, or they overlap the next sample.
            row[bit / 8] |= static_cast<unsigned char>(v[i] << (8 - s.Bits - int(bit % 8)));
        }
    }
    return row;
}

} // namespace

TSamples Noise(int width, int height, int channels, int bits, unsigned seed) {
    // A fixed seed gives the same samples on every run.
    std::mt19937 random(seed);
    TSamples s{width, height, channels, bits, {}};
    s.Values.resize(size_t(width) * size_t(height) * size_t(channels));
    for (std::uint16_t& v : s.Values) {
        if (bits == 16) {
            // Level 0 .. 255 and offset -100 .. 100: level 3 with offset -100 is 671, and 671 /
            // 257 = 2.61 rounds back to 3, as any offset under 128.5 does. The clamp keeps levels
            // 0 and 255 inside 0 .. 65535.
            const int level = int(random() % 256);
            const int off = int(random() % 201) - 100;
            v = std::uint16_t(std::clamp(level * 257 + off, 0, 65535));
        } else {
            v = std::uint16_t(random() % (1u << bits));
        }
    }
    return s;
}

TSamples Gradient(int width, int height, int channels) {
    TSamples s{width, height, channels, 8, {}};
    s.Values.resize(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // max(1, ...) keeps a width or height of 1 from dividing by zero; width 5 puts x =
                // 2 at 510 / 4 = 127.
                const int across = x * 255 / std::max(1, width - 1);
                const int down = y * 255 / std::max(1, height - 1);
                const int levels[4] = {across, down, (across + down) / 2, 255 - across};
                s.At(x, y, c) = std::uint16_t(levels[c % 4]);
            }
    return s;
}

int Level8(std::uint16_t value, int bits) {
    if (bits == 16)
        return int(std::lround(value / 257.0));
    // Fewer bits are spread over 0 .. 255 with truncation: 4-bit 15 gives 255, 4-bit 7 gives 1785
    // / 15 = 119.
    return int(value) * 255 / ((1 << bits) - 1);
}

QByteArray JpegBytes(const TSamples& s, const TJpegOptions& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors); // a failure ends the test program with libjpeg's message
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and sets size when compression finishes; the bytes are copied
    // out before it is freed below.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(s.Width);
    c.image_height = JDIMENSION(s.Height);
    c.input_components = s.Channels;
    c.in_color_space = s.Channels == 1 ? JCS_GRAYSCALE : s.Channels == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so it must follow it; the 4-channel colour space is
    // changed only afterwards, to CMYK or YCCK.
    jpeg_set_defaults(&c);
    if (s.Channels == 4)
        jpeg_set_colorspace(&c, o.Ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, o.Quality, TRUE);
    if (o.Progressive)
        jpeg_simple_progression(&c);
    // Markers can be written only between jpeg_start_compress and the first scanline, so Exif and
    // ICC go here.
    jpeg_start_compress(&c, TRUE);
    if (o.Orientation != 0) {
        const QByteArray exif = ExifBlock(o.Orientation, o.BigEndianExif);
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                          unsigned(exif.size()));
    }
    if (!o.Icc.isEmpty()) {
        // Pieces rounded up: 150000 bytes at 65519 each make 3, the last 18962. The 14-byte header
        // plus 65519 is 65533, the largest marker payload.
        const int pieces = int((o.Icc.size() + o.IccPieceBytes - 1) / o.IccPieceBytes);
        for (int i = 0; i < pieces; ++i) {
            QByteArray marker("ICC_PROFILE\0", 12);
            marker.append(char(i + 1)).append(char(pieces));
            marker.append(o.Icc.mid(qsizetype(i) * o.IccPieceBytes, o.IccPieceBytes));
            jpeg_write_marker(&c, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(marker.constData()),
                              unsigned(marker.size()));
        }
    }
    std::vector<JSAMPLE> row(size_t(s.Width) * size_t(s.Channels));
    for (int y = 0; y < s.Height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) {
            const std::uint16_t v = s.Values[size_t(y) * row.size() + i];
            // Samples are taken as 8-bit here; with 4 channels, 0 (no ink) is written as 255.
            row[i] = JSAMPLE(s.Channels == 4 ? 255 - v : v); // Adobe's inverted inks
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return bytes;
}

QByteArray PngBytes(const TSamples& s, const TPngOptions& o) {
    QByteArray out;
    // Errors go to Fail, which never returns, so libpng needs no longjmp recovery; warnings are
    // dropped.
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp, png_const_charp message) { Fail(message); },
        [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr)
        Fail("libpng cannot start");
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<QByteArray*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), qsizetype(length));
        },
        [](png_structp) {});
    int type = PNG_COLOR_TYPE_RGB;
    switch (o.Kind) {
    case TPngKind::Grey:
        type = PNG_COLOR_TYPE_GRAY;
        break;
    case TPngKind::GreyAlpha:
        type = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case TPngKind::Rgb:
        break;
    case TPngKind::Rgba:
        type = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case TPngKind::Palette:
        type = PNG_COLOR_TYPE_PALETTE;
        break;
    }
    // s.Bits becomes the PNG bit depth and must be one libpng allows for the chosen type, such as
    // 1, 2, 4 or 8 for a palette.
    png_set_IHDR(png, info, png_uint_32(s.Width), png_uint_32(s.Height), s.Bits, type,
                 o.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (o.Kind == TPngKind::Palette) {
        std::vector<png_color> entries;
        std::vector<png_byte> alphas;
        for (const QRgb p : o.Palette) {
            entries.push_back({png_byte(qRed(p)), png_byte(qGreen(p)), png_byte(qBlue(p))});
            alphas.push_back(png_byte(qAlpha(p)));
        }
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
        // tRNS is written only if some entry is not opaque; its alphas follow the palette order.
        if (std::any_of(alphas.begin(), alphas.end(), [](png_byte a) { return a != 255; }))
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    if (!o.Icc.isEmpty())
        png_set_iCCP(png, info, "embedded", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(o.Icc.constData()), png_uint_32(o.Icc.size()));
    png_write_info(png, info);
    // 7 passes with Adam7, 1 without; each pass is given all full rows and libpng keeps the pixels
    // that pass needs.
    const int passes = png_set_interlace_handling(png);
    std::vector<std::vector<unsigned char>> rows;
    for (int y = 0; y < s.Height; ++y)
        rows.push_back(PackedRow(s, y, true));
    for (int pass = 0; pass < passes; ++pass)
        for (auto& row : rows)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray TiffBytes(const TSamples& s, const TTiffOptions& o) {
    // The folder and the file in it are removed when `folder` goes out of scope, after the bytes
    // are read back.
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("p.tif")));
    TIFF* tiff = TIFFOpen(path.constData(), o.BigEndian ? "wb" : "wl");
    if (tiff == nullptr)
        Fail("libtiff cannot open its file");
    // Any tag libtiff rejects stops the test at once rather than giving a file without it.
    const auto set = [&](bool done) {
        if (!done)
            Fail("libtiff refuses a tag");
    };
    set(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(s.Width)));
    set(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(s.Height)));
    set(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(s.Bits)));
    set(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(s.Channels)));
    set(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG));
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    switch (o.Kind) {
    case TTiffKind::Grey:
        photometric = PHOTOMETRIC_MINISBLACK;
        break;
    case TTiffKind::WhiteIsZero:
        photometric = PHOTOMETRIC_MINISWHITE;
        break;
    case TTiffKind::Rgb:
        break;
    case TTiffKind::Palette:
        photometric = PHOTOMETRIC_PALETTE;
        break;
    case TTiffKind::Cmyk:
        photometric = PHOTOMETRIC_SEPARATED;
        break;
    case TTiffKind::YCbCrJpeg:
        photometric = PHOTOMETRIC_YCBCR;
        break;
    }
    set(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric));
    if (o.Kind == TTiffKind::YCbCrJpeg) {
        set(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG));
        set(TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95));
        set(TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)); // libjpeg makes the YCbCr
    } else {
        // Indexed by the enum's position (None, Lzw, Deflate, PackBits), so the two lists must
        // stay in the same order.
        const std::uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                              COMPRESSION_PACKBITS};
        set(TIFFSetField(tiff, TIFFTAG_COMPRESSION, compressions[int(o.Compression)]));
        if (o.Predictor)
            set(TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL));
    }
    if (o.Alpha != TTiffAlpha::None) {
        const std::uint16_t kind =
            o.Alpha == TTiffAlpha::Straight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
        set(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind));
    }
    if (!o.Icc.isEmpty())
        set(TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(o.Icc.size()), o.Icc.constData()));
    if (o.Orientation != 0)
        set(TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(o.Orientation)));
    // TIFF colour maps have 2^Bits entries of 16 bits; 8-bit levels are widened by 257, so 255
    // becomes 65535, and entries past the palette stay 0.
    std::vector<std::uint16_t> red(size_t(1) << s.Bits), green(red.size()), blue(red.size());
    if (o.Kind == TTiffKind::Palette) {
        for (size_t i = 0; i < o.Palette.size() && i < red.size(); ++i) {
            red[i] = std::uint16_t(qRed(o.Palette[i]) * 257);
            green[i] = std::uint16_t(qGreen(o.Palette[i]) * 257);
            blue[i] = std::uint16_t(qBlue(o.Palette[i]) * 257);
        }
        set(TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()));
    }
    set(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     o.RowsPerStrip > 0 ? std::uint32_t(o.RowsPerStrip) : TIFFDefaultStripSize(tiff, 0)));
    for (int y = 0; y < s.Height; ++y) {
        // Samples in the machine's order: libtiff writes them in the file's.
        std::vector<unsigned char> row = PackedRow(s, y, false);
        if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0)
            Fail("libtiff cannot write a row");
    }
    // Closing writes the directory and flushes the file, so it must come before reading it back.
    TIFFClose(tiff);
    QFile file(folder.filePath(QStringLiteral("p.tif")));
    if (!file.open(QIODevice::ReadOnly))
        Fail("the TIFF file cannot be read back");
    return file.readAll();
}

QByteArray HandMadeTiff(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t dataBytes,
                        std::uint32_t presentBytes) {
    QByteArray b("II*\0", 4);
    const auto u16 = [&](unsigned v) { b.append(char(v)).append(char(v >> 8)); };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char(v >> (8 * i)));
    };
    u32(8);
    struct TEntry {
        unsigned Tag, Type;
        std::uint32_t Value;
    };
    const std::uint32_t entries = 10;
    // 8 header bytes, a 2-byte entry count, ten 12-byte entries and a 4-byte next offset make 134;
    // four 2-byte depths follow there, so the pixels start at 142.
    const std::uint32_t data = 8 + 2 + entries * 12 + 4 + 8; // after the directory and the depths
    // Standard TIFF tags, type 3 SHORT and 4 LONG: width, height, bits per sample, compression 1
    // (none), photometric 1 or 2, strip offset, samples per pixel, all rows in one strip, strip
    // byte count, planar configuration 1.
    const TEntry directory[entries] = {
        {256, 4, width},
        {257, 4, height},
        {258, 3, channels == 1 ? 8u : data - 8}, // one depth, or where the three are
        {259, 3, 1},
        {262, 3, channels == 1 ? 1u : 2u},
        {273, 4, data},
        {277, 3, std::uint32_t(channels)},
        {278, 4, height},
        {279, 4, dataBytes},
        {284, 3, 1},
    };
    u16(entries);
    for (const TEntry& e : directory) {
        u16(e.Tag);
        u16(e.Type);
        u32(e.Tag == 258 ? std::uint32_t(channels) : 1);
        // A single SHORT sits in the first half of the value field; several depths do not fit, so
        // that entry holds their offset 134 as a LONG.
        if (e.Type == 3 && !(e.Tag == 258 && channels > 1)) {
            u16(e.Value);
            u16(0);
        } else {
            u32(e.Value);
        }
    }
    u32(0);
    // Four depths of 8 are written whatever the channel count, so the pixel offset stays 142.
    for (int i = 0; i < 4; ++i)
        u16(8);
    // Only min(dataBytes, presentBytes) bytes of the strip are written; a presentBytes below
    // dataBytes leaves the file shorter than its directory says.
    b.append(QByteArray(qsizetype(std::min(dataBytes, presentBytes)), char(0x5A)));
    return b;
}

void SetJpegSize(QByteArray& jpeg, int width, int height) {
    // Starts past the SOI marker and stops while the bytes at i + 5 .. i + 8 still exist; only the
    // first frame header found is changed.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && marker >= 0xC0 && marker <= 0xCF &&
            marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // After the marker come a 2-byte length and a 1-byte precision, so height sits at i +
            // 5 and width at i + 7.
            PutBig16(jpeg, i + 5, unsigned(height));
            PutBig16(jpeg, i + 7, unsigned(width));
            return;
        }
    }
    Fail("no frame header in the JPEG file");
}

void SetPngSize(QByteArray& png, std::uint32_t width, std::uint32_t height) {
    // Signature, IHDR's length and type, then its data: width and height first.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The CRC covers IHDR's type and 13 data bytes, 17 from offset 12, and sits right after them
    // at 29; zlib's crc32 started from 0 is PNG's CRC.
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
}

QByteArray SrgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second fills a buffer of that
    // size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), 0);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray CmykProfile() {
    for (const char* path : {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                             "/usr/share/ghostscript/iccprofiles/default_cmyk.icc"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}

} // namespace PictureWriters
