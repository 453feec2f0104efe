#include "core/pictures/BmpReader.h"

#include "core/files/FileRead.h"
#include "core/pictures/BmpLayout.h"
#include "core/pictures/BmpRle.h"
#include "core/pictures/BmpRows.h"
#include "core/pictures/PictureMemory.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Rows are read from the file in pieces of about this size (small enough to stay in the cache).
constexpr std::int64_t kChunkBytes = 512 << 10;
// Pictures with fewer rows are read on one thread: a second one would cost more than it saves.
constexpr std::int64_t kMinRowsForTwoThreads = 256;

// Uncompressed rows, each moved to its place (bottom-up files start with the last row); the two halves
// of the file on two threads, each reading its own part.
void ReadRows(const TBmpLayout& layout, int fd, const QString& fileName, QImage& image) {
    const TBmpRowConverter convert(layout);
    const std::int64_t height = layout.Height;
    const std::int64_t rowBytes = layout.RowBytes;
    // Row addresses taken here: the image's own accessors are not for two threads at once.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const auto readRows = [&](std::int64_t first, std::int64_t last) {
        const std::int64_t rowsPerChunk = std::clamp<std::int64_t>(kChunkBytes / rowBytes, 1, height);
        std::vector<unsigned char> chunk(size_t(rowsPerChunk * rowBytes));
        for (std::int64_t row = first; row < last; row += rowsPerChunk) {
            const std::int64_t rows = std::min(rowsPerChunk, last - row);
            // The last row of the file need not carry its padding.
            const std::int64_t bytes = std::min(rows * rowBytes, layout.DataBytes - row * rowBytes);
            ReadExactly(fd, fileName, chunk.data(), bytes, layout.DataOffset + row * rowBytes);
            for (std::int64_t r = 0; r < rows; ++r) {
                const std::int64_t fileRow = row + r;
                const std::int64_t y = layout.TopDown ? fileRow : height - 1 - fileRow;
                convert(chunk.data() + r * rowBytes, reinterpret_cast<QRgb*>(bits + y * bytesPerLine));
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
}

} // namespace

QImage ReadBmp(int fd, std::int64_t fileSize, const QString& fileName, const TPictureLimits& limits) {
    const TBmpLayout layout = ReadBmpLayout(fd, fileSize, fileName, limits);
    const bool rle = layout.Encoding == TBmpEncoding::Rle8 || layout.Encoding == TBmpEncoding::Rle4;
    // A compressed stream is checked whole before memory is taken for what it describes.
    if (rle)
        WalkBmpRle(layout, fd, fileName, nullptr);

    QImage image = NewPicture(layout.Width, layout.Height);
    if (image.isNull())
        throw TPictureTooLarge(
            fileName,
            u"не хватает памяти для снимка размером %1 x %2 пикселей"_s.arg(layout.Width).arg(layout.Height));
    if (rle)
        WalkBmpRle(layout, fd, fileName, &image);
    else
        ReadRows(layout, fd, fileName, image);
    return image;
}
