#pragma once

#include "core/colour/PictureProfiles.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The colour dialog's sample picture, read as the print step reads a picture: by our strict readers
// (PictureLoader.h), turned upright by its EXIF orientation, its embedded profile beside it, any
// transparency laid over white.
struct TSamplePicture {
    // Format_BGR888, the file's own values.
    QImage Pixels;
    // The profile embedded in the file (empty: none), and what it is.
    QByteArray Profile;
    TEmbeddedProfile Examined;
    // Format_BGR888, as the picture prints with the printer's colour transform off: converted to sRGB
    // (perceptual) when its profile is not sRGB, else its own values.
    QImage Shown;
};

// The sample in the file; null images when the file does not exist, is no regular file or cannot be
// decoded.
TSamplePicture LoadSamplePicture(const QString& fileName);

// Loads the sample into `bitmap` as it is shown (TSamplePicture::Shown). Returns false and leaves
// `bitmap` as it was when the file does not exist. A file that exists but cannot be decoded also
// returns false and leaves `bitmap` empty (0 x 0), so that no stale picture stands for it. True when
// the picture was loaded.
bool LoadPictureToBitmap(const QString& fileName, QImage& bitmap);
