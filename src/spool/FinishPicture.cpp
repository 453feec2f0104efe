// Completing a picture: its files go, its list entry goes, and after the order's last picture the
// order's entry and folder go too.
#include "common/Path.h"
#include "spool/DeleteDirTree.h"
#include "spool/QueueScan.h"
#include "spool/Spooler.h"
#include "spool/TTH.h"

#include <QDir>

void TTH::FinishPicture() {
    const QString orderDir = Path.ToPrint + FOrderName;
    const QString picture = orderDir + QLatin1Char('/') + FFileName;
    const QString settings = FindPictureSettingsFile(orderDir, FFileName);

    if (!DeleteFile(picture)) {
        SyncLog(QStringLiteral("Ошибка удаления файла отпечатанного заказа :") + picture);
        SyncStopSpool();
    } else if (settings.isEmpty() || !DeleteFile(settings)) {
        SyncLog(QStringLiteral("Ошибка переноса файла отпечатанного заказа в: ") + picture +
                QStringLiteral(".ini"));
        SyncStopSpool();
    } else if (!m_owner->DropFinishedPicture(FOrderName, FFileName)) {
        SyncLog(QStringLiteral("Ошибка удаления папки отпечатанного заказа: ") + orderDir);
        SyncStopSpool();
    }
    Q_EMIT m_owner->pictureCleared();
}
