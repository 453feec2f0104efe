#pragma once

#include "core/journal/PrintJournal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

// The print journal as the history page reads it: which rows a search asks for, each row in the
// operator's words, and whether the journal's files changed since the last look.

// The rows the history shows: names containing the search text (trimmed; empty: all), the days from
// .. to, both included (an invalid date is no bound), at most limit rows.
TPrintJournal::TFilter HistoryFilter(const QString& search, const QDate& from, const QDate& to, int limit);

// The history's columns: "Время", "Заказ", "Файл", "Формат", "Принтер", "Копий", "Состояние",
// "Стоимость" (of the row's copies).
QStringList HistoryHeader();
// One row under those columns; the time as "dd.MM.yyyy HH:mm:ss".
QStringList HistoryRow(const TJournalEntry& entry);
// The hint of a row's picture: "Тип снимка: JPEG" (PNG, TIFF, BMP) by its name; empty for a name that is
// not a picture's.
QString HistoryPictureHint(const TJournalEntry& entry);
// A job's state in the operator's words ("отправляется", "отправлено", "напечатано", "отменено",
// "прервано", "удалено", "без печати"); an unknown state as it is stored.
QString JournalStateText(const QString& state);
// Every state a row can be in, in the order of a picture's road.
QStringList JournalStates();

// A stamp of the journal's files as they are now (the database and its write-ahead log: size and
// time of change). Every commit, by any connection or process, changes it; a page compares stamps to
// read the journal again only when something was written.
QString JournalFileStamp(const QString& fileName);

// A page's own read connection to the journal: opened at first need (and again after a failure), it
// tells whether the journal's files changed since the last read, so a page can look often and read
// only when something was written.
class TJournalReader {
public:
    TJournalReader();
    ~TJournalReader();
    TJournalReader(const TJournalReader&) = delete;
    TJournalReader& operator=(const TJournalReader&) = delete;

    void SetFileName(const QString& fileName);
    QString FileName() const { return m_fileName; }
    // The rows the filter lets through; throws TJournalError (the next read opens the file again).
    QList<TJournalEntry> Read(const TPrintJournal::TFilter& filter);
    // The printers and formats the rows name (see TPrintJournal::Printers); throws TJournalError.
    QStringList Printers();
    QStringList Formats();
    // Whether anything was written since the last read (true before the first).
    bool Changed() const;

private:
    // The connection, opened at first need; throws TJournalError.
    TPrintJournal& Journal();

    QString m_fileName;
    std::unique_ptr<TPrintJournal> m_journal;
    QString m_stamp;
};
