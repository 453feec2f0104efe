#pragma once

#include <QImage>
#include <cstddef>

// The EXIF orientation of a picture (TIFF tag 274): how the stored pixels must be turned to stand the
// way the picture was shot.
//   1 as stored               2 mirrored left to right   3 turned by 180°         4 mirrored top to bottom
//   5 mirrored on the main diagonal (rows become columns) 6 turned 90° clockwise
//   7 mirrored on the other diagonal                      8 turned 90° anticlockwise

// The orientation in an Exif block (the TIFF structure that follows "Exif\0\0" in a JPEG APP1
// marker), either byte order: the value of tag 274 in the first directory, 1 when the block has none,
// holds another value or is damaged.
int ExifOrientation(const unsigned char* data, std::size_t size);

// Whether the orientation turns the picture by a quarter (5 to 8): width and height trade places.
bool OrientationSwapsSides(int orientation);

// The picture turned by the orientation (1 to 8), in its own format; any other value returns it as it
// is. A null image when the memory for the turned one cannot be had.
QImage ApplyOrientation(const QImage& image, int orientation);

// Places rows first .. first + count - 1 of a picture stored width x height (Format_ARGB32 pixels, the
// rows one after the other in `rows`) into `upright`, the picture turned by the orientation (5 to 8):
// height x width, Format_ARGB32. Bands of a few rows at a time keep the writes in whole cache lines.
void PlaceRowsTurned(const QRgb* rows, int first, int count, int width, int height, int orientation,
                     QImage& upright);
