#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The colour profile a BMP file embeds: a BITMAPV5HEADER (124 bytes or more) whose colour space is
// PROFILE_EMBEDDED ('MBED'), its profile bProfileSize bytes at bProfileData from the start of the info
// header. Empty when the file embeds none, or when the fields do not hold together (the profile
// outside the file, too small or above 64 MB): such a picture is taken as one without a profile.
// Reads are positioned (the descriptor's offset is left as it was); a failing read throws
// TPictureError naming the file.
QByteArray ReadBmpProfile(int fd, std::int64_t fileSize, const QString& fileName);
