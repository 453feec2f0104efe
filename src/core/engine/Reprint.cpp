/*
 * Builds a reprint order from journal rows: it keeps the newest row of each picture name, copies
 * each picture kept in the archive into a staging folder under Data/Reprint, and takes its
 * settings file along or writes one from the row. NewOrderName picks the new order's name before
 * anything is made. Each new picture is linked to its original row in the journal, and only then
 * does MoveIntoQueue bring the staging folder into ToPrint. Any exception after the staging folder
 * is made removes that folder and is thrown on.
 */
#include "core/engine/Reprint.h"

#include "core/engine/Archive.h"
#include "core/engine/QueueScan.h"
#include "core/files/DeleteDirTree.h"
#include "core/files/FolderHandle.h"
#include "core/files/IniFile.h"
#include "core/journal/PrintJournal.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace {
// The highest N tried in "<order>_повтор<N>"; once 1 through 999 are all taken, NewOrderName
// throws.
constexpr int kMaxReprintsPerOrder = 999;

[[noreturn]] void Fail(const QString& reason) {
    throw std::runtime_error(reason.toStdString());
}

// The first "<order>_повтор<N>" nobody knows yet.
QString NewOrderName(TPrintJournal& journal, const QString& order) {
    // A name is taken if it is in ToPrint, in Data/Reprint or in the journal. For example, with
    // "A_повтор1" in ToPrint and "A_повтор2" known to the journal, the result is "A_повтор3".
    for (int n = 1; n <= kMaxReprintsPerOrder; ++n) {
        const QString name = order + QStringLiteral("_повтор%1").arg(n);
        if (!QFileInfo::exists(Path.ToPrint + name) &&
            !QFileInfo::exists(Path.Data + QStringLiteral("Reprint/") + name) && !journal.KnowsOrder(name))
            return name;
    }
    Fail(QStringLiteral("заказ ") + order + QStringLiteral(" напечатан снова слишком много раз"));
}

// Moves the order put together in `staging` into ToPrint whole; across file systems its files are
// copied in, the settings files first.
bool MoveIntoQueue(const QString& staging, const QString& order) {
    const QString target = Path.ToPrint + order;
    // On one file system the rename moves the whole folder in one step. When it fails, the files
    // are copied one by one.
    if (QDir().rename(staging, target))
        return true;
    if (!QDir().mkpath(target))
        return false;
    // Only regular files are copied. The stable partition puts the .ini files first and keeps the
    // rest in list order, so a scan of ToPrint during the copy meets no picture without its
    // settings file.
    QStringList names = QDir(staging).entryList(QDir::Files | QDir::NoDotAndDotDot);
    std::stable_partition(names.begin(), names.end(),
                          [](const QString& name) { return name.endsWith(QLatin1String(".ini")); });
    // Stops at the first failed copy; the caller then throws, and its catch removes the staging
    // folder.
    for (const QString& name : std::as_const(names))
        if (!QFile::copy(staging + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
            return false;
    // The staging folder is removed only after every file has been copied into ToPrint.
    DeleteDirTree(staging, true, false, true);
    return true;
}
} // namespace

TReprint PlaceReprint(TPrintJournal& journal, const QList<TJournalEntry>& rows, int copies) {
    if (rows.isEmpty())
        Fail(QStringLiteral("не выбраны снимки"));
    TReprint reprint;
    reprint.FromOrder = rows.first().Picture.Order;
    if (!IsPlainName(reprint.FromOrder))
        Fail(QStringLiteral("неверное имя заказа"));
    // With the highest Id first, the first row of each picture name is the one used; later rows of
    // that name are skipped through `seen`.
    QList<TJournalEntry> newestFirst = rows;
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const TJournalEntry& a, const TJournalEntry& b) { return a.Id > b.Id; });

    reprint.Order = NewOrderName(journal, reprint.FromOrder);
    // Data/Reprint as the server's own folders are opened: a link or a file in its place is refused
    // (thrown with the operator's line), and the staging folder is made and removed through it.
    const TFolderHandle reprints = OwnFolders::Open(QStringLiteral("Data/Reprint"), true);
    const QString staging = reprints.PathOf(reprint.Order);
    try {
        // A failure to make the folder becomes a runtime_error that names the staging path.
        reprints.MakeFolder(reprint.Order);
    } catch (const TFolderError&) {
        Fail(QStringLiteral("нельзя создать папку ") + staging);
    }
    QSet<QString> seen;
    QList<QPair<QString, qint64>> links; // picture -> the row it is printed again from
    try {
        // One row of another order fails the whole reprint, and the catch below removes the
        // staging folder. Rows whose picture name is not plain are skipped and are not counted as
        // Missing.
        for (const TJournalEntry& row : std::as_const(newestFirst)) {
            if (row.Picture.Order != reprint.FromOrder)
                Fail(QStringLiteral("снимки разных заказов"));
            const QString& picture = row.Picture.Picture;
            if (!IsPlainName(picture) || seen.contains(picture))
                continue;
            seen.insert(picture);
            const QString kept = Archive::PictureOf(row);
            // The archive holds no copy: the picture is reported in Missing and nothing is written
            // for it.
            if (kept.isEmpty()) {
                reprint.Missing << picture;
                continue;
            }
            const QString to = staging + QLatin1Char('/');
            if (!QFile::copy(kept, to + picture))
                Fail(QStringLiteral("нельзя скопировать ") + kept);
            // The settings file is looked for beside the kept picture in any letter case and
            // copied under its own spelling. When there is none, "<picture>.ini" is made new.
            const QString keptSettings = FindPictureSettingsFile(QFileInfo(kept).absolutePath(), picture);
            const QString settings = to + (keptSettings.isEmpty() ? picture + QStringLiteral(".ini")
                                                                  : QFileInfo(keptSettings).fileName());
            if (!keptSettings.isEmpty() && !QFile::copy(keptSettings, settings))
                Fail(QStringLiteral("нельзя скопировать ") + keptSettings);
            TIniFile ini(settings);
            // Worked example: with copies 0 and a row Copies of 0, the file asks for 1; with
            // copies 3, it asks for 3 whatever the row said.
            if (keptSettings.isEmpty()) {
                // A picture kept without its settings file prints as its row says.
                ini.WriteString(QStringLiteral("Main"), QStringLiteral("Format"), row.Format);
                ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Copies"),
                                 copies > 0 ? copies : std::max(1, row.Copies));
            } else if (copies > 0) {
                ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Copies"), copies);
            }
            links.append({picture, row.Id});
            ++reprint.Pictures;
        }
        // Every picture was missing or skipped: this throws, and the catch removes the empty
        // staging folder.
        if (reprint.Pictures == 0)
            Fail(QStringLiteral("снимков заказа ") + reprint.FromOrder +
                 QStringLiteral(" больше нет в архиве"));
        // Linked before the order can be seen in ToPrint: its first row finds the link.
        for (const auto& [picture, original] : std::as_const(links))
            journal.AddReprint(reprint.Order, picture, original);
        // The move comes last, after the journal already links every picture of the order.
        if (!MoveIntoQueue(staging, reprint.Order))
            Fail(QStringLiteral("нельзя перенести заказ в ") + Path.ToPrint);
    } catch (...) {
        // Removes the staging folder through the Data/Reprint handle for any exception, then
        // rethrows it unchanged.
        DeleteDirTree(reprints, reprint.Order, true, false, true);
        throw;
    }
    return reprint;
}
