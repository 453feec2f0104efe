#include "core/pictures/JpegReader.h"

#include "core/files/FileRead.h"
#include "core/pictures/BandHandOff.h"
#include "core/pictures/CmykConversion.h"
#include "core/pictures/LibraryJump.h"
#include "core/pictures/Orientation.h"
#include "core/pictures/PictureMemory.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <jerror.h>
#include <jpeglib.h> // after <cstdio>, which it needs
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kReadBytes = 64 << 10;
// More scans than any encoder writes: a file with more is built to keep the decoder busy.
constexpr int kMaxScans = 500;
// libjpeg's own memory (the whole-picture coefficient buffers of progressive files: 2 bytes for each
// of up to 4 components) is held to this many bytes per allowed pixel, plus a little for its tables.
constexpr std::int64_t kLibraryBytesPerPixel = 8;
constexpr std::int64_t kLibraryBaseBytes = 16 << 20;

constexpr unsigned char kIccTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr unsigned char kExifTag[6] = {'E', 'x', 'i', 'f', 0, 0};

enum class TStop { None, Truncated, ReadFailed, TooManyScans, Damaged };

// One decompression: libjpeg's state with our error, source and progress managers, and what stopped it.
struct TJpegSession {
    jpeg_decompress_struct Info{};
    jpeg_error_mgr Errors{};
    jpeg_source_mgr Source{};
    jpeg_progress_mgr Progress{};
    TLibraryJump Jump;
    int Fd = -1;
    const QString* FileName = nullptr;
    std::int64_t Offset = 0; // of the next read
    TStop Stop = TStop::None;
    int Code = 0; // libjpeg's message code when it stopped
    std::exception_ptr ReadFailure;
    char Message[JMSG_LENGTH_MAX] = {};
    std::array<unsigned char, kReadBytes> Buffer{};

    ~TJpegSession() { jpeg_destroy_decompress(&Info); } // nothing to free before it was created
};

j_common_ptr Common(j_decompress_ptr info) {
    return reinterpret_cast<j_common_ptr>(info);
}
TJpegSession& SessionOf(j_common_ptr info) {
    return *static_cast<TJpegSession*>(info->client_data);
}
TJpegSession& SessionOf(j_decompress_ptr info) {
    return SessionOf(Common(info));
}

[[noreturn]] void StopWith(j_common_ptr info, TStop stop) {
    TJpegSession& s = SessionOf(info);
    s.Stop = stop;
    s.Code = info->err->msg_code;
    if (stop == TStop::Damaged)
        info->err->format_message(info, s.Message);
    s.Jump.Jump();
}

void ErrorExit(j_common_ptr info) {
    StopWith(info, TStop::Damaged);
}

// Warnings that mean pixels were lost (libjpeg would go on with grey or shifted blocks) stop the
// decoding; the harmless ones (stray bytes between markers, odd JFIF versions) are let pass, and
// nothing is printed.
void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return; // trace messages
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HUFF_BAD_CODE:
        StopWith(info, TStop::Damaged);
    default:
        ++info->err->num_warnings;
    }
}

void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The next piece of the file. The end of the file stops the decoding (libjpeg would make up an end
// and show the rest of the picture grey): whatever it was reading is missing.
boolean FillInput(j_decompress_ptr info) {
    TJpegSession& s = SessionOf(info);
    std::int64_t got = 0;
    bool failed = false;
    try {
        got = ReadUpTo(s.Fd, *s.FileName, s.Buffer.data(), kReadBytes, s.Offset);
    } catch (...) {
        s.ReadFailure = std::current_exception();
        failed = true;
    }
    if (failed)
        StopWith(Common(info), TStop::ReadFailed);
    if (got == 0)
        StopWith(Common(info), TStop::Truncated);
    s.Offset += got;
    info->src->next_input_byte = s.Buffer.data();
    info->src->bytes_in_buffer = size_t(got);
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr& source = *info->src;
    if (size_t(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= size_t(count);
        return;
    }
    // Past what is in hand: the next read begins there (and finds the end if the file is shorter).
    SessionOf(info).Offset += std::int64_t(count) - std::int64_t(source.bytes_in_buffer);
    source.bytes_in_buffer = 0;
}

void Progress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        StopWith(info, TStop::TooManyScans);
}

// Why the decoding stopped, as the exception to throw.
[[noreturn]] void ThrowStop(const TJpegSession& s, const QString& fileName) {
    switch (s.Stop) {
    case TStop::ReadFailed:
        std::rethrow_exception(s.ReadFailure);
    case TStop::Truncated:
        throw TPictureIncomplete(
            fileName, u"файл обрывается на байте %1, не дойдя до конца снимка JPEG"_s.arg(s.Offset));
    case TStop::TooManyScans:
        throw TPictureError(fileName, u"в снимке JPEG больше %1 проходов"_s.arg(kMaxScans));
    case TStop::None:
    case TStop::Damaged:
        break;
    }
    if (s.Code == JERR_NO_BACKING_STORE || s.Code == JERR_OUT_OF_MEMORY)
        throw TPictureTooLarge(fileName,
                               u"для декодирования снимка JPEG нужно больше памяти, чем разрешено"_s);
    throw TPictureError(fileName, u"файл JPEG повреждён: %1"_s.arg(QString::fromLocal8Bit(s.Message)));
}

bool StartsWith(const jpeg_saved_marker_ptr marker, const unsigned char* tag, size_t size) {
    return marker->data_length >= size && std::memcmp(marker->data, tag, size) == 0;
}

// The embedded profile: the APP2 ICC_PROFILE markers, numbered 1 to their count, each there once,
// joined in that order. A set that does not hold together is refused: the colours would be wrong.
QByteArray IccProfileOf(jpeg_saved_marker_ptr markers, const QString& fileName) {
    std::array<jpeg_saved_marker_ptr, 256> pieces{};
    int count = 0;
    for (jpeg_saved_marker_ptr m = markers; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || !StartsWith(m, kIccTag, sizeof kIccTag) || m->data_length < 14)
            continue;
        const int number = m->data[12];
        const int total = m->data[13];
        if (count == 0)
            count = total;
        if (total == 0 || total != count || number < 1 || number > total || pieces[size_t(number)] != nullptr)
            throw TPictureError(fileName, u"части встроенного цветового профиля не пронумерованы от 1 до %1 "
                                          u"без повторов"_s.arg(count));
        pieces[size_t(number)] = m;
    }
    QByteArray profile;
    for (int i = 1; i <= count; ++i) {
        const jpeg_saved_marker_ptr m = pieces[size_t(i)];
        if (m == nullptr)
            throw TPictureError(
                fileName, u"встроенный цветовой профиль неполон: нет части %1 из %2"_s.arg(i).arg(count));
        profile.append(reinterpret_cast<const char*>(m->data) + 14, qsizetype(m->data_length) - 14);
    }
    return profile;
}

int OrientationOf(jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr m = markers; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && StartsWith(m, kExifTag, sizeof kExifTag))
            return ExifOrientation(m->data + sizeof kExifTag, m->data_length - sizeof kExifTag);
    return 1;
}

// libjpeg-turbo writes the pixels of Format_ARGB32 itself (bytes B, G, R and A = 255 on a little-endian
// machine), from greyscale and colour pictures alike.
#if defined(JCS_EXTENSIONS) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr bool kLibraryWritesPixels = true;
constexpr J_COLOR_SPACE kPixelSpace = JCS_EXT_BGRA;
#else
constexpr bool kLibraryWritesPixels = false;
constexpr J_COLOR_SPACE kPixelSpace = JCS_RGB;
#endif

// Rows placed at a time into a picture turned while it is decoded: 16 pixels of a row of the upright
// picture fill one cache line.
constexpr int kTurnedBandRows = 16;
// Rows decoded before they are handed to the second thread (converted, placed turned), a multiple of
// kTurnedBandRows, and the bands of a turned picture in flight at once: a few hundred kilobytes.
constexpr int kHandedRows = 32;
constexpr int kHandedSlots = 3;

// The largest reduction (8, 4, 2, or 1 for none) whose picture is still at least `needed` both ways.
unsigned ScaleDenominator(std::int64_t width, std::int64_t height, QSize needed) {
    if (needed.width() <= 0 || needed.height() <= 0)
        return 1;
    for (const unsigned d : {8u, 4u, 2u})
        if ((width + d - 1) / d >= needed.width() && (height + d - 1) / d >= needed.height())
            return d;
    return 1;
}

void GreyRow(const unsigned char* s, QRgb* d, int width) {
    for (int x = 0; x < width; ++x)
        d[x] = qRgb(s[x], s[x], s[x]);
}

void RgbRow(const unsigned char* s, QRgb* d, int width) {
    for (int x = 0; x < width; ++x, s += 3)
        d[x] = qRgb(s[0], s[1], s[2]);
}

} // namespace

TDecodedPicture ReadJpeg(int fd, const QString& fileName, const TPictureLimits& limits, QSize neededSize,
                         bool upright, const TPixelConversionChoice& chooseConversion) {
    const auto session = std::make_unique<TJpegSession>();
    TJpegSession& s = *session;
    jpeg_decompress_struct& info = s.Info;
    s.Fd = fd;
    s.FileName = &fileName;
    info.err = jpeg_std_error(&s.Errors);
    s.Errors.error_exit = ErrorExit;
    s.Errors.emit_message = EmitMessage;
    s.Errors.output_message = OutputMessage;
    info.client_data = &s;
    const auto guarded = [&s, &fileName](auto&& step) {
        if (!RunGuarded(s.Jump, step))
            ThrowStop(s, fileName);
    };

    guarded([&] { jpeg_create_decompress(&info); });
    s.Source.init_source = InitSource;
    s.Source.fill_input_buffer = FillInput;
    s.Source.skip_input_data = SkipInput;
    s.Source.resync_to_restart = jpeg_resync_to_restart;
    s.Source.term_source = TermSource;
    info.src = &s.Source;
    s.Progress.progress_monitor = Progress;
    info.progress = &s.Progress;
    info.mem->max_memory_to_use =
        long(std::clamp<std::int64_t>(limits.MaxPixels, 0,
                                      (LONG_MAX - kLibraryBaseBytes) / kLibraryBytesPerPixel) *
                 kLibraryBytesPerPixel +
             kLibraryBaseBytes);

    guarded([&] {
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&info, TRUE);
    });
    CheckPictureLimits(fileName, info.image_width, info.image_height, limits);

    TDecodedPicture picture;
    picture.Orientation = OrientationOf(info.marker_list);
    picture.IccProfile = IccProfileOf(info.marker_list, fileName);

    bool inks = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = kLibraryWritesPixels ? kPixelSpace : JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = kLibraryWritesPixels ? kPixelSpace : JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        inks = true;
        break;
    default:
        throw TPictureError(fileName, u"снимок JPEG в неизвестном цветовом пространстве (каналов: %1) не "
                                      u"поддерживается"_s.arg(info.num_components));
    }

    const QSize needed = OrientationSwapsSides(picture.Orientation) ? neededSize.transposed() : neededSize;
    info.scale_num = 1;
    info.scale_denom = ScaleDenominator(info.image_width, info.image_height, needed);
    guarded([&] { jpeg_calc_output_dimensions(&info); });
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    const int components = info.output_components;
    // Adobe's files (the ones that say so with their APP14 marker) hold the inks inverted.
    std::optional<TCmykConversion> cmyk;
    if (inks)
        cmyk.emplace(picture.IccProfile,
                     info.saw_Adobe_marker ? TCmykSamples::InvertedBytes : TCmykSamples::Bytes, 0, width,
                     fileName);

    // Turned while it is decoded: the rows go a band at a time into the upright picture.
    const int orientation = picture.Orientation;
    const bool turning = upright && OrientationSwapsSides(orientation);
    // The conversion the caller wants of these pixels (none for inks: they come out as sRGB here).
    const TPixelConversion convert =
        chooseConversion && !inks ? chooseConversion(picture.IccProfile) : nullptr;

    // A progressive picture is read whole here.
    guarded([&] { jpeg_start_decompress(&info); });
    QImage image = turning ? NewPicture(height, width) : NewPicture(width, height);
    if (image.isNull())
        throw TPictureTooLarge(
            fileName, u"не хватает памяти для снимка размером %1 x %2 пикселей"_s.arg(width).arg(height));
    std::vector<unsigned char> row(size_t(width) * size_t(info.output_components));
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const TCmykConversion* const conversion = cmyk ? &*cmyk : nullptr;

    // The bands a turned picture passes through on its way into the upright one.
    std::vector<QRgb> slots(turning ? size_t(width) * kHandedRows * kHandedSlots : 0);
    const auto slotPixels = [&slots, width](int slot) {
        return slots.data() + size_t(slot) * size_t(width) * kHandedRows;
    };
    const auto imageRow = [bits, bytesPerLine](int y) {
        return reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
    };
    // What is left to do with a decoded band: its colours converted, then placed turned (in bands of a
    // few rows: 16 pixels of an upright row fill one cache line).
    const auto finishBand = [&](int slot, int first, int count) {
        if (convert) {
            if (turning || bytesPerLine == qsizetype(width) * 4)
                convert(turning ? slotPixels(slot) : imageRow(first), qsizetype(width) * count);
            else
                for (int y = first; y < first + count; ++y)
                    convert(imageRow(y), width);
        }
        if (turning)
            for (int k = 0; k < count; k += kTurnedBandRows)
                PlaceRowsTurned(slotPixels(slot) + size_t(k) * size_t(width), first + k,
                                std::min(kTurnedBandRows, count - k), width, height, orientation, image);
    };
    // Done on a second thread while the next band is decoded.
    std::optional<TBandHandOff> handOff;
    if (turning || convert)
        handOff.emplace(kHandedSlots, finishBand);

    for (int first = 0; first < height;) {
        const int count = handOff ? std::min(kHandedRows, height - first) : height;
        const int slot = turning ? handOff->NextSlot() : 0;
        QRgb* const band = turning ? slotPixels(slot) : nullptr;
        guarded([&] {
            for (int y = first; y < first + count; ++y) {
                QRgb* const line = turning ? band + size_t(y - first) * size_t(width) : imageRow(y);
                JSAMPROW rows[1] = {inks || !kLibraryWritesPixels ? row.data()
                                                                  : reinterpret_cast<JSAMPLE*>(line)};
                jpeg_read_scanlines(&info, rows, 1);
                if (conversion != nullptr)
                    conversion->Convert(row.data(), line);
                else if (!kLibraryWritesPixels && components == 1)
                    GreyRow(row.data(), line, width);
                else if (!kLibraryWritesPixels)
                    RgbRow(row.data(), line, width);
            }
        });
        if (handOff)
            handOff->Hand(slot, first, count);
        first += count;
    }
    guarded([&] { jpeg_finish_decompress(&info); });
    if (handOff)
        handOff->Finish();

    picture.Image = std::move(image);
    picture.Converted = bool(convert);
    if (turning)
        picture.Orientation = 1;
    if (cmyk)
        picture.IccProfile.clear(); // the pixels are sRGB now
    return picture;
}
