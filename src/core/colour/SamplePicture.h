#pragma once

#include <QImage>
#include <QString>

// Loads the sample picture of the colour dialog into `bitmap` as Format_BGR888, with its embedded RGB
// colour profile applied (converted to sRGB, perceptual) and any transparency laid over white. Embedded
// profiles are a JPEG's APP2 "ICC_PROFILE" segments, a PNG's iCCP chunk and the PROFILE_EMBEDDED data of
// a BMP with a BITMAPV5HEADER; every length and offset is checked against the file, as the files come
// from outside. A picture without a profile, or with one that is not RGB or does not open, loads with
// its own values.
//
// Returns false and leaves `bitmap` as it was when the file does not exist. A file that exists but
// cannot be decoded also returns false and leaves `bitmap` empty (0 x 0), so that no stale picture
// stands for it. True when the picture was loaded.
bool LoadPictureToBitmap(const QString& fileName, QImage& bitmap);
