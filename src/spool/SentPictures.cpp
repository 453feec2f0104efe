/*
 * Moves a picture and its settings file into a folder under Sent, and moves a sent picture back
 * into an order folder. MoveFile never overwrites and copies then deletes across file systems;
 * MovePictureFiles moves the picture before its settings and reports how far it got.
 * RestoreSentPicture checks for name clashes, may rewrite Copies, renews the picture's time, then
 * moves the settings before the picture.
 */
#include "spool/SentPictures.h"

#include "platform/IniFile.h"
#include "spool/DeleteDirTree.h"
#include "spool/QueueScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Renames without replacing anything; across file systems copies and deletes. False when the file
// stays where it was.
bool MoveFile(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes an existing target an error instead of replacing it; only EXDEV
    // (another file system) leads on to the copy.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    if (!QFile::copy(from, to))
        return false;
    // When the source cannot be deleted, the copy is deleted again so the false result holds.
    if (!DeleteFile(from)) {
        DeleteFile(to);
        return false;
    }
    return true;
}
} // namespace

QString SentFolderPath(const QString& dataDir, const QString& folder) {
    // For dataDir "/data/" and folder "A" this gives "/data/Sent/A/", so dataDir must end with a
    // slash.
    return dataDir + QStringLiteral("Sent/") + folder + QLatin1Char('/');
}

TMoveResult MovePictureFiles(const QString& picture, const QString& settings, const QString& folder) {
    const QString target = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!QDir().mkpath(target) || !MoveFile(picture, target + QFileInfo(picture).fileName()))
        return TMoveResult::PictureStays;
    // An empty settings path also gives SettingsStay, after the picture has moved.
    if (settings.isEmpty() || !MoveFile(settings, target + QFileInfo(settings).fileName()))
        return TMoveResult::SettingsStay;
    return TMoveResult::Done;
}

TRestoreResult RestoreSentPicture(const QString& folder, const QString& pictureName, const QString& orderDir,
                                  int copies) {
    const QString source = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString picture = source + pictureName;
    const QString settings = FindPictureSettingsFile(source, pictureName);
    const QString target = orderDir + QLatin1Char('/');
    // Either name taken in the order stops the restore before anything is changed.
    if (QFileInfo::exists(target + pictureName) ||
        (!settings.isEmpty() && QFileInfo::exists(target + QFileInfo(settings).fileName())))
        return TRestoreResult::NameTaken;
    try {
        if (copies > 0 && !settings.isEmpty())
            TIniFile(settings).WriteInteger(QStringLiteral("Main"), QStringLiteral("Copies"), copies);
    } catch (const IniWriteError&) {
        return TRestoreResult::Failed;
    }
    // A new time first, so the picture is never seen in its order as the one that was sent.
    if (::utimensat(AT_FDCWD, QFile::encodeName(picture).constData(), nullptr, 0) != 0)
        return TRestoreResult::Failed;
    // With no settings passed, a moved file comes back as SettingsStay, so only PictureStays means
    // failure.
    if (!settings.isEmpty() &&
        MovePictureFiles(settings, {}, target) == TMoveResult::PictureStays) // the settings go first:
        return TRestoreResult::Failed; // a picture without them would be passed over
    if (MovePictureFiles(picture, {}, target) == TMoveResult::PictureStays)
        return TRestoreResult::Failed;
    return TRestoreResult::Done;
}
