#pragma once

#include "core/journal/JournalStatistics.h"
#include "core/journal/JournalView.h"
#include "core/journal/PrintJournal.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

// The console's questions to the print journal, on a read connection of its own (TJournalReader, as
// the window's history pages have). What every poll asks (today's sums, the counters of the metrics)
// is read again only when the journal's files changed (JournalFileStamp) or the day did; the counters,
// which read every row, are counted on a thread of the pool, never holding up the window. Throws
// TJournalError when the journal cannot be read.
class TJournalQueries {
public:
    explicit TJournalQueries(const QString& fileName);

    QList<TJournalEntry> History(const TPrintJournal::TFilter& filter);
    TJournalStatistics Statistics(const TStatsPeriod& period);
    // The sums of today's prints.
    TStatsLine Today(const QDate& today);

    // Jobs per printer and format: those the printing system took (a row with a job number that is no
    // longer "sending"), and those of them that ended aborted or cancelled; and the time the last
    // picture went out (a row "sent" or "completed"; invalid when none did).
    struct TJobCounts {
        QMap<QPair<QString, QString>, qint64> Sent;   // (printer, format) -> jobs
        QMap<QPair<QString, QString>, qint64> Failed; // (printer, format) -> jobs
        QDateTime LastPrint;
    };
    // Hands done the counts, on the context's thread: at once when the journal did not change since
    // they were counted, else once they are counted anew (on a connection of that thread's own; a
    // journal that cannot be read counts nothing). Nothing is handed once the context is gone.
    void CountJobs(QObject* context, std::function<void(const TJobCounts&)> done);
    // Counts every row of the journal of that file; throws TJournalError.
    static TJobCounts CountJobsIn(const QString& fileName);

private:
    TJournalReader m_reader;
    QString m_fileName;
    QString m_todayStamp;
    QDate m_todayDay;
    TStatsLine m_today;
    QString m_countsStamp;
    TJobCounts m_counts;
    bool m_counting = false;
    QList<std::function<void(const TJobCounts&)>> m_waiting; // for the count under way
};
