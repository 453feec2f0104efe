#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <stdexcept>

// Why a picture file cannot be printed. The message names the file and gives the reason, both as the
// operator reads them: "Не удаётся прочитать снимок «<file>»: <reason>".
class TPictureError : public std::runtime_error {
public:
    TPictureError(const QString& fileName, const QString& reason);
    const QString& FileName() const { return m_fileName; }
    const QString& Reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

// The file is shorter than its own header says: it may still be being written.
class TPictureIncomplete : public TPictureError {
public:
    using TPictureError::TPictureError;
};

// The picture has more pixels than allowed, or its decoded size cannot be had from the system. Its
// pixels have not been read.
class TPictureTooLarge : public TPictureError {
public:
    using TPictureError::TPictureError;
};

// Limits a picture must keep to be read at all.
struct TPictureLimits {
    static constexpr std::int64_t kDefaultMaxPixels = 250'000'000;
    // Width x height at most this (about 1 GB of decoded pixels at the default).
    std::int64_t MaxPixels = kDefaultMaxPixels;
};

// An incomplete picture counts as still being written while the server saw its file change less than
// this long ago; after that it is broken.
constexpr qint64 kStillWritingSeconds = 60;

// Throws TPictureTooLarge naming the file when a picture of that size is above the limits, cannot be
// held as one image, or needs more memory than the machine has.
void CheckPictureLimits(const QString& fileName, std::int64_t width, std::int64_t height,
                        const TPictureLimits& limits);
