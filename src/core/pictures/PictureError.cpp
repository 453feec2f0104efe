#include "core/pictures/PictureError.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

TPictureError::TPictureError(const QString& fileName, const QString& reason)
    : std::runtime_error(u"Cannot load picture \"%1\": %2"_s.arg(fileName, reason).toStdString()),
      m_fileName(fileName), m_reason(reason) {}

void CheckPictureLimits(const QString& fileName, std::int64_t width, std::int64_t height,
                        const TPictureLimits& limits) {
    const std::int64_t pixels = width * height;
    if (pixels > limits.MaxPixels)
        throw TPictureTooLarge(
            fileName,
            u"the picture is %1 x %2 pixels, more than the %3 pixels allowed"_s.arg(width).arg(height).arg(
                limits.MaxPixels));
    // One image: rows of at most 2 GiB, addressed by int.
    if (width * 4 > INT32_MAX || height > INT32_MAX)
        throw TPictureTooLarge(
            fileName, u"the picture is %1 x %2 pixels, too large for one image"_s.arg(width).arg(height));
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0 && pixels * 4 > std::int64_t(pages) * pageSize)
        throw TPictureTooLarge(fileName, u"the picture is %1 x %2 pixels; its %3 MB do not fit in the "
                                         u"machine's %4 MB of memory"_s.arg(width)
                                             .arg(height)
                                             .arg(pixels * 4 >> 20)
                                             .arg((std::int64_t(pages) * pageSize) >> 20));
}
