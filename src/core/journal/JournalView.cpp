/*
 * Builds what the history page shows from the print journal: the filter for a search, the header
 * and the text of each row, and a reader with its own connection. TJournalReader opens a
 * TPrintJournal for reading on first need and opens it again when the file at the path was
 * replaced. It also keeps a stamp of the database and its write-ahead log, taken before its last
 * successful read, so Changed tells a polling page whether reading again is worthwhile.
 */
#include "core/journal/JournalView.h"

#include "core/journal/JournalStatistics.h"
#include "core/pictures/PictureNames.h"

#include <QFileInfo>

// An invalid date leaves From or To unset, which the query treats as no bound. To becomes the
// start of the next day because the query's upper bound is strict.
TPrintJournal::TFilter HistoryFilter(const QString& search, const QDate& from, const QDate& to, int limit) {
    TPrintJournal::TFilter filter;
    filter.Search = search.trimmed();
    if (from.isValid())
        filter.From = from.startOfDay();
    if (to.isValid())
        filter.To = to.addDays(1).startOfDay();
    filter.Limit = limit;
    return filter;
}

QStringList HistoryHeader() {
    return {QStringLiteral("Время"),     QStringLiteral("Заказ"),    QStringLiteral("Файл"),
            QStringLiteral("Формат"),    QStringLiteral("Принтер"),  QStringLiteral("Копий"),
            QStringLiteral("Состояние"), QStringLiteral("Стоимость")};
}

QStringList HistoryRow(const TJournalEntry& entry) {
    // The cost column is the per-print cost times the row's copies, rendered like the statistics
    // sums.
    return {entry.Time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            entry.Picture.Order,
            entry.Picture.Picture,
            entry.Format,
            entry.Printer,
            QString::number(entry.Copies),
            JournalStateText(entry.State),
            MoneyText(entry.Cost * entry.Copies)};
}

QString HistoryPictureHint(const TJournalEntry& entry) {
    const QString type = PictureTypeOfName(entry.Picture.Picture);
    return type.isEmpty() ? QString() : QStringLiteral("Тип снимка: ") + type;
}

QStringList JournalStates() {
    return {QStringLiteral("sending"),   QStringLiteral("sent"),    QStringLiteral("completed"),
            QStringLiteral("cancelled"), QStringLiteral("aborted"), QStringLiteral("deleted"),
            QStringLiteral("test")};
}

QString JournalStateText(const QString& state) {
    static const std::pair<QLatin1StringView, const char*> kWords[] = {
        {QLatin1StringView("sending"), "отправляется"}, {QLatin1StringView("sent"), "отправлено"},
        {QLatin1StringView("completed"), "напечатано"}, {QLatin1StringView("cancelled"), "отменено"},
        {QLatin1StringView("aborted"), "прервано"},     {QLatin1StringView("deleted"), "удалено"},
        {QLatin1StringView("test"), "без печати"},
    };
    // The state must match a stored word exactly; any other text comes back unchanged.
    for (const auto& [stored, word] : kWords)
        if (state == stored)
            return QString::fromUtf8(word);
    return state;
}

QString JournalFileStamp(const QString& fileName) {
    QString stamp;
    // The database and its -wal file each add "size@msecs;", or "-;" when the file is absent, so
    // creating, growing or deleting either file changes the stamp.
    for (const QString& name : {fileName, fileName + QStringLiteral("-wal")}) {
        const QFileInfo info(name);
        stamp += info.exists() ? QString::number(info.size()) + QLatin1Char('@') +
                                     QString::number(info.lastModified().toMSecsSinceEpoch())
                               : QStringLiteral("-");
        stamp += QLatin1Char(';');
    }
    return stamp;
}

TJournalReader::TJournalReader() = default;
TJournalReader::~TJournalReader() = default;

void TJournalReader::SetFileName(const QString& fileName) {
    // Setting the same name keeps the open connection and the stamp. A new name drops both, so the
    // next Read opens the new file and Changed reports true until then.
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    m_journal.reset();
    m_stamp.clear();
}

QList<TJournalEntry> TJournalReader::Read(const TPrintJournal::TFilter& filter) {
    if (m_fileName.isEmpty())
        throw TJournalError("Журнал печати: файл не задан");
    // Stamped before reading: what is written meanwhile is read next time.
    const QString stamp = JournalFileStamp(m_fileName);
    // On failure the connection is dropped so that the next call opens the file afresh, and the
    // stamp is cleared so that Changed keeps returning true.
    try {
        QList<TJournalEntry> entries = Journal().EntriesMatching(filter);
        m_stamp = stamp;
        return entries;
    } catch (...) {
        m_journal.reset();
        m_stamp.clear();
        throw;
    }
}

TPrintJournal& TJournalReader::Journal() {
    if (m_fileName.isEmpty())
        throw TJournalError("Журнал печати: файл не задан");
    // A journal started anew (or put in place) is read from then on, not the file kept aside.
    if (m_journal && !m_journal->StillAtPath())
        m_journal.reset();
    // Opened in Reading use, which refuses a missing file instead of creating it.
    if (!m_journal)
        m_journal = std::make_unique<TPrintJournal>(m_fileName, TPrintJournal::TUse::Reading);
    return *m_journal;
}

QStringList TJournalReader::Printers() {
    return Journal().Printers();
}

QStringList TJournalReader::Formats() {
    return Journal().Formats();
}

bool TJournalReader::Changed() const {
    // An empty stamp means there has been no successful read yet, or that the last read failed.
    return m_stamp.isEmpty() || JournalFileStamp(m_fileName) != m_stamp;
}
