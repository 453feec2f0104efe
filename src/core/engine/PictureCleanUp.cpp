// Where a picture's files go once the engine is done with it: Data/Sent/, Errors/, or away.
#include "core/engine/PictureCleanUp.h"

#include "core/engine/EngineHost.h"
#include "core/engine/ErrorsFolder.h"
#include "core/engine/SentPictures.h"
#include "core/files/FolderHandle.h"
#include "core/journal/PrintJournal.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString UserName(uid_t uid) {
    if (const passwd* user = ::getpwuid(uid); user != nullptr && user->pw_name != nullptr)
        return QString::fromLocal8Bit(user->pw_name);
    return QString::number(uid);
}
} // namespace

QString RemovalFailure(const TFolderHandle& folder, const QString& name, int error) {
    if (error == EACCES || error == EPERM) {
        // Removing a file needs the right to write its folder (and, in a sticky folder, to own the file).
        QString owners;
        struct stat folderStatus {};
        if (::fstat(folder.Fd(), &folderStatus) == 0)
            owners = QStringLiteral("папка заказа принадлежит пользователю ") + UserName(folderStatus.st_uid);
        if (const std::optional<struct stat> file = folder.StatOf(name))
            owners += (owners.isEmpty() ? QString() : QStringLiteral(", ")) +
                      QStringLiteral("файл принадлежит пользователю ") + UserName(file->st_uid);
        return QStringLiteral("нет прав на удаление (") + owners + QStringLiteral("; сервер работает как ") +
               UserName(::geteuid()) + QLatin1Char(')');
    }
    if (error == 0)
        return QStringLiteral("неизвестна");
    return QString::fromLocal8Bit(std::strerror(error));
}

QString TestPrintFolderName(const QString& order, int attempt) {
    return QStringLiteral("TestPrint/") + order +
           (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
}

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
    int failure = 0;       // errno of the removal or move that failed
    QString folderTrouble; // why Data/Sent/<row> could not be opened
    if (m_journal && !sent.Rows.isEmpty()) {
        // The rows name the folder before the picture moves there: a server ended in between finds
        // the picture by its rows and moves it on.
        const QString folder = QString::number(sent.Rows.first());
        try {
            m_journal->SetSentFolder(sent.Rows, folder);
        } catch (const std::exception& error) {
            // The picture waits there all the same, never deleted: were its job lost, it could not print
            // again. No row names it, so at the next start it goes to Errors/ for the operator.
            m_host.Log(QStringLiteral("Журнал печати: ") + QString::fromUtf8(error.what()));
        }
        errno = 0;
        TMoveResult result = TMoveResult::PictureStays;
        try {
            result = MovePictureFiles(orderFolder, picture.File, settings, SentFolder(folder, true));
        } catch (const TFolderError& error) {
            folderTrouble = QString::fromUtf8(error.what());
        }
        failure = errno;
        pictureGone = result != TMoveResult::PictureStays;
        settingsGone = result == TMoveResult::Done;
        moved = true;
    }
    if (!moved) {
        errno = 0;
        pictureGone = orderFolder.Remove(picture.File);
        settingsGone = pictureGone && !settings.isEmpty() && orderFolder.Remove(settings);
        failure = errno;
    }

    if (!pictureGone) {
        m_host.Log(QStringLiteral("Ошибка удаления файла отпечатанного заказа: ") + picturePath);
        m_host.Log(QStringLiteral("Причина: ") + (folderTrouble.isEmpty()
                                                      ? RemovalFailure(orderFolder, picture.File, failure)
                                                      : folderTrouble));
        m_host.StopSpool();
    } else if (!settingsGone) {
        m_host.Log(QStringLiteral("Ошибка переноса файла отпечатанного заказа в: ") + picturePath +
                   QStringLiteral(".ini"));
        m_host.Log(QStringLiteral("Причина: ") + RemovalFailure(orderFolder, settings, failure));
        m_host.StopSpool();
    } else if (!m_dropFromQueue(picture.Order, picture.File, sent.Copies)) {
        m_host.Log(QStringLiteral("Ошибка удаления папки отпечатанного заказа: ") + orderDir);
        m_host.StopSpool();
    }
    Q_EMIT pictureCleared();
}

void TPictureCleanUp::FinishTest(const TPictureInHand& picture, const QString& format, int copies) {
    const TFolderHandle& orderFolder = picture.OrderFolder;
    const QString& settings = picture.SettingsName;
    // The picture's row says it was shown, not printed (never counted as printed).
    if (m_journal) {
        try {
            TJournalEntry entry;
            entry.Picture = TPictureIdentity::Of(orderFolder, picture.Order, picture.File);
            entry.Format = format;
            entry.Copies = copies;
            m_journal->MarkTest(m_journal->Begin(entry));
        } catch (const std::exception& error) {
            m_host.Log(QStringLiteral("Журнал печати: ") + QString::fromUtf8(error.what()));
        }
    }
    QString target;
    TMoveResult result = TMoveResult::PictureStays;
    int failure = 0;
    QString folderTrouble; // why TestPrint could not be opened
    try {
        // TestPrint as the server's own folders are opened: a link or a file in its place is refused.
        const TFolderHandle testPrint = OwnFolders::Open(QStringLiteral("TestPrint"), true);
        for (int attempt = 1; attempt <= kTestPrintAttempts && result == TMoveResult::PictureStays;
             ++attempt) {
            target = TestPrintFolderName(picture.Order, attempt);
            const QString name = target.section(QLatin1Char('/'), 1);
            // A file of the same name there already: the next folder (it is never replaced).
            if (const std::optional<struct stat> there = testPrint.StatOf(name)) {
                if (!S_ISDIR(there->st_mode) || testPrint.OpenFolder(name).StatOf(picture.File))
                    continue;
            }
            errno = 0;
            result = MovePictureFiles(orderFolder, picture.File, settings, testPrint.MakeFolder(name));
            failure = errno;
            if (result == TMoveResult::PictureStays && orderFolder.StatOf(picture.File))
                break; // it cannot be moved at all
        }
    } catch (const TFolderError& error) {
        folderTrouble = QString::fromUtf8(error.what());
        result = TMoveResult::PictureStays;
    }
    if (result == TMoveResult::PictureStays) {
        m_host.Log(QStringLiteral("Ошибка переноса просмотренного файла: ") + picture.Job());
        m_host.Log(QStringLiteral("Причина: ") + (folderTrouble.isEmpty()
                                                      ? RemovalFailure(orderFolder, picture.File, failure)
                                                      : folderTrouble));
        m_host.StopSpool();
    } else if (result == TMoveResult::SettingsStay) {
        m_host.Log(QStringLiteral("Ошибка переноса файла параметров просмотренного файла: ") + picture.Job());
        m_host.Log(QStringLiteral("Причина: ") + RemovalFailure(orderFolder, settings, failure));
        m_host.StopSpool();
    } else {
        m_host.Log(QStringLiteral("Просмотрен без печати: ") + picture.Job() + QStringLiteral(" > ") +
                   target);
        m_dropFromQueue(picture.Order, picture.File, copies); // the order's progress counts it
    }
    Q_EMIT pictureCleared();
}

bool TPictureCleanUp::MoveToErrors(const TPictureInHand& picture, const QString& reason) {
    // Out of the order folder the picture was read from; a file of the same name in Errors/ stays, this
    // one comes in under a name of its own.
    TErrorsPlacement placed;
    QString why;
    try {
        placed = ErrorsFolder::MoveIn(picture.OrderFolder, picture.Order, picture.File, picture.SettingsName,
                                      reason);
    } catch (const TFolderError& error) {
        why = QString::fromUtf8(error.what());
    }
    if (placed.Name.isEmpty()) {
        m_host.Log(QStringLiteral("Ошибка переноса файла в папку ошибок: ") + picture.Job());
        if (!why.isEmpty())
            m_host.Log(QStringLiteral("Причина: ") + why);
        return false;
    }
    const QString where = picture.Order + QLatin1Char('/') + placed.Name;
    m_host.Log(QStringLiteral("Файл перенесён в папку ошибок: Errors/") + where);
    if (!placed.ReasonWritten)
        m_host.Log(QStringLiteral("Причина не записана рядом со снимком: Errors/") + where);
    Q_EMIT pictureMovedToErrors(picture.Order, placed.Name, reason);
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
        try {
            removed = MovePictureFiles(orderFolder, fileName, settingsName, SentFolder(folder, true)) ==
                      TMoveResult::Done;
        } catch (const TFolderError&) {
            removed = false; // stays in its order: told below, and the engine tells what is wrong
        }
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
