#pragma once

#include "core/printing/PrintSystem.h"

#include <QHash>
#include <QString>
#include <mutex>

class TPrintJournal;
struct TMediaRecord;

// The prints left on each printer's media. A driver that counts prints (a dye-sublimation printer's
// ribbon) tells them through its marker levels; for any other printer the operator says how many
// prints were loaded, and every job sent counts its copies down. The counts and each printer's
// warning threshold live in the journal, so they survive a restart. Safe to use from any thread.
class TMediaCounters {
public:
    static constexpr int kDefaultThreshold = 20;

    // Reads the counters kept in the journal (none: kept in memory only).
    void SetJournal(TPrintJournal* journal);

    // The prints left by the queue's own count: the lowest level of the markers whose high level is
    // a count of prints (above 100); -1 when the driver does not count prints.
    static int DriverRemaining(const TPrinterStatus& status);

    // The operator loaded that many prints (a negative count: the printer is not counted any more).
    void SetLoaded(const QString& printer, int prints);
    void SetThreshold(const QString& printer, int threshold);
    // A job of that many copies went out on the printer.
    void Use(const QString& printer, int copies);

    // The prints left: the driver's count when it gives one, else the operator's; -1 when unknown.
    int Remaining(const QString& printer, const TPrinterStatus* status) const;
    int Threshold(const QString& printer) const;
    // The operator's count as it stands (-1: not counted).
    int Counted(const QString& printer) const;

private:
    // Writes the printer's record through (the journal keeps its own lock).
    void Save(const TMediaRecord& record);

    mutable std::mutex m_mutex;
    TPrintJournal* m_journal = nullptr;
    QHash<QString, TMediaRecord> m_records;
};
