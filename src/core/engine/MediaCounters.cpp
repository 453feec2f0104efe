/*
 * Keeps, for each printer, how many prints are left on its media and at what count to warn, in a
 * hash guarded by m_mutex and mirrored to an optional journal. SetJournal loads the hash from the
 * journal and replaces it whole. SetLoaded, SetThreshold and Use each change one record under the
 * lock, then hand a copy to Save, which writes it outside the lock. Readers give -1 prints and
 * kDefaultThreshold for a printer with no record. Remaining prefers the count a driver reports
 * through its marker levels.
 */
#include "core/engine/MediaCounters.h"

#include "core/journal/PrintJournal.h"

#include <algorithm>

void TMediaCounters::SetJournal(TPrintJournal* journal) {
    // The journal is read into a local hash before the lock is taken, so m_mutex is not held
    // during the read. A later record for the same printer replaces an earlier one. A null journal
    // leaves the hash empty, so every count is dropped.
    QHash<QString, TMediaRecord> records;
    if (journal)
        for (const TMediaRecord& record : journal->MediaRecords())
            records.insert(record.Printer, record);
    const std::lock_guard lock(m_mutex);
    m_journal = journal;
    m_records = records;
}

int TMediaCounters::DriverRemaining(const TPrinterStatus& status) {
    int remaining = -1;
    for (qsizetype i = 0; i < status.MarkerLevels.size() && i < status.MarkerHighLevels.size(); ++i) {
        const int level = status.MarkerLevels.at(i);
        // Only markers whose high level is above 100 count, and the lowest level among them wins:
        // high levels {100, 500, 400} with levels {40, 320, 150} give 150. A negative level is
        // skipped.
        if (status.MarkerHighLevels.at(i) > 100 && level >= 0)
            remaining = remaining < 0 ? level : std::min(remaining, level);
    }
    return remaining;
}

void TMediaCounters::SetLoaded(const QString& printer, int prints) {
    TMediaRecord record;
    {
        const std::lock_guard lock(m_mutex);
        // A printer with no record starts from -1 and the default threshold, so setting one field
        // keeps the other as it was.
        record = m_records.value(printer, TMediaRecord{printer, -1, kDefaultThreshold});
        // Any negative count becomes -1, which Use treats as not counted.
        record.Remaining = std::max(-1, prints);
        m_records.insert(printer, record);
    }
    // Written after the lock is released, so the journal is not called under m_mutex.
    Save(record);
}

void TMediaCounters::SetThreshold(const QString& printer, int threshold) {
    TMediaRecord record;
    {
        const std::lock_guard lock(m_mutex);
        record = m_records.value(printer, TMediaRecord{printer, -1, kDefaultThreshold});
        record.Threshold = std::max(0, threshold);
        m_records.insert(printer, record);
    }
    Save(record);
}

void TMediaCounters::Use(const QString& printer, int copies) {
    TMediaRecord record;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_records.find(printer);
        // An unknown or uncounted printer, or a count of copies that is zero or below, changes
        // nothing and writes nothing.
        if (found == m_records.end() || found->Remaining < 0 || copies <= 0)
            return;
        // The count stops at 0 and the printer stays counted: 5 left less 8 copies gives 0.
        found->Remaining = std::max(0, found->Remaining - copies);
        record = *found;
    }
    Save(record);
}

int TMediaCounters::Remaining(const QString& printer, const TPrinterStatus* status) const {
    if (status) {
        const int driver = DriverRemaining(*status);
        // A driver count, when there is one, wins over the operator's count.
        if (driver >= 0)
            return driver;
    }
    return Counted(printer);
}

int TMediaCounters::Threshold(const QString& printer) const {
    const std::lock_guard lock(m_mutex);
    return m_records.value(printer, TMediaRecord{printer, -1, kDefaultThreshold}).Threshold;
}

int TMediaCounters::Counted(const QString& printer) const {
    const std::lock_guard lock(m_mutex);
    return m_records.value(printer, TMediaRecord{printer, -1, kDefaultThreshold}).Remaining;
}

void TMediaCounters::Save(const TMediaRecord& record) {
    TPrintJournal* journal = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        journal = m_journal;
    }
    if (journal)
        journal->SaveMedia(record);
}
