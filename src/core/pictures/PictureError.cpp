/*
 * Builds the operator's message for picture errors and checks a picture's size before its pixels
 * are decoded. Three checks are made in turn: the pixel limit, what one image can address, and the
 * machine's physical memory.
 */
#include "core/pictures/PictureError.h"

#include "core/pictures/CountText.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

TPictureError::TPictureError(const QString& fileName, const QString& reason)
    : std::runtime_error(u"Не удаётся прочитать снимок «%1»: %2"_s.arg(fileName, reason).toStdString()),
      m_fileName(fileName), m_reason(reason) {}

void CheckPictureLimits(const QString& fileName, std::int64_t width, std::int64_t height,
                        const TPictureLimits& limits) {
    // For example, 20000 x 15000 = 300 000 000 pixels is above the default of 250 000 000.
    const std::int64_t pixels = width * height;
    if (pixels > limits.MaxPixels)
        throw TPictureTooLarge(
            fileName, u"снимок размером %1 x %2 пикселей превышает предел в %3"_s.arg(width).arg(height).arg(
                          CountText(limits.MaxPixels, kPixels)));
    // One image: rows of at most 2 GiB, addressed by int.
    if (width * 4 > INT32_MAX || height > INT32_MAX)
        throw TPictureTooLarge(
            fileName,
            u"снимок размером %1 x %2 пикселей слишком велик для одного изображения"_s.arg(width).arg(
                height));
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When sysconf fails (-1) or returns 0, this check is skipped. Both sizes are reported in MiB
    // by shifting right 20 bits.
    if (pages > 0 && pageSize > 0 && pixels * 4 > std::int64_t(pages) * pageSize)
        throw TPictureTooLarge(fileName, u"снимку размером %1 x %2 пикселей нужно %3 МБ памяти, а у "
                                         u"компьютера всего %4 МБ"_s.arg(width)
                                             .arg(height)
                                             .arg(pixels * 4 >> 20)
                                             .arg((std::int64_t(pages) * pageSize) >> 20));
}
