// Where a picture's files go once the engine is done with it: Data/Sent/, Errors/, or away.
#include "core/engine/PictureCleanUp.h"

#include "core/engine/EngineHost.h"
#include "core/engine/SentPictures.h"
#include "core/files/FolderHandle.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <optional>

TPictureCleanUp::TPictureCleanUp(IEngineHost& host, TDropFromQueue dropFromQueue)
    : m_host(host), m_dropFromQueue(std::move(dropFromQueue)) {}

void TPictureCleanUp::Finish(const TPictureInHand& picture, const TSentJobs& sent) {
    // The files go through the folder they were chosen from and read in, whatever its path holds now.
    const TFolderHandle& orderFolder = picture.OrderFolder;
    const QString orderDir = Path.ToPrint + picture.Order;
    const QString picturePath = orderDir + QLatin1Char('/') + picture.File;
    const QString& settings = picture.SettingsName;

    bool pictureGone = false;
    bool settingsGone = false;
    bool moved = false;
    if (m_journal && !sent.Rows.isEmpty()) {
        // The rows name the folder before the picture moves there: a server ended in between finds
        // the picture by its rows and moves it on.
        const QString folder = QString::number(sent.Rows.first());
        try {
            m_journal->SetSentFolder(sent.Rows, folder);
            const TMoveResult result =
                MovePictureFiles(orderFolder, picture.File, settings, SentFolderPath(Path.Data, folder));
            pictureGone = result != TMoveResult::PictureStays;
            settingsGone = result == TMoveResult::Done;
            moved = true;
        } catch (const std::exception& error) {
            // Without rows naming it nobody would come back for the picture: it is deleted as printed.
            m_host.Log(QStringLiteral("Журнал печати: ") + QString::fromUtf8(error.what()));
        }
    }
    if (!moved) {
        pictureGone = orderFolder.Remove(picture.File);
        settingsGone = pictureGone && !settings.isEmpty() && orderFolder.Remove(settings);
    }

    if (!pictureGone) {
        m_host.Log(QStringLiteral("Ошибка удаления файла отпечатанного заказа :") + picturePath);
        m_host.StopSpool();
    } else if (!settingsGone) {
        m_host.Log(QStringLiteral("Ошибка переноса файла отпечатанного заказа в: ") + picturePath +
                   QStringLiteral(".ini"));
        m_host.StopSpool();
    } else if (!m_dropFromQueue(picture.Order, picture.File, sent.Copies)) {
        m_host.Log(QStringLiteral("Ошибка удаления папки отпечатанного заказа: ") + orderDir);
        m_host.StopSpool();
    }
    Q_EMIT pictureCleared();
}

bool TPictureCleanUp::MoveToErrors(const TPictureInHand& picture) {
    const QString target = Path.Self + QStringLiteral("Errors/") + picture.Order;
    const QString& settings = picture.SettingsName;
    // Out of the order folder the picture was read from; a file of the same name in Errors/ is replaced.
    bool moved = false;
    try {
        const TFolderHandle errors = TFolderHandle::Make(target);
        moved = picture.OrderFolder.MoveTo(picture.File, errors, picture.File, true) &&
                (settings.isEmpty() || picture.OrderFolder.MoveTo(settings, errors, settings, true));
    } catch (const TFolderError&) {
        // Not moved: told below.
    }
    if (!moved) {
        m_host.Log(QStringLiteral("Ошибка переноса файла в папку ошибок: ") + picture.Job());
        return false;
    }
    m_host.Log(QStringLiteral("Файл перенесён в папку ошибок: Errors/") + picture.Job());
    m_dropFromQueue(picture.Order, picture.File, 0);
    Q_EMIT pictureCleared();
    return true;
}

bool TPictureCleanUp::CleanUpSentPicture(const TFolderHandle& orderFolder, const QString& orderName,
                                         const QString& fileName, const QString& settingsName) {
    const QString picture = Path.ToPrint + orderName + QLatin1Char('/') + fileName;
    const std::optional<TJournalEntry> newest =
        m_journal->Newest(TPictureIdentity::Of(orderFolder, orderName, fileName));
    bool removed = false;
    if (newest && newest->State == QLatin1StringView("sent")) {
        // Its job is still followed: the picture waits for it in Data/Sent/.
        QString folder = newest->SentFolder;
        if (folder.isEmpty()) {
            folder = QString::number(newest->Id);
            m_journal->SetSentFolder({newest->Id}, folder);
        }
        removed = MovePictureFiles(orderFolder, fileName, settingsName, SentFolderPath(Path.Data, folder)) ==
                  TMoveResult::Done;
    } else {
        removed = orderFolder.Remove(fileName, true) &&
                  (settingsName.isEmpty() || orderFolder.Remove(settingsName));
    }
    const QString line = removed ? QStringLiteral("Файл уже отпечатан, удалён из очереди: ")
                                 : QStringLiteral("Файл уже отпечатан, но не удаляется: ");
    const QString key = picture + QStringLiteral("\n") + line;
    if (!m_sentTold.contains(key))
        m_host.Log(line + orderName + QLatin1Char('/') + fileName +
                   (removed ? QString() : QStringLiteral(" - файл пропущен")));
    m_sentTold.insert(key);
    return removed;
}
