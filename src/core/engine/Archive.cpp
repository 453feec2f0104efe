#include "core/engine/Archive.h"

#include "core/engine/QueueScan.h"
#include "core/engine/SentPictures.h"
#include "core/files/DeleteDirTree.h"
#include "core/files/FolderHandle.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace {
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
constexpr int kMaxFoldersPerOrder = 100;

// What the files under the folder take (links are not followed).
qint64 FolderBytes(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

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
    if (!IsPlainName(picture) || !IsPlainName(order) || !day.isValid())
        return {};
    const QString from = fromFolder.endsWith(QLatin1Char('/')) ? fromFolder : fromFolder + QLatin1Char('/');
    const QString settings = FindPictureSettingsFile(from, picture);
    const QString dayName = day.toString(kDayFormat);
    for (int attempt = 1; attempt <= kMaxFoldersPerOrder; ++attempt) {
        const QString folder = dayName + QLatin1Char('/') + order +
                               (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
        const QString target = root + folder + QLatin1Char('/');
        if (QFileInfo::exists(target + picture) ||
            (!settings.isEmpty() && QFileInfo::exists(target + QFileInfo(settings).fileName())))
            continue;
        // The day's folder is made first: the order's folder is made inside it.
        if (!QDir().mkpath(root + dayName))
            return {};
        const TMoveResult moved = MovePictureFiles(from + picture, settings, target);
        if (moved == TMoveResult::PictureStays)
            return {};
        return folder;
    }
    return {};
}

QString PictureOf(const TJournalEntry& entry, const QString& root) {
    if (entry.ArchiveFolder.isEmpty() || entry.ArchiveFolder.contains(QLatin1String("..")) ||
        !IsPlainName(entry.Picture.Picture))
        return {};
    const QString file = root + entry.ArchiveFolder + QLatin1Char('/') + entry.Picture.Picture;
    const QFileInfo info(file);
    return info.isFile() && !info.isSymLink() ? file : QString();
}

QList<TArchiveDayRemoved> Expire(const QDate& today, int keepDays, qint64 capBytes, const QString& root) {
    struct TDay {
        QDate Day;
        QString Folder;
        qint64 Bytes = 0;
    };
    QList<TDay> days;
    const QDir archive(root);
    for (const QString& name : archive.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QDate day = QDate::fromString(name, kDayFormat);
        if (day.isValid())
            days.append({day, root + name, FolderBytes(root + name)});
    }
    std::sort(days.begin(), days.end(), [](const TDay& a, const TDay& b) { return a.Day < b.Day; });
    qint64 total = 0;
    for (const TDay& day : std::as_const(days))
        total += day.Bytes;

    QList<TArchiveDayRemoved> removed;
    const QDate oldestKept = today.addDays(-qint64(std::max(0, keepDays)) + 1);
    for (const TDay& day : std::as_const(days)) {
        const bool tooOld = keepDays <= 0 || day.Day < oldestKept;
        const bool forSize = !tooOld && capBytes >= 0 && total > capBytes;
        if (!tooOld && !forSize)
            break; // the days after it are newer and the rest fits
        if (!DeleteDirTree(day.Folder, true, false, true))
            continue; // what could not go is tried again next time
        total -= day.Bytes;
        removed.append({day.Day, day.Bytes, forSize});
    }
    return removed;
}

QString RemovedLine(const TArchiveDayRemoved& removed, int keepDays, qint64 capBytes) {
    const QString what = QStringLiteral("Из архива удалены отпечатанные заказы за ") +
                         removed.Day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" (") +
                         SizeText(removed.Bytes) + QStringLiteral("): ");
    if (removed.ForSize)
        return what + QStringLiteral("архив больше ") + SizeText(capBytes);
    return what + QStringLiteral("хранятся %1 дн.").arg(keepDays);
}
} // namespace Archive
