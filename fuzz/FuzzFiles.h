#pragma once

// The fuzz input as a file: written into a folder of this process's own (in memory where /dev/shm is
// there: the INI writer syncs every file it writes), which goes when the process ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

inline const QTemporaryDir& FuzzFolder() {
    static const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static const QTemporaryDir folder(base + QStringLiteral("/qarn-fuzz-XXXXXX"));
    return folder;
}

// Writes the input as that file of the folder (replacing it) and returns its path.
inline QString WriteFuzzFile(const QString& name, const std::uint8_t* data, std::size_t size) {
    const QString path = FuzzFolder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        __builtin_trap();
    return path;
}
