#include "platform/PictureLoader.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Pictures larger than this are refused rather than allocated (4 GiB of ARGB).
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 30;
// Rows are read from the file in pieces of about this size (small enough to stay in the cache).
constexpr std::int64_t kChunkBytes = 512 << 10;
// Pictures with fewer rows are read on one thread: a second one would cost more than it saves.
constexpr std::int64_t kMinRowsForTwoThreads = 256;

[[noreturn]] void Fail(const QString& fileName, const QString& reason) {
    throw std::runtime_error(u"Cannot load picture \"%1\": %2"_s.arg(fileName, reason).toStdString());
}

std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::int32_t I32(const unsigned char* p) {
    return std::int32_t(U32(p));
}
std::uint16_t U16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// Reads exactly `size` bytes at `offset` of the open file (any thread may do so at once).
void ReadAt(int fd, const QString& fileName, unsigned char* to, std::int64_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, to, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            Fail(fileName,
                 got < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : u"the file is truncated"_s);
        to += got;
        offset += got;
        size -= got;
    }
}

// File rows (B, G, R[, X]) into ARGB32 rows, alpha 255. A little-endian 32-bit word read from B, G, R
// is already the ARGB32 value less its alpha: four 24-bit pixels are three words.
void Expand24(const unsigned char* s, int width, QRgb* d) {
    int x = 0;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        for (; x + 4 <= width; x += 4, s += 12) {
            std::uint32_t w[3];
            std::memcpy(w, s, 12);
            d[x] = 0xFF000000u | w[0];
            d[x + 1] = 0xFF000000u | w[0] >> 24 | w[1] << 8;
            d[x + 2] = 0xFF000000u | w[1] >> 16 | w[2] << 16;
            d[x + 3] = 0xFF000000u | w[2] >> 8;
        }
    }
    for (; x < width; ++x, s += 3)
        d[x] = 0xFF000000u | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0];
}
void Expand32(const unsigned char* s, int width, QRgb* d) {
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(d, s, size_t(width) * 4);
        for (int x = 0; x < width; ++x)
            d[x] |= 0xFF000000u;
        return;
    }
    for (int x = 0; x < width; ++x)
        d[x] = 0xFF000000u | std::uint32_t(s[4 * x + 2]) << 16 | std::uint32_t(s[4 * x + 1]) << 8 | s[4 * x];
}

#ifdef __linux__
// The memory of the last large picture, kept when its image is released so the next picture of about
// the same size takes it again: its pages are already faulted in (a 96 MB picture in fresh memory costs
// a quarter of a second in page faults). At most one block is kept.
class TPictureMemory {
public:
    // Never destroyed: an image may be released during the program's exit.
    static TPictureMemory& Instance() {
        static TPictureMemory* memory = new TPictureMemory;
        return *memory;
    }
    TPictureMemory(const TPictureMemory&) = delete;
    TPictureMemory& operator=(const TPictureMemory&) = delete;

    // A block of at least `bytes` (a whole number of huge pages), aligned to a huge page; null when
    // there is no memory.
    void* Take(size_t bytes) {
        {
            const std::lock_guard lock(m_mutex);
            // Reused unless it is much larger than needed (then it goes back to the system).
            if (m_block != nullptr && m_bytes >= bytes && m_bytes - bytes <= m_bytes / 4) {
                void* block = std::exchange(m_block, nullptr);
                m_taken.push_back({block, m_bytes});
                return block;
            }
            std::free(std::exchange(m_block, nullptr));
        }
        void* block = std::aligned_alloc(kHuge, bytes);
        if (block == nullptr)
            return nullptr;
        madvise(block, bytes, MADV_HUGEPAGE); // advice only: 4 KiB pages where it is refused
        const std::lock_guard lock(m_mutex);
        m_taken.push_back({block, bytes});
        return block;
    }
    // An image's block coming back; kept in place of the one kept before.
    void Give(void* block) {
        const std::lock_guard lock(m_mutex);
        size_t bytes = 0;
        for (auto it = m_taken.begin(); it != m_taken.end(); ++it) {
            if (it->first == block) {
                bytes = it->second;
                m_taken.erase(it);
                break;
            }
        }
        std::free(std::exchange(m_block, block));
        m_bytes = bytes;
    }

    static constexpr size_t kHuge = size_t(2) << 20;

private:
    TPictureMemory() = default;
    std::mutex m_mutex;
    void* m_block = nullptr;
    size_t m_bytes = 0;
    std::vector<std::pair<void*, size_t>> m_taken;
};
#endif

// An ARGB32 image for the decoded pixels. Large ones get memory in huge pages where the system offers
// them, kept from picture to picture (TPictureMemory).
QImage NewPicture(int width, int height) {
#ifdef __linux__
    constexpr size_t kHuge = TPictureMemory::kHuge;
    const size_t bytes = (size_t(width) * 4 * size_t(height) + kHuge - 1) / kHuge * kHuge;
    if (bytes >= 16 * kHuge) {
        void* memory = TPictureMemory::Instance().Take(bytes);
        if (memory != nullptr) {
            QImage image(
                static_cast<uchar*>(memory), width, height, qsizetype(width) * 4, QImage::Format_ARGB32,
                [](void* info) { TPictureMemory::Instance().Give(info); }, memory);
            if (!image.isNull())
                return image;
            TPictureMemory::Instance().Give(memory);
        }
    }
#endif
    return QImage(width, height, QImage::Format_ARGB32);
}

// The BMP fast path. Returns a null image when the file is not a BMP this path reads (the generic
// readers take it then); throws for one it should read but that is broken.
QImage ReadPlainBmp(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        Fail(fileName, file.errorString());
    const std::int64_t fileSize = file.size();

    constexpr int kFileHeader = 14;
    unsigned char header[kFileHeader + 124] = {};
    if (fileSize < kFileHeader + 4)
        return QImage();
    const int fd = file.handle();
    ReadAt(fd, fileName, header, kFileHeader + 4, 0);
    if (header[0] != 'B' || header[1] != 'M')
        return QImage();
    const std::uint32_t infoSize = U32(header + kFileHeader);
    if (infoSize != 40 && infoSize != 108 && infoSize != 124)
        return QImage(); // core (OS/2) and the rare V2/V3 headers: the generic reader
    if (fileSize < kFileHeader + std::int64_t(infoSize))
        Fail(fileName, u"the bitmap header is truncated"_s);
    ReadAt(fd, fileName, header + kFileHeader + 4, infoSize - 4, kFileHeader + 4);

    const unsigned char* info = header + kFileHeader;
    const std::uint32_t dataOffset = U32(header + 10);
    const std::int32_t width = I32(info + 4);
    const std::int32_t rawHeight = I32(info + 8);
    const std::uint16_t planes = U16(info + 12);
    const std::uint16_t bitCount = U16(info + 14);
    const std::uint32_t compression = U32(info + 16);
    if (compression != 0 || (bitCount != 24 && bitCount != 32))
        return QImage(); // palettes, RLE, bit fields: the generic reader

    if (planes != 1)
        Fail(fileName, u"the bitmap header has %1 planes"_s.arg(planes));
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        Fail(fileName, u"the bitmap is %1 x %2 pixels"_s.arg(width).arg(rawHeight));
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -std::int64_t(rawHeight) : rawHeight;
    if (std::int64_t(width) * height > kMaxPixels || height > INT32_MAX ||
        std::int64_t(width) * 4 > INT32_MAX)
        Fail(fileName, u"the bitmap is too large (%1 x %2 pixels)"_s.arg(width).arg(height));
    const std::int64_t rowBytes = (std::int64_t(width) * bitCount + 31) / 32 * 4;
    if (dataOffset < kFileHeader + infoSize || dataOffset > fileSize)
        Fail(fileName, u"the pixel data offset %1 is outside the file"_s.arg(dataOffset));
    // The last row need not carry its padding.
    const std::int64_t dataBytes = rowBytes * (height - 1) + std::int64_t(width) * (bitCount / 8);
    if (fileSize - dataOffset < dataBytes)
        Fail(fileName, u"the file is truncated (%1 bytes of pixels, %2 expected)"_s.arg(fileSize - dataOffset)
                           .arg(dataBytes));

    QImage image = NewPicture(width, int(height));
    if (image.isNull())
        Fail(fileName, u"not enough memory for %1 x %2 pixels"_s.arg(width).arg(height));
    // Whole rows at a time, each moved to its place (bottom-up files start with the last row); the
    // two halves of the file on two threads, each reading its own part.
    // Row addresses taken here: the image's own accessors are not for two threads at once.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const auto readRows = [&](std::int64_t first, std::int64_t last) {
        const std::int64_t rowsPerChunk = std::clamp<std::int64_t>(kChunkBytes / rowBytes, 1, height);
        std::vector<unsigned char> chunk(size_t(rowsPerChunk * rowBytes));
        for (std::int64_t row = first; row < last; row += rowsPerChunk) {
            const std::int64_t rows = std::min(rowsPerChunk, last - row);
            const std::int64_t bytes = std::min(rows * rowBytes, dataBytes - row * rowBytes);
            ReadAt(fd, fileName, chunk.data(), bytes, dataOffset + row * rowBytes);
            for (std::int64_t r = 0; r < rows; ++r) {
                const std::int64_t fileRow = row + r;
                const int y = int(topDown ? fileRow : height - 1 - fileRow);
                QRgb* d = reinterpret_cast<QRgb*>(bits + qsizetype(y) * bytesPerLine);
                const unsigned char* s = chunk.data() + r * rowBytes;
                if (bitCount == 24)
                    Expand24(s, width, d);
                else
                    Expand32(s, width, d);
            }
        }
    };
    const std::int64_t half = height >= kMinRowsForTwoThreads ? height / 2 : height;
    std::exception_ptr secondError;
    std::thread second;
    if (half < height) {
        try {
            second = std::thread([&] {
                try {
                    readRows(half, height);
                } catch (...) {
                    secondError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: all rows here.
        }
    }
    std::exception_ptr firstError;
    try {
        readRows(0, second.joinable() ? half : height);
    } catch (...) {
        firstError = std::current_exception();
    }
    if (second.joinable())
        second.join();
    if (firstError)
        std::rethrow_exception(firstError);
    if (secondError)
        std::rethrow_exception(secondError);
    return image;
}

} // namespace

QImage LoadPicture(const QString& fileName) {
    QImage image = ReadPlainBmp(fileName);
    if (!image.isNull())
        return image;

    QImageReader reader(fileName);
    reader.setAutoTransform(false);
    // Large photos are the point of this program: allow up to 1 GiB per picture.
    reader.setAllocationLimit(1024);
    if (!reader.read(&image) || image.isNull()) {
        const QString reason = reader.errorString();
        Fail(fileName, reason.isEmpty() ? u"the picture could not be decoded"_s : reason);
    }
    // A colour space travels with the image as a label only: converting the pixel format keeps the
    // file's values.
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull())
        Fail(fileName, u"not enough memory to convert the picture"_s);
    return image;
}
