#pragma once

#include <QDateTime>
#include <QString>

// The operator's way out of a journal that cannot be used (damaged, lost rows, vanished): the old file
// with its write-ahead log and shared memory is kept beside it as History.db.broken-<yyyyMMdd-HHmmss>
// (-wal, -shm), and a new empty journal is made in its place. The pictures waiting in Data/Sent/ that
// no row of the new journal explains then go to Errors/ (TJobFollowUp). No connection may be open on
// the old file: its close would touch the new one's log.
//
// Returns the name the old file is kept as (empty when there was none); throws TJournalError when a file
// cannot be moved aside or the new journal cannot be made.
QString StartNewJournal(const QString& fileName, const QDateTime& now = QDateTime::currentDateTime());
