/*
 * Decodes a PNG file through libpng into a TDecodedPicture. A TPngSession holds libpng's
 * structures, the descriptor and a read buffer, and ReadData feeds libpng from that buffer with
 * positioned reads. Errors from libpng and from the read callback never return: StopWith records
 * the reason in the session and jumps out through TLibraryJump. Each step that calls into libpng's
 * reading runs under RunGuarded, so ThrowStop can turn the recorded reason into an exception.
 * ReadPng reads the header, checks the limits, sets transformations that make every row 4 bytes
 * per pixel, reads the rows straight into a NewPicture image, and then lays non-opaque pixels onto
 * white.
 */
#include "core/pictures/PngReader.h"

#include "core/files/FileRead.h"
#include "core/pictures/LibraryJump.h"
#include "core/pictures/OnWhite.h"
#include "core/pictures/PictureMemory.h"

#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <png.h>

using namespace Qt::StringLiterals;

namespace {

// The size of each read from the descriptor: 65536 bytes. ReadData refills the buffer only once
// libpng has taken every byte of it.
constexpr std::int64_t kReadBytes = 64 << 10;
// Given to png_set_user_limits so that libpng does not refuse a side below 2^31-1 on its own;
// CheckPictureLimits applies the caller's limits once the header is read.
constexpr png_uint_32 kLargestSide = 0x7FFFFFFF; // the format's own; our limits decide

// Why the decoding jumped out, set by StopWith; ThrowStop treats None the same as Damaged.
enum class TStop { None, Truncated, ReadFailed, Damaged };

// One decoding: libpng's state, the file it reads from and what stopped it.
struct TPngSession {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TLibraryJump Jump;
    int Fd = -1;
    const QString* FileName = nullptr;
    std::int64_t Offset = 0;   // of the buffer's first byte in the file
    std::int64_t Buffered = 0; // bytes in the buffer
    std::int64_t Used = 0;     // of them, handed to libpng
    TStop Stop = TStop::None;
    // The exception ReadUpTo threw is stored here, so that only the jump leaves libpng's frames;
    // ThrowStop rethrows it unchanged.
    std::exception_ptr ReadFailure;
    // libpng's error text, copied by StopWith and cut to 255 bytes plus the terminating zero; it
    // stays empty for truncation and read failures.
    std::array<char, 256> Message{};
    // ReadPng creates the session with make_unique, so this 64 KiB array lives on the heap rather
    // than on the stack.
    std::array<unsigned char, kReadBytes> Buffer{};

    // Frees libpng's structures at whatever step the decoding stopped; Info is passed only once it
    // has been created.
    ~TPngSession() { png_destroy_read_struct(&Png, Info != nullptr ? &Info : nullptr, nullptr); }
};

// libpng hands back the error pointer given to png_create_read_struct; ReadPng always sets it to
// the session.
TPngSession& SessionOf(png_structp png) {
    return *static_cast<TPngSession*>(png_get_error_ptr(png));
}

// Never returns, as libpng requires of its error handler: control goes back to the RunGuarded that
// started the current step.
[[noreturn]] void StopWith(png_structp png, TStop stop, const char* message) {
    TPngSession& s = SessionOf(png);
    s.Stop = stop;
    if (message != nullptr)
        std::snprintf(s.Message.data(), s.Message.size(), "%s", message);
    s.Jump.Jump();
}

// Every error libpng reports, whatever its cause, counts as damage to the file.
void OnError(png_structp png, png_const_charp message) {
    StopWith(png, TStop::Damaged, message);
}

// Warnings are dropped, so libpng prints nothing.
void OnWarning(png_structp, png_const_charp) {}

// `length` bytes of the file, in order, through a buffer of our own. The end of the file stops the
// decoding: whatever libpng was reading is missing.
void ReadData(png_structp png, png_bytep to, size_t length) {
    TPngSession& s = SessionOf(png);
    while (length > 0) {
        // The buffer is used up, so the next read starts at Offset+Buffered. Example: the first
        // read is at 0; after it returns 65536 bytes, the next read is at 65536. The reads are
        // positioned, so the descriptor's own offset never moves.
        if (s.Used == s.Buffered) {
            std::int64_t got = 0;
            bool failed = false;
            try {
                got = ReadUpTo(s.Fd, *s.FileName, s.Buffer.data(), kReadBytes, s.Offset + s.Buffered);
            } catch (...) {
                s.ReadFailure = std::current_exception();
                failed = true;
            }
            if (failed)
                StopWith(png, TStop::ReadFailed, nullptr);
            // No bytes came while libpng still wants some, so the file ended early.
            if (got == 0)
                StopWith(png, TStop::Truncated, nullptr);
            s.Offset += s.Buffered;
            s.Buffered = got;
            s.Used = 0;
        }
        // Copies what is left in the buffer, at most `length` bytes; the loop refills the buffer
        // for the rest. Example: 10 bytes are asked with 4 left, so 4 are copied, the buffer is
        // refilled, and 6 more follow.
        const size_t piece = std::min<size_t>(length, size_t(s.Buffered - s.Used));
        std::memcpy(to, s.Buffer.data() + s.Used, piece);
        s.Used += std::int64_t(piece);
        to += piece;
        length -= piece;
    }
}

[[noreturn]] void ThrowStop(const TPngSession& s, const QString& fileName) {
    switch (s.Stop) {
    case TStop::ReadFailed:
        std::rethrow_exception(s.ReadFailure);
    case TStop::Truncated:
        // When the file runs out, Offset and Buffered are left unchanged, so their sum is the
        // file's length. Example: a 70000-byte file ends with Offset 65536 and Buffered 4464.
        throw TPictureIncomplete(fileName, u"файл обрывается на байте %1, не дойдя до конца снимка PNG"_s.arg(
                                               s.Offset + s.Buffered));
    case TStop::None:
    case TStop::Damaged:
        break;
    }
    throw TPictureError(fileName, u"файл PNG повреждён: %1"_s.arg(QString::fromLocal8Bit(s.Message.data())));
}

} // namespace

TDecodedPicture ReadPng(int fd, const QString& fileName, const TPictureLimits& limits) {
    // The unique_ptr frees the session on every exit from ReadPng, whether by return or by throw.
    const auto session = std::make_unique<TPngSession>();
    TPngSession& s = *session;
    s.Fd = fd;
    s.FileName = &fileName;
    const auto guarded = [&s, &fileName](auto&& step) {
        if (!RunGuarded(s.Jump, step))
            ThrowStop(s, fileName);
    };
    // &s becomes libpng's error pointer, and every callback reads it back through SessionOf.
    guarded([&] { s.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning); });
    if (s.Png == nullptr)
        throw TPictureTooLarge(fileName, u"не хватает памяти, чтобы начать чтение снимка PNG"_s);
    png_structp png = s.Png;

    guarded([&] {
        s.Info = png_create_info_struct(png);
        if (s.Info == nullptr)
            png_error(png, "не хватает памяти");
        // The io pointer is left null because ReadData finds the session through the error
        // pointer.
        png_set_read_fn(png, nullptr, ReadData);
        png_set_user_limits(png, kLargestSide, kLargestSide);
        // Reads the chunks before the image data, so the size, colour type and iCCP are known from
        // here on.
        png_read_info(png, s.Info);
    });
    png_infop info = s.Info;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Checked before any memory is taken for the pixels.
    CheckPictureLimits(fileName, width, height, limits);

    TDecodedPicture picture;
    if (png_get_valid(png, info, PNG_INFO_iCCP) != 0) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        // The profile is copied because its bytes belong to libpng's structures.
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr)
            picture.IccProfile = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
    }

    // Every kind becomes 8-bit B G R A in memory (ARGB32 on this machine), alpha 255 where the file has
    // none.
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // A tRNS chunk becomes a fourth byte through png_set_tRNS_to_alpha, so no filler is added in
    // that case.
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;
    int passes = 1;
    guarded([&] {
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if ((colourType & PNG_COLOR_MASK_COLOR) == 0 && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (transparentColour)
            png_set_tRNS_to_alpha(png);
        if (depth == 16)
            png_set_scale_16(png);
        if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(png);
        // A QRgb is the word 0xAARRGGBB. In memory it is B G R A on a little-endian machine, so
        // colours are swapped and the filler goes after them; on a big-endian machine it is A R G
        // B, so alpha moves to the front and the filler goes first.
        if constexpr (std::endian::native == std::endian::little) {
            png_set_bgr(png);
            if (!alpha)
                png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        } else {
            png_set_swap_alpha(png);
            if (!alpha)
                png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
        }
        // Returns 7 for an interlaced file and 1 otherwise; it must come before
        // png_read_update_info.
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
    });
    // png_read_row writes rowbytes bytes into each scan line, and the image's lines hold width*4
    // bytes.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        throw TPictureError(fileName, u"снимок PNG не удалось привести к 4 байтам на пиксель"_s);

    // The pixels are not cleared; the passes below write every one of them.
    QImage image = NewPicture(int(width), int(height));
    if (image.isNull())
        throw TPictureTooLarge(
            fileName, u"не хватает памяти для снимка размером %1 x %2 пикселей"_s.arg(width).arg(height));
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    // An interlaced picture comes in seven passes, each writing its own pixels of the rows; after the
    // last one every pixel is written.
    guarded([&] {
        // Every pass hands libpng the same row pointers, so each interlaced pass adds its pixels
        // to what the earlier passes wrote.
        for (int pass = 0; pass < passes; ++pass)
            for (qsizetype y = 0; y < qsizetype(height); ++y)
                png_read_row(png, bits + y * bytesPerLine, nullptr);
        // Reads on up to IEND, so a file cut after its image data still stops as Truncated.
        png_read_end(png, nullptr);
    });

    if (alpha) {
        for (qsizetype y = 0; y < qsizetype(height); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
            for (png_uint_32 x = 0; x < width; ++x) {
                const QRgb p = line[x];
                // Opaque pixels stay as read; only the others are blended onto white.
                if (qAlpha(p) != 255)
                    line[x] = OnWhite(unsigned(qRed(p)), unsigned(qGreen(p)), unsigned(qBlue(p)),
                                      unsigned(qAlpha(p)));
            }
        }
    }
    picture.Image = std::move(image);
    return picture;
}
