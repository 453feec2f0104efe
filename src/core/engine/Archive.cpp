/*
 * Keeps printed pictures under root/<day>/<order> and removes old days. Keep moves a picture and
 * its settings file into a fresh order folder, Expire deletes whole day folders by age and then by
 * size, PictureOf finds a kept file for a journal row, and RemovedLine words the log line. All
 * folder access goes through TFolderHandle; OpenRoot picks OwnFolders when the root is the
 * program's own.
 */
#include "core/engine/Archive.h"

#include "core/engine/QueueScan.h"
#include "core/engine/SentPictures.h"
#include "core/files/DeleteDirTree.h"
#include "core/files/FolderHandle.h"
#include "core/journal/PrintJournal.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
// Names tried are order, order-2 … order-100; after that Keep gives up and returns empty.
constexpr int kMaxFoldersPerOrder = 100;

// What the files under the folder take (links are not followed).
qint64 FolderBytes(const QString& folder) {
    qint64 bytes = 0;
    // NoSymLinks keeps linked files out of the byte count.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// The archive's root: the program's own as its own folders are opened, another (a test's) by its path.
// Nothing when it is not there and not to be made.
std::optional<TFolderHandle> OpenRoot(const QString& root, bool make) {
    // Decided by comparing the path string with Root().
    if (root == Archive::Root())
        return make ? OwnFolders::Open(QStringLiteral("Data/Archive"), true)
                    : OwnFolders::OpenIfThere(QStringLiteral("Data/Archive"));
    if (make)
        return TFolderHandle::Make(root);
    // Without make, a missing root is nothing rather than an error.
    try {
        return TFolderHandle::Open(root);
    } catch (const TFolderError&) {
        return std::nullopt;
    }
}

// One decimal in the Russian locale, which uses a decimal comma: 1.5 GiB gives "1,5 ГБ", 500 KiB
// gives "0,5 МБ".
QString SizeText(qint64 bytes) {
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    constexpr double kMiB = 1024.0 * 1024.0;
    if (bytes >= 1024LL * 1024 * 1024)
        return russian.toString(double(bytes) / (kMiB * 1024.0), 'f', 1) + QStringLiteral(" ГБ");
    return russian.toString(double(bytes) / kMiB, 'f', 1) + QStringLiteral(" МБ");
}
} // namespace

namespace Archive {
QString Root() {
    return Path.Data + QStringLiteral("Archive/");
}

QString Keep(const QString& fromFolder, const QString& picture, const QString& order, const QDate& day,
             const QString& root) {
    TFolderHandle from;
    try {
        from = TFolderHandle::Open(fromFolder);
    } catch (const TFolderError&) {
        return {};
    }
    return Keep(from, picture, order, day, root);
}

QString Keep(const TFolderHandle& from, const QString& picture, const QString& order, const QDate& day,
             const QString& root) {
    // Only plain names are accepted, so nothing can reach outside the day's folder.
    if (!IsPlainName(picture) || !IsPlainName(order) || !day.isValid())
        return {};
    QString settings;
    try {
        // The settings name may be empty; the check below then looks at the picture alone.
        settings = TOrderFiles(from).SettingsName(picture);
    } catch (const TFolderError&) {
        return {};
    }
    const QString dayName = day.toString(kDayFormat);
    // The day's folder is made first: the order's folder is made inside it. A link or a file in the
    // place of the program's own archive is thrown on.
    const std::optional<TFolderHandle> archive = OpenRoot(root, true);
    TFolderHandle dayFolder;
    try {
        dayFolder = archive->MakeFolder(dayName);
    } catch (const TFolderError&) {
        return {};
    }
    // If "A1" already holds the picture, "A1-2" is tried next; a file named "A1-2" is skipped as
    // well, and the first name that is free, or a folder holding neither file, is used.
    for (int attempt = 1; attempt <= kMaxFoldersPerOrder; ++attempt) {
        const QString name = order + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
        // An existing folder is reused only when it holds neither the picture nor its settings
        // file, so nothing kept is overwritten.
        if (const std::optional<struct stat> there = dayFolder.StatOf(name)) {
            if (!S_ISDIR(there->st_mode))
                continue;
            try {
                const TFolderHandle kept = dayFolder.OpenFolder(name);
                if (kept.StatOf(picture) || (!settings.isEmpty() && kept.StatOf(settings)))
                    continue;
            } catch (const TFolderError&) {
                continue;
            }
        }
        TFolderHandle target;
        try {
            target = dayFolder.MakeFolder(name);
        } catch (const TFolderError&) {
            return {};
        }
        // Any result other than PictureStays counts as archived.
        if (MovePictureFiles(from, picture, settings, target) == TMoveResult::PictureStays)
            return {};
        return dayName + QLatin1Char('/') + name;
    }
    return {};
}

QString PictureOf(const TJournalEntry& entry, const QString& root) {
    // Rejecting ".." and non-plain picture names keeps the path under root; a linked file is not
    // returned either.
    if (entry.ArchiveFolder.isEmpty() || entry.ArchiveFolder.contains(QLatin1String("..")) ||
        !IsPlainName(entry.Picture.Picture))
        return {};
    const QString file = root + entry.ArchiveFolder + QLatin1Char('/') + entry.Picture.Picture;
    const QFileInfo info(file);
    return info.isFile() && !info.isSymLink() ? file : QString();
}

// Collects the folders named as valid days, sorts them oldest first and sums their sizes, then
// deletes from the oldest end.
QList<TArchiveDayRemoved> Expire(const QDate& today, int keepDays, qint64 capBytes, const QString& root) {
    struct TDay {
        QDate Day;
        QString Folder;
        qint64 Bytes = 0;
    };
    QList<TDay> days;
    const std::optional<TFolderHandle> archive = OpenRoot(root, false);
    if (!archive)
        return {};
    for (const TFolderHandle::TEntry& entry : archive->Entries()) {
        const QDate day = QDate::fromString(entry.Name, kDayFormat);
        if (entry.Kind == TFolderHandle::TEntry::TKind::Folder && day.isValid())
            days.append({day, entry.Name, FolderBytes(archive->PathOf(entry.Name))});
    }
    std::sort(days.begin(), days.end(), [](const TDay& a, const TDay& b) { return a.Day < b.Day; });
    qint64 total = 0;
    for (const TDay& day : std::as_const(days))
        total += day.Bytes;

    QList<TArchiveDayRemoved> removed;
    // today − keepDays + 1: with today the 10th and keepDays 3 the oldest kept day is the 8th, so
    // the 8th, 9th and 10th stay.
    const QDate oldestKept = today.addDays(-qint64(std::max(0, keepDays)) + 1);
    for (const TDay& day : std::as_const(days)) {
        const bool tooOld = keepDays <= 0 || day.Day < oldestKept;
        // A negative capBytes turns the size limit off; keepDays of 0 or less makes every day too
        // old.
        const bool forSize = !tooOld && capBytes >= 0 && total > capBytes;
        if (!tooOld && !forSize)
            break; // the days after it are newer and the rest fits
        if (!DeleteDirTree(*archive, day.Folder, true, false, true))
            continue; // what could not go is tried again next time
        // Only days actually deleted reduce the total, so a failed deletion can push a newer day
        // out for size.
        total -= day.Bytes;
        removed.append({day.Day, day.Bytes, forSize});
    }
    return removed;
}

// The reason is the size limit when ForSize is set, otherwise the days kept.
QString RemovedLine(const TArchiveDayRemoved& removed, int keepDays, qint64 capBytes) {
    const QString what = QStringLiteral("Из архива удалены отпечатанные заказы за ") +
                         removed.Day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" (") +
                         SizeText(removed.Bytes) + QStringLiteral("): ");
    if (removed.ForSize)
        return what + QStringLiteral("архив больше ") + SizeText(capBytes);
    return what + QStringLiteral("хранятся %1 дн.").arg(keepDays);
}
} // namespace Archive
