#pragma once

#include <QDate>
#include <QList>
#include <QString>

class TFolderHandle;
struct TJournalEntry;

// Printed pictures are kept for a while after the printing system reported them printed, in
// Data/Archive/<yyyy-mm-dd>/<order>/ with their settings files, so an order can be printed again.
// Days older than the days to keep go, and the oldest days while the archive is above its size.

// One day of the archive removed, and why.
struct TArchiveDayRemoved {
    QDate Day;
    qint64 Bytes = 0;
    bool ForSize = false; // the archive was above its size; otherwise the day was too old
};

namespace Archive {
// "Data/Archive/" of the working folder.
QString Root();
// Moves the printed picture of the folder and its settings file into the day's folder of its order
// under the root (in "<order>-2", "<order>-3", … when that folder holds a file of the name already: a
// kept picture is never replaced). The folder under the root ("2026-12-16/<order>"); empty when the
// picture could not be moved. The root and the folders under it are reached through folder handles;
// the program's own root (Root()) as the server's own folders are: a link or a file in its place throws
// TOwnFolderError and nothing moves.
QString Keep(const QString& fromFolder, const QString& picture, const QString& order, const QDate& day,
             const QString& root = Root());
// The same from an open folder.
QString Keep(const TFolderHandle& from, const QString& picture, const QString& order, const QDate& day,
             const QString& root = Root());
// The file the row's picture is kept as; empty when the archive holds it no more.
QString PictureOf(const TJournalEntry& entry, const QString& root = Root());
// Removes the days older than keepDays before today (0: every day), then the oldest days while what is
// left is above capBytes. Folders not named as days are left alone; each day is deleted through the
// root's handle (the program's own root as Keep opens it: a link in its place throws TOwnFolderError).
QList<TArchiveDayRemoved> Expire(const QDate& today, int keepDays, qint64 capBytes,
                                 const QString& root = Root());
// The log line of a removed day.
QString RemovedLine(const TArchiveDayRemoved& removed, int keepDays, qint64 capBytes);
} // namespace Archive
