#pragma once

#include <QImage>
#include <cstddef>

// Memory for decoded pictures. The block of the last large picture is kept when its image is released,
// so the next picture of about the same size takes it again with its pages already faulted in (a 96 MB
// picture in fresh memory costs a quarter of a second in page faults). At most one block is kept, and
// none larger than kKeptPictureBytes: the memory of an unusually large picture goes back to the system
// with its image.

// The largest block kept between pictures (a 64-megapixel picture).
constexpr std::size_t kKeptPictureBytes = std::size_t(256) << 20;

// An ARGB32 image of that size, or a null image when the memory cannot be had. Its pixels are NOT
// cleared: they may be those of an earlier picture, and the caller writes every one of them.
QImage NewPicture(int width, int height);

// Bytes held now in the kept block (for tests and diagnostics).
std::size_t KeptPictureMemory();
