/*
 * Moves a picture and its settings file between an order folder and Data/Sent/<folder>, always
 * working through open folder handles. The path overloads open the folders and hand off to the
 * handle overloads, and they turn folder errors into a result value instead of an exception.
 * Sending moves the picture first and then its settings file. Restoring moves the settings file
 * first and then the picture.
 */
#include "core/engine/SentPictures.h"

#include "core/engine/QueueScan.h"
#include "core/files/IniFile.h"
#include "core/system/OwnFolders.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

// Example: dataDir "/d/" and folder "x" give "/d/Sent/x/". dataDir is expected to end with a
// slash.
QString SentFolderPath(const QString& dataDir, const QString& folder) {
    return dataDir + QStringLiteral("Sent/") + folder + QLatin1Char('/');
}

TMoveResult MovePictureFiles(const TFolderHandle& from, const QString& picture, const QString& settings,
                             const QString& folder) {
    TFolderHandle target;
    try {
        // If the target folder cannot be made or opened, nothing has moved yet, so the result is
        // PictureStays.
        target = TFolderHandle::Make(folder);
    } catch (const TFolderError&) {
        return TMoveResult::PictureStays;
    }
    return MovePictureFiles(from, picture, settings, target);
}

TMoveResult MovePictureFiles(const TFolderHandle& from, const QString& picture, const QString& settings,
                             const TFolderHandle& target) {
    if (!from.MoveTo(picture, target, picture))
        return TMoveResult::PictureStays;
    // An empty settings name also gives SettingsStay, so a picture sent without a settings file
    // never reports Done.
    if (settings.isEmpty() || !from.MoveTo(settings, target, settings))
        return TMoveResult::SettingsStay;
    return TMoveResult::Done;
}

TFolderHandle SentFolder(const QString& folder, bool make) {
    const TFolderHandle sent = OwnFolders::Open(QStringLiteral("Data/Sent"), make);
    // With make, Data/Sent and the subfolder are made when missing; without it, a missing folder
    // throws.
    return make ? sent.MakeFolder(folder) : sent.OpenFolder(folder);
}

TMoveResult MovePictureFiles(const QString& picture, const QString& settings, const QString& folder) {
    const QFileInfo pictureInfo(picture);
    try {
        const TFolderHandle from = TFolderHandle::Open(pictureInfo.absolutePath());
        if (!settings.isEmpty() && QFileInfo(settings).absolutePath() != pictureInfo.absolutePath())
            return TMoveResult::PictureStays; // both live in one folder
        return MovePictureFiles(from, pictureInfo.fileName(),
                                settings.isEmpty() ? QString() : QFileInfo(settings).fileName(), folder);
    } catch (const TFolderError&) {
        return TMoveResult::PictureStays;
    }
}

TRestoreResult RestoreSentPicture(const QString& folder, const QString& pictureName, const QString& orderDir,
                                  int copies) {
    try {
        return RestoreSentPicture(TFolderHandle::Open(folder), pictureName, orderDir, copies);
    } catch (const TFolderError&) {
        return TRestoreResult::Failed;
    }
}

TRestoreResult RestoreSentPicture(const TFolderHandle& from, const QString& pictureName,
                                  const QString& orderDir, int copies) {
    QString settingsName;
    try {
        // Listing the sent folder once finds the settings file's name in any letter case.
        settingsName = TOrderFiles(from).SettingsName(pictureName);
    } catch (const TFolderError&) {
        return TRestoreResult::Failed;
    }
    const QString settings = settingsName.isEmpty() ? QString() : from.PathOf(settingsName);
    TFolderHandle order;
    try {
        // The order folder is made inside its queue folder and opened from it: a link put in its place
        // is never followed.
        QString orderPath = orderDir;
        // Trailing slashes are dropped so the last part is the order's name: "/q/A//" becomes
        // "/q/A", with parent "/q" and name "A". A lone "/" is kept.
        while (orderPath.size() > 1 && orderPath.endsWith(QLatin1Char('/')))
            orderPath.chop(1);
        const QFileInfo orderInfo(orderPath);
        const TFolderHandle queue = TFolderHandle::Open(orderInfo.absolutePath());
        // The folder is made relative to the queue folder's descriptor. EEXIST is accepted so an
        // existing order folder is reused, and it is then opened from the same handle.
        if (::mkdirat(queue.Fd(), QFile::encodeName(orderInfo.fileName()).constData(), 0777) != 0 &&
            errno != EEXIST)
            return TRestoreResult::Failed;
        order = queue.OpenFolder(orderInfo.fileName());
    } catch (const TFolderError&) {
        return TRestoreResult::Failed;
    }
    // A picture or settings name already in the order gives NameTaken before anything is written
    // or moved.
    if (order.StatOf(pictureName) || (!settingsName.isEmpty() && order.StatOf(settingsName)))
        return TRestoreResult::NameTaken;
    try {
        // The copies are written into the settings file while it is still in the sent folder;
        // copies 0 leaves the count as it was.
        if (copies > 0 && !settings.isEmpty())
            TIniFile(settings).WriteInteger(QStringLiteral("Main"), QStringLiteral("Copies"), copies);
    } catch (const TIniWriteError&) {
        return TRestoreResult::Failed;
    }
    // A new time first, so the picture is never seen in its order as the one that was sent.
    if (::utimensat(from.Fd(), QFile::encodeName(pictureName).constData(), nullptr, AT_SYMLINK_NOFOLLOW) != 0)
        return TRestoreResult::Failed;
    // The settings go first: a picture without them would be passed over.
    if (!settingsName.isEmpty() && !from.MoveTo(settingsName, order, settingsName))
        return TRestoreResult::Failed;
    // If this move fails, the settings file has already moved into the order, and the result is
    // Failed.
    if (!from.MoveTo(pictureName, order, pictureName))
        return TRestoreResult::Failed;
    return TRestoreResult::Done;
}
