#pragma once

#include <QString>
#include <optional>

// The journal's mark beside it (History.db.mark): the number of the last row the server wrote into the
// journal. It tells a journal that vanished, or came back without its last rows (a lost write-ahead
// log, an old copy put in its place), from one that never was: such a journal is a fault, not a fresh
// start.
class TJournalMark {
public:
    explicit TJournalMark(const QString& journalFile) : m_fileName(journalFile + QStringLiteral(".mark")) {}

    const QString& FileName() const { return m_fileName; }
    // The last row written; nothing when there is no mark (a journal that never was, or of an earlier
    // version). A mark that cannot be read counts as row 0: the journal existed.
    std::optional<qint64> Read() const;
    // Replaces the mark atomically; throws TJournalError when it cannot be written.
    void Write(qint64 lastRow) const;

private:
    QString m_fileName;
};
