#pragma once

#include <QString>
#include <cstdint>

// Positioned reads from an open file (any thread may read the same descriptor at once). A file that
// ends before the bytes asked for throws TPictureIncomplete, a failing read TPictureError; both name
// the file.

// Reads exactly `size` bytes at `offset`.
void ReadExactly(int fd, const QString& fileName, unsigned char* to, std::int64_t size, std::int64_t offset);
// Reads up to `size` bytes at `offset`; fewer only at the end of the file. Returns the count.
std::int64_t ReadUpTo(int fd, const QString& fileName, unsigned char* to, std::int64_t size,
                      std::int64_t offset);
