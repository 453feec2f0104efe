#pragma once

// A small journal made by hand for the history and statistics tests: two formats (one bill name with a
// quote and a ";"), two printers, two days with prints and one before them without, a picture sent
// as two jobs, and rows that do not count (cancelled, still sending, outside the period).
#include "core/journal/PrintJournal.h"

#include <QList>
#include <sqlite3.h>
#include <stdexcept>

namespace HandMade {
inline const QDate kDay1{2026, 3, 10};
inline const QDate kDay2{2026, 3, 11};

inline TJournalEntry Row(const QDate& day, const char* time, const char* order, const char* picture,
                         bool large, const char* printer, int copies, const char* state) {
    TJournalEntry e;
    e.Time = QDateTime(day, QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")));
    e.Picture = {QString::fromLatin1(order), QString::fromLatin1(picture), 1000, 1700000000000};
    e.Format = large ? QStringLiteral("15x21") : QStringLiteral("10x15");
    e.BillName = large ? QStringLiteral("Фото \"Люкс\"; 15x21") : QStringLiteral("Фото 10x15");
    e.Cost = large ? 30 : 12.5;
    e.Printer = QString::fromLatin1(printer);
    e.Copies = copies;
    e.State = QString::fromLatin1(state);
    return e;
}

// Oldest first.
inline QList<TJournalEntry> Entries() {
    return {
        Row(kDay1, "10:00:00", "1001", "a.bmp", false, "Alpha", 2, "sent"),
        Row(kDay1, "11:00:00", "1001", "b.bmp", true, "Beta", 1, "completed"),
        Row(kDay2, "09:00:00", "1002", "c.bmp", false, "Beta", 4, "sent"),
        Row(kDay2, "09:00:01", "1002", "c.bmp", false, "Beta", 1, "sent"), // the rest of c's copies
        Row(kDay2, "10:00:00", "1003", "d.bmp", false, "Alpha", 3, "cancelled"),
        Row(kDay2, "10:30:00", "1003", "e.bmp", true, "Alpha", 2, "sending"),
        Row(kDay2.addDays(1), "08:00:00", "1004", "f.bmp", false, "Alpha", 6, "sent"),
    };
}

// Writes the rows through the journal as the engine does (begun, then sent or cancelled); "completed"
// is set in the table directly.
inline void Write(const QString& fileName, const QList<TJournalEntry>& entries) {
    QList<qint64> completed;
    {
        TPrintJournal journal(fileName);
        for (const TJournalEntry& e : entries) {
            const qint64 id = journal.Begin(e);
            if (e.State == QLatin1StringView("cancelled"))
                journal.MarkCancelled(id);
            else if (e.State != QLatin1StringView("sending"))
                journal.MarkSent(id, int(id));
            if (e.State == QLatin1StringView("completed"))
                completed << id;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(fileName.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the journal");
    for (const qint64 id : completed) {
        const QByteArray sql = "UPDATE jobs SET state='completed' WHERE id=" + QByteArray::number(id);
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("cannot mark a row completed");
        }
    }
    sqlite3_close(db);
}
} // namespace HandMade
