#pragma once

// The benchmarks' pictures: one photo-like pattern (smooth gradients, soft shapes, fine texture and
// sensor-like noise) written as a 24-bit BMP, as a camera's JPEG, or as a 16-bit TIFF. Each returns false
// when the file cannot be written.

#include <QString>

// A 24-bit BMP.
bool WriteTestPicture(const QString& path, int width, int height);

// A baseline JPEG of that quality (4:2:0), with the ICC profile of the file `profile` embedded (none when
// empty) and an Exif block holding the orientation (none when 0). The pixels are stored as a camera
// turned that way stores them: turned by the orientation, the picture shows the pattern upright, of
// width x height (for 5 to 8 the stored picture is height x width).
bool WriteTestJpeg(const QString& path, int width, int height, int quality, const QString& profile,
                   int orientation);

// An uncompressed 16-bit RGB TIFF, the profile embedded as for the JPEG.
bool WriteTestTiff16(const QString& path, int width, int height, const QString& profile);
