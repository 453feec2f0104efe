// Completing a picture: its files leave the order (to wait in Data/Sent/ for their jobs to print, or
// deleted when nothing is to be waited for), its list entry goes, and after the order's last picture
// the order's entry and folder go too.
#include "common/Path.h"
#include "spool/PrintJournal.h"
#include "spool/QueueScan.h"
#include "spool/SentPictures.h"
#include "spool/Spooler.h"
#include "spool/TTH.h"

#include <QDir>
#include <utility>

void TTH::FinishPicture() {
    // The files go through the folder they were chosen from and read in, whatever its path holds now.
    const TFolderHandle& orderFolder = FOrderFolder;
    const QString orderDir = Path.ToPrint + FOrderName;
    const QString picture = orderDir + QLatin1Char('/') + FFileName;
    const QString settings = FSettingsName;
    const QList<qint64> rows = std::exchange(SentRows, {});

    bool pictureGone = false;
    bool settingsGone = false;
    bool moved = false;
    TPrintJournal* journal = m_owner->Journal();
    if (journal && !rows.isEmpty()) {
        // The rows name the folder before the picture moves there: a server ended in between finds
        // the picture by its rows and moves it on.
        const QString folder = QString::number(rows.first());
        try {
            journal->SetSentFolder(rows, folder);
            const TMoveResult result =
                MovePictureFiles(orderFolder, FFileName, settings, SentFolderPath(Path.Data, folder));
            pictureGone = result != TMoveResult::PictureStays;
            settingsGone = result == TMoveResult::Done;
            moved = true;
        } catch (const std::exception& error) {
            // Without rows naming it nobody would come back for the picture: it is deleted as printed.
            SyncLog(QStringLiteral("Журнал печати: ") + QString::fromUtf8(error.what()));
        }
    }
    if (!moved) {
        pictureGone = orderFolder.Remove(FFileName);
        settingsGone = pictureGone && !settings.isEmpty() && orderFolder.Remove(settings);
    }

    if (!pictureGone) {
        SyncLog(QStringLiteral("Ошибка удаления файла отпечатанного заказа :") + picture);
        SyncStopSpool();
    } else if (!settingsGone) {
        SyncLog(QStringLiteral("Ошибка переноса файла отпечатанного заказа в: ") + picture +
                QStringLiteral(".ini"));
        SyncStopSpool();
    } else if (!m_owner->DropFinishedPicture(FOrderName, FFileName, std::exchange(CopiesSent, 0))) {
        SyncLog(QStringLiteral("Ошибка удаления папки отпечатанного заказа: ") + orderDir);
        SyncStopSpool();
    }
    Q_EMIT m_owner->pictureCleared();
}
