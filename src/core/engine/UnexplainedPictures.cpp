#include "core/engine/UnexplainedPictures.h"

#include "core/engine/ErrorsFolder.h"
#include "core/engine/QueueScan.h"
#include "core/engine/SentPictures.h"

#include <QDir>
#include <QFileInfo>

QString UnexplainedReason() {
    return QStringLiteral("неизвестно, напечатан ли снимок");
}

QString UnexplainedOrder(const QString& sentFolder) {
    return QStringLiteral("без записи в журнале - ") + sentFolder;
}

QStringList MoveUnexplainedPictures(const QString& sentFolderPath, const QString& sentFolder,
                                    const std::function<void(const QString&, const QString&)>& moved) {
    const QString order = UnexplainedOrder(sentFolder);
    QStringList stayed;
    for (const QString& picture : ListPictures(sentFolderPath)) {
        const QString settings = FindPictureSettingsFile(sentFolderPath, picture);
        if (MovePictureFiles(QDir(sentFolderPath).filePath(picture), settings,
                             ErrorsFolder::Path() + order) == TMoveResult::PictureStays) {
            stayed << picture;
            continue;
        }
        ErrorsFolder::WriteReason(order, picture, UnexplainedReason());
        moved(order, picture);
    }
    // Only an empty folder goes: whatever else is in it stays for the operator.
    QDir().rmdir(sentFolderPath);
    return stayed;
}
