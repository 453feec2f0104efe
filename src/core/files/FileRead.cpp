/*
 * Reads with pread, which takes its position from the caller and leaves the descriptor's shared
 * offset alone. ReadExactly builds on ReadUpTo and turns a short count into TPictureIncomplete.
 */
#include "core/files/FileRead.h"

#include "core/pictures/CountText.h"
#include "core/pictures/PictureError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

std::int64_t ReadUpTo(int fd, const QString& fileName, unsigned char* to, std::int64_t size,
                      std::int64_t offset) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, to + done, size_t(size - done), off_t(offset + done));
        // An interrupted read moved nothing and is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw TPictureError(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        // Zero means the file ended, so the count returned falls short of size.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void ReadExactly(int fd, const QString& fileName, unsigned char* to, std::int64_t size, std::int64_t offset) {
    const std::int64_t got = ReadUpTo(fd, fileName, to, size, offset);
    // For example, asking 100 bytes at offset 1000 from a file that ends at 1060 gives got = 60.
    // The message then names byte 1060, the 100 bytes and offset 1000.
    if (got < size)
        throw TPictureIncomplete(
            fileName, u"файл обрывается на байте %1, а нужно прочитать %2 с байта %3"_s.arg(offset + got)
                          .arg(CountText(size, kBytes))
                          .arg(offset));
}
