#pragma once

#include "core/pictures/BmpLayout.h"

#include <QImage>

// Walks the RLE8 or RLE4 pixel stream of a BMP from its data offset. Throws TPictureIncomplete when the
// file ends before the stream reaches its end-of-picture mark or its last row. With an image (of the
// layout's size), every pixel of it is written: those the stream sets from the palette, the skipped
// ones transparent black; without one the stream is only checked.
void WalkBmpRle(const TBmpLayout& layout, int fd, const QString& fileName, QImage* image);
