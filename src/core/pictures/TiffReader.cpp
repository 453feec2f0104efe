/*
 * Decodes the first directory of a TIFF file through libtiff. libtiff reads the caller's
 * descriptor through callbacks over a TTiffSession: positioned reads at the session's own
 * position, no writes, no mapping, and a close that leaves the descriptor open. libtiff's error
 * messages and read failures land in the session, and ThrowFailure turns them into a rethrown read
 * error, TPictureIncomplete or TPictureError. ReadTiff opens the file and lets LayoutOf check the
 * directory into a TLayout. It then checks the limits and that every strip lies inside the file,
 * and reads scan lines into a NewPicture image, converting each row by its kind.
 */
#include "core/pictures/TiffReader.h"

#include "core/files/FileRead.h"
#include "core/pictures/CmykConversion.h"
#include "core/pictures/CountText.h"
#include "core/pictures/OnWhite.h"
#include "core/pictures/PictureMemory.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tiffio.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Colours and extra samples (alpha, spot colours) together: more is no photograph, and would make rows
// many times the size of the picture's.
constexpr int kMaxSamples = 8;
// The largest single block libtiff may take for its own tables and buffers (the pixels are ours).
constexpr std::int64_t kLibraryBlockMin = 16 << 20;
// ReadTiff caps libtiff's single allocations at 4 bytes per allowed pixel, kept between these two
// bounds. Example: a MaxPixels of 24,000,000 gives 96,000,000 bytes, while 1,000,000 pixels gives
// 4,000,000, which is raised to 16 MiB.
constexpr std::int64_t kLibraryBlockMax = 256 << 20;

// The file as libtiff reads it: positioned reads from the descriptor at a position of our own.
struct TTiffSession {
    int Fd = -1;
    const QString* FileName = nullptr;
    // The file's length as the caller gives it; SizeProc and SEEK_END use this value.
    std::int64_t Size = 0;
    // Where the next ReadProc reads. Reads and SeekProc move it, and the descriptor's own offset
    // is never touched.
    std::int64_t Position = 0;
    // ReadTiff clears this once the directory is read, so later it reports only short reads of
    // pixel data.
    bool PastEnd = false; // a read asked for bytes beyond the end of the file
    // ThrowFailure rethrows this before it considers any other reason.
    std::exception_ptr ReadFailure;
    std::string Error; // libtiff's first error message
};

tmsize_t ReadProc(thandle_t handle, void* to, tmsize_t size) {
    TTiffSession& s = *static_cast<TTiffSession*>(handle);
    // A negative size is refused before it reaches ReadUpTo.
    if (size < 0)
        return -1;
    std::int64_t got = 0;
    try {
        got = ReadUpTo(s.Fd, *s.FileName, static_cast<unsigned char*>(to), size, s.Position);
    } catch (...) {
        s.ReadFailure = std::current_exception();
        return -1;
    }
    // Getting fewer bytes than asked counts as reaching the end of the file.
    if (got < size)
        s.PastEnd = true;
    s.Position += got;
    return tmsize_t(got);
}

// The file is opened for reading only, so every write fails.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}

// libtiff's offset is unsigned, so a step back with SEEK_CUR or SEEK_END arrives as a huge value
// that turns negative here. Example: Size 1000 with SEEK_END and -10 gives 990. A SEEK_SET offset
// that turns negative is refused.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    TTiffSession& s = *static_cast<TTiffSession*>(handle);
    const auto delta = std::int64_t(offset); // SEEK_CUR and SEEK_END may go back
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = s.Position;
    else if (whence == SEEK_END)
        base = s.Size;
    else if (whence != SEEK_SET || delta < 0)
        return toff_t(-1);
    std::int64_t position = 0;
    // Refuses a sum that overflows or lands before the start. A position past the end is allowed,
    // and a read there sets PastEnd.
    if (__builtin_add_overflow(base, delta, &position) || position < 0)
        return toff_t(-1);
    s.Position = position;
    return toff_t(position);
}

int CloseProc(thandle_t) {
    return 0; // the descriptor is the caller's
}

toff_t SizeProc(thandle_t handle) {
    return toff_t(static_cast<TTiffSession*>(handle)->Size);
}

// Returning 0 makes libtiff read everything through ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Only the first message is kept; later ones are dropped, and each message is cut to 511
// characters.
[[gnu::format(printf, 4, 0)]] int KeepError(TIFF*, void* user, const char*, const char* format,
                                            va_list arguments) {
    auto& s = *static_cast<TTiffSession*>(user);
    if (s.Error.empty()) {
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        s.Error = text.data();
    }
    return 1; // handled: nothing printed
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Deleters, so the options and the TIFF are freed on every exit, thrown or not.
struct TOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TTiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

enum class TKind { Grey, Palette, Rgb, Cmyk };
enum class TAlpha { None, Straight, Premultiplied };

// What the first directory says about the pixels, checked to be a kind this reader takes.
struct TLayout {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    TKind Kind = TKind::Grey;
    // Bits per sample; LayoutOf allows only the depths permitted for the Kind.
    int Bits = 8;
    // Includes extra samples, so a pixel's samples start at x*Samples in a row.
    int Samples = 1; // per pixel, extra ones included
    // Set for MINISWHITE grey; ReadTiff inverts those values.
    bool WhiteIsZero = false;
    // Taken from the first extra sample only; any other kind of extra sample leaves None, and the
    // sample is simply stepped over.
    TAlpha Alpha = TAlpha::None;
};

// The samples of a row as 8-bit values: 16-bit ones rounded, those of 1, 2 and 4 bits spread over
// 0 .. 255.
void ToBytes(const unsigned char* raw, int bits, std::size_t count, unsigned char* out) {
    if (bits == 8) {
        std::memcpy(out, raw, count);
        return;
    }
    if (bits == 16) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t v = 0;
            std::memcpy(&v, raw + 2 * i, 2); // in the machine's order: libtiff swapped it
            // Rounds v*255/65535 to the nearest value. Example: 65535 becomes 255, 32768 becomes
            // 128, and 0 becomes 0.
            out[i] = static_cast<unsigned char>((unsigned(v) * 255 + 32895) >> 16);
        }
        return;
    }
    // Samples are packed with the first one in the high bits. Example with 2 bits: 4 samples per
    // byte, and sample 1 sits at shift 4. A value of 3 gives 255 and a value of 1 gives 85.
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const int shift = 8 - bits * (int(i % std::size_t(perByte)) + 1);
        out[i] = static_cast<unsigned char>(((raw[i / std::size_t(perByte)] >> shift) & mask) * 255 / mask);
    }
}

// Palette indexes of 1 to 8 bits.
void ToIndexes(const unsigned char* raw, int bits, std::size_t count, unsigned char* out) {
    // Unpacks the same way as ToBytes but keeps the raw index without scaling it.
    if (bits == 8) {
        std::memcpy(out, raw, count);
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const int shift = 8 - bits * (int(i % std::size_t(perByte)) + 1);
        out[i] = static_cast<unsigned char>((raw[i / std::size_t(perByte)] >> shift) & mask);
    }
}

// The colour map as opaque pixels. Its entries are 16-bit; a map whose entries all lie below 256 was
// written with 8-bit values (as some old programs do) and is taken as such.
std::array<QRgb, 256> PaletteOf(TIFF* tiff, int bits, const QString& fileName) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    // A palette picture without a colour map is refused rather than read as grey.
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
        green == nullptr || blue == nullptr)
        throw TPictureError(fileName, u"в снимке TIFF с палитрой нет таблицы цветов"_s);
    // With 4 bits there are 16 entries. ToIndexes masks every index to at most 15, so the zero
    // entries beyond that are never looked up.
    const int entries = 1 << bits;
    bool eightBit = true;
    for (int i = 0; i < entries; ++i)
        eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const auto level = [eightBit](std::uint16_t v) {
        return eightBit ? int(v) : int((unsigned(v) * 255 + 32895) >> 16);
    };
    std::array<QRgb, 256> palette{};
    for (int i = 0; i < entries; ++i)
        palette[size_t(i)] = qRgb(level(red[i]), level(green[i]), level(blue[i]));
    return palette;
}

TLayout LayoutOf(TIFF* tiff, const QString& fileName) {
    // Declared to return TLayout so that each check can `return refuse(...)`; it always throws
    // instead.
    const auto refuse = [&](const QString& reason) -> TLayout { throw TPictureError(fileName, reason); };
    TLayout layout;
    // Used when the tags are absent. A missing width or height leaves 0, which the size check then
    // refuses.
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
                  format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.Width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.Height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // Unlike the other tags, the colour model has no default here: a directory without one is
    // refused.
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 0)
        return refuse(u"в снимке TIFF не указана цветовая модель"_s);
    if (layout.Width == 0 || layout.Height == 0)
        return refuse(
            u"в снимке TIFF недопустимый размер: %1 x %2 пикселей"_s.arg(layout.Width).arg(layout.Height));
    // Only strip layouts are read, one scan line at a time.
    if (TIFFIsTiled(tiff) != 0)
        return refuse(u"снимки TIFF, разбитые на тайлы, не поддерживаются"_s);
    if (samples > 1 && planar != PLANARCONFIG_CONTIG)
        return refuse(u"снимки TIFF с раздельными цветовыми плоскостями не поддерживаются"_s);
    if (format != SAMPLEFORMAT_UINT)
        return refuse(
            u"формат значений каналов TIFF %1 не поддерживается (только целые без знака)"_s.arg(format));
    // Refuses a compression that this libtiff build has no codec for.
    if (TIFFIsCODECConfigured(compression) == 0)
        return refuse(u"тип сжатия TIFF %1 не поддерживается"_s.arg(compression));

    int colourSamples = 1;
    // The depths each kind may have, one bit for each.
    std::uint32_t depths = 1u << 8 | 1u << 16;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        layout.Kind = TKind::Grey;
        layout.WhiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
        depths = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16;
        break;
    case PHOTOMETRIC_PALETTE:
        layout.Kind = TKind::Palette;
        depths = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8;
        break;
    case PHOTOMETRIC_RGB:
        layout.Kind = TKind::Rgb;
        colourSamples = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG)
            return refuse(u"снимки TIFF в YCbCr поддерживаются только со сжатием JPEG"_s);
        // libjpeg turns them into RGB.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.Kind = TKind::Rgb;
        colourSamples = 3;
        depths = 1u << 8;
        break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK)
            return refuse(u"снимки TIFF с красками, отличными от CMYK, не поддерживаются"_s);
        layout.Kind = TKind::Cmyk;
        colourSamples = 4;
        break;
    }
    default:
        return refuse(u"снимки TIFF с кодом цветовой модели %1 не поддерживаются"_s.arg(photometric));
    }
    if (bits > 16 || (depths >> bits & 1) == 0)
        return refuse(
            u"глубина %1 на канал для такого снимка TIFF не поддерживается"_s.arg(CountText(bits, kBits)));
    // Example: an RGB picture with 9 samples is refused even when its depth is allowed.
    if (samples > kMaxSamples)
        return refuse(u"в снимке TIFF каналов на пиксель: %1, поддерживается не больше %2"_s.arg(samples).arg(
            kMaxSamples));
    // Example: PHOTOMETRIC_RGB with 2 samples per pixel is refused.
    if (samples < colourSamples)
        return refuse(
            u"в снимке TIFF каналов на пиксель: %1, а его цветовой модели нужно %2"_s.arg(samples).arg(
                colourSamples));
    layout.Bits = bits;
    layout.Samples = samples;

    // An alpha sample right after the colours (CMYK pictures are printed as inks: theirs is skipped).
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    if (samples > colourSamples && layout.Kind != TKind::Cmyk &&
        TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) != 0 && extraCount > 0 &&
        extraKinds != nullptr) {
        if (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA)
            layout.Alpha = TAlpha::Premultiplied;
        else if (extraKinds[0] == EXTRASAMPLE_UNASSALPHA)
            layout.Alpha = TAlpha::Straight;
    }
    return layout;
}

// Order matters: a read failure comes first, then a short read as TPictureIncomplete naming the
// file's length, and only then libtiff's first message or a general reason.
[[noreturn]] void ThrowFailure(const TTiffSession& s, const QString& fileName) {
    if (s.ReadFailure)
        std::rethrow_exception(s.ReadFailure);
    if (s.PastEnd)
        throw TPictureIncomplete(fileName,
                                 u"файл обрывается на байте %1, не дойдя до конца снимка TIFF"_s.arg(s.Size));
    throw TPictureError(fileName,
                        u"файл TIFF повреждён: %1"_s.arg(s.Error.empty() ? u"libtiff не может его прочитать"_s
                                                                         : QString::fromStdString(s.Error)));
}

} // namespace

TDecodedPicture ReadTiff(int fd, std::int64_t fileSize, const QString& fileName,
                         const TPictureLimits& limits) {
    // Lives on the stack for the whole call. `tiff` is declared after it, so the TIFF is closed
    // before the session it reads through goes away.
    TTiffSession s;
    s.Fd = fd;
    s.FileName = &fileName;
    s.Size = fileSize;
    const std::unique_ptr<TIFFOpenOptions, TOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw TPictureTooLarge(fileName, u"не хватает памяти, чтобы начать чтение снимка TIFF"_s);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, &s);
    // min before the multiplication keeps MaxPixels*4 from overflowing.
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options.get(), tmsize_t(std::clamp<std::int64_t>(std::min(limits.MaxPixels, kLibraryBlockMax) * 4,
                                                         kLibraryBlockMin, kLibraryBlockMax)));
    // "m": read, never map the file.
    const std::unique_ptr<TIFF, TTiffClose> tiff(
        TIFFClientOpenExt(QFile::encodeName(fileName).constData(), "rm", &s, ReadProc, WriteProc, SeekProc,
                          CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    // Either the header or the first directory could not be read.
    if (!tiff)
        ThrowFailure(s, fileName);
    TIFF* const t = tiff.get();
    // The directory is read: a short read from here on is of the pixels.
    s.PastEnd = false;

    const TLayout layout = LayoutOf(t, fileName);
    CheckPictureLimits(fileName, layout.Width, layout.Height, limits);

    TDecodedPicture picture;
    // Defaults to 1; values outside 1..8 also become 1.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    picture.Orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    std::uint32_t profileBytes = 0;
    void* profile = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &profileBytes, &profile) != 0 && profile != nullptr)
        picture.IccProfile = QByteArray(static_cast<const char*>(profile), qsizetype(profileBytes));

    // Every strip lies in the file, or the file is still being written.
    const std::uint32_t strips = TIFFNumberOfStrips(t);
    // Written as bytes > size - offset so the sum cannot overflow. Example: size 1000, offset 900
    // and 200 bytes give 200 > 100, so the file is refused as incomplete, naming byte 1100.
    for (std::uint32_t i = 0; i < strips; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(t, i);
        const std::uint64_t bytes = TIFFGetStrileByteCount(t, i);
        if (offset > std::uint64_t(fileSize) || bytes > std::uint64_t(fileSize) - offset)
            throw TPictureIncomplete(fileName,
                                     u"в файле %1, а полоса %2 снимка TIFF заканчивается на байте %3"_s
                                         .arg(CountText(fileSize, kBytes))
                                         .arg(i)
                                         .arg(offset + bytes));
    }

    const int width = int(layout.Width);
    const int height = int(layout.Height);
    const std::size_t samplesPerRow = std::size_t(width) * std::size_t(layout.Samples);
    // The unpackers read (samplesPerRow*Bits+7)/8 bytes of each line. Example: width 10, 3 samples
    // at 16 bits needs 60 bytes, so a shorter line size is refused.
    const tmsize_t lineBytes = TIFFScanlineSize(t);
    if (lineBytes <= 0 || std::uint64_t(lineBytes) < (samplesPerRow * std::size_t(layout.Bits) + 7) / 8)
        ThrowFailure(s, fileName);

    // Made before the pixel memory is taken. Samples-4 extra samples per pixel are passed so that
    // the conversion can step over them.
    std::optional<TCmykConversion> cmyk;
    if (layout.Kind == TKind::Cmyk)
        cmyk.emplace(picture.IccProfile, layout.Bits == 16 ? TCmykSamples::Words : TCmykSamples::Bytes,
                     layout.Samples - 4, width, fileName);
    std::array<QRgb, 256> palette{};
    if (layout.Kind == TKind::Palette)
        palette = PaletteOf(t, layout.Bits, fileName);

    // The pixels are not cleared; each row below writes all `width` of them.
    QImage image = NewPicture(width, height);
    if (image.isNull())
        throw TPictureTooLarge(
            fileName, u"не хватает памяти для снимка размером %1 x %2 пикселей"_s.arg(width).arg(height));
    // `raw` holds one line as libtiff stores it. `bytes` holds one byte per sample and is left
    // empty for CMYK, which converts straight from `raw`.
    std::vector<unsigned char> raw(static_cast<size_t>(lineBytes));
    std::vector<unsigned char> bytes(layout.Kind == TKind::Cmyk ? 0 : samplesPerRow);
    const int n = layout.Samples;
    for (int y = 0; y < height; ++y) {
        // Rows are read in order from the top, as libtiff's scan line reading of compressed strips
        // requires.
        if (TIFFReadScanline(t, raw.data(), std::uint32_t(y), 0) < 0)
            ThrowFailure(s, fileName);
        auto* const line = reinterpret_cast<QRgb*>(image.scanLine(y));
        switch (layout.Kind) {
        case TKind::Cmyk:
            cmyk->Convert(raw.data(), line);
            break;
        case TKind::Palette: {
            ToIndexes(raw.data(), layout.Bits, samplesPerRow, bytes.data());
            const unsigned top = (1u << layout.Bits) - 1;
            for (int x = 0; x < width; ++x) {
                // Steps by all of the pixel's samples, extras included.
                const unsigned char* p = bytes.data() + size_t(x) * size_t(n);
                const QRgb colour = palette[p[0]];
                // The alpha sample has the depth of the index; a premultiplied one cannot be told apart.
                const unsigned a = layout.Alpha == TAlpha::None ? 255 : p[1] * 255u / top;
                line[x] = a == 255 ? colour
                                   : OnWhite(unsigned(qRed(colour)), unsigned(qGreen(colour)),
                                             unsigned(qBlue(colour)), a);
            }
            break;
        }
        case TKind::Grey:
        case TKind::Rgb: {
            ToBytes(raw.data(), layout.Bits, samplesPerRow, bytes.data());
            const bool grey = layout.Kind == TKind::Grey;
            const int alphaAt = grey ? 1 : 3;
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = bytes.data() + size_t(x) * size_t(n);
                // A grey pixel copies its one sample into all three colours.
                unsigned r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
                // In a WhiteIsZero picture, 0 is white, so the value is inverted: 0 becomes 255.
                if (layout.WhiteIsZero)
                    r = g = b = 255 - r;
                // The alpha sample comes right after the colours: after 1 sample for grey and
                // after 3 for RGB.
                const unsigned a = layout.Alpha == TAlpha::None ? 255 : p[alphaAt];
                line[x] = layout.Alpha == TAlpha::Premultiplied ? PremultipliedOnWhite(r, g, b, a)
                          : a == 255                            ? qRgb(int(r), int(g), int(b))
                                                                : OnWhite(r, g, b, a);
            }
            break;
        }
        }
    }

    picture.Image = std::move(image);
    if (cmyk)
        picture.IccProfile.clear(); // the pixels are sRGB now
    return picture;
}
