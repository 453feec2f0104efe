#pragma once

// Orders as order-taking software leaves them in ToPrint: pictures with their settings files, written
// long enough ago to count as complete.
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <fcntl.h>
#include <sys/stat.h>

// Gives a file or folder a modification time in the past, as if it had been written long ago.
inline bool AgeFile(const QString& path, int seconds = 10) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = QDateTime::currentSecsSinceEpoch() - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A picture of one colour in toPrint/order/name with its settings file; false when it could not be
// written.
inline bool AddOrderPicture(const QString& toPrint, const QString& order, const QString& name,
                            const QColor& colour, const QString& format, int copies = 1,
                            QSize size = QSize(600, 400)) {
    const QString dir = toPrint + order;
    if (!QDir().mkpath(dir))
        return false;
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    const QString picture = dir + QLatin1Char('/') + name;
    if (!image.save(picture, "BMP"))
        return false;
    QFile settings(picture + QStringLiteral(".ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write(QStringLiteral("[Main]\r\nFormat=%1\r\nCopies=%2\r\n").arg(format).arg(copies).toUtf8());
    settings.close();
    return AgeFile(picture) && AgeFile(settings.fileName()) && AgeFile(dir);
}
