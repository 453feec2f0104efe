/*
 * Sends every picture left in a folder of Data/Sent/ to the one folder of Errors/ named after it,
 * each with the same note. It collects the pictures that ErrorsFolder::MoveIn could not place.
 */
#include "core/engine/UnexplainedPictures.h"

#include "core/engine/ErrorsFolder.h"
#include "core/engine/QueueScan.h"
#include "core/files/FolderHandle.h"

QString UnexplainedReason() {
    return QStringLiteral("неизвестно, напечатан ли снимок");
}

QString UnexplainedOrder(const QString& sentFolder) {
    return QStringLiteral("без записи в журнале - ") + sentFolder;
}

QStringList MoveUnexplainedPictures(const TFolderHandle& waiting, const QString& sentFolder,
                                    const std::function<void(const QString&, const QString&)>& moved) {
    const QString order = UnexplainedOrder(sentFolder);
    const TOrderFiles files(waiting);
    QStringList stayed;
    for (const QString& picture : files.Pictures()) {
        const TErrorsPlacement placed =
            ErrorsFolder::MoveIn(waiting, order, picture, files.SettingsName(picture), UnexplainedReason());
        // An empty name means nothing was placed, so the picture stays and is returned. Otherwise
        // the callback gets the name it received in Errors/, which is not always the picture's
        // own.
        if (placed.Name.isEmpty())
            stayed << picture;
        else
            moved(order, placed.Name);
    }
    return stayed;
}
