/*
 * Answers the console's questions to the print journal through a reader that this object owns.
 * Today and CountJobs cache their answers against JournalFileStamp of the file, so repeated polls
 * reuse them until the journal changes. Today also recomputes when the day changes. CountJobs runs
 * CountJobsIn on the Qt thread pool. Every caller that arrives during a count joins one waiting
 * list, and the whole list is answered when that count ends.
 */
#include "web/JournalQueries.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <utility>

TJournalQueries::TJournalQueries(const QString& fileName) : m_fileName(fileName) {
    m_reader.SetFileName(fileName);
}

QList<TJournalEntry> TJournalQueries::History(const TPrintJournal::TFilter& filter) {
    return m_reader.Read(filter);
}

TJournalStatistics TJournalQueries::Statistics(const TStatsPeriod& period) {
    return ComputeStatistics(m_reader.Read(period.Filter()), period);
}

TStatsLine TJournalQueries::Today(const QDate& today) {
    const QString stamp = JournalFileStamp(m_fileName);
    // The first call always computes, because m_todayDay starts invalid and never equals a valid
    // day.
    if (stamp != m_todayStamp || today != m_todayDay) {
        const TStatsPeriod period{today, today};
        m_today = Statistics(period).Total;
        m_todayStamp = stamp;
        m_todayDay = today;
    }
    return m_today;
}

void TJournalQueries::CountJobs(QObject* context, std::function<void(const TJobCounts&)> done) {
    const QString stamp = JournalFileStamp(m_fileName);
    // A matching stamp means nothing was written since the last successful count, so the cached
    // counts are handed over synchronously.
    if (stamp == m_countsStamp) {
        done(m_counts);
        return;
    }
    m_waiting << std::move(done);
    // A count is already running; this callback will be served by that count's continuation.
    if (m_counting)
        return;
    m_counting = true;
    QtConcurrent::run([fileName = m_fileName]() -> std::optional<TJobCounts> {
        try {
            return CountJobsIn(fileName);
        } catch (const TJournalError&) {
            return std::nullopt;
        }
    }).then(context, [this, stamp](const std::optional<TJobCounts>& counts) {
        m_counting = false;
        // Stamped before reading: what was written meanwhile is counted next time.
        m_counts = counts.value_or(TJobCounts{});
        // A failed read clears the stamp, so the next call counts again instead of reusing the
        // empty counts.
        m_countsStamp = counts ? stamp : QString();
        // The list is emptied before any callback runs, so a callback that calls CountJobs again
        // starts a fresh list.
        const QList<std::function<void(const TJobCounts&)>> waiting = std::exchange(m_waiting, {});
        for (const auto& handOver : waiting)
            handOver(m_counts);
    });
}

TJournalQueries::TJobCounts TJournalQueries::CountJobsIn(const QString& fileName) {
    TJournalReader reader;
    reader.SetFileName(fileName);
    TJobCounts counts;
    for (const TJournalEntry& entry : reader.Read(TPrintJournal::TFilter{})) {
        // LastPrint is the latest time among rows that went out, whatever their job number or
        // state.
        if (entry.WentOut() && (!counts.LastPrint.isValid() || entry.Time > counts.LastPrint))
            counts.LastPrint = entry.Time;
        // Rows with no job number, or still "sending", were not taken by the printing system, so
        // they count in neither Sent nor Failed.
        if (entry.CupsJobId <= 0 || entry.State == QLatin1StringView("sending"))
            continue;
        const QPair<QString, QString> key{entry.Printer, entry.Format};
        // Failed is incremented only after Sent for the same key, so Failed's keys are always a
        // subset of Sent's.
        ++counts.Sent[key];
        if (entry.State == QLatin1StringView("aborted") || entry.State == QLatin1StringView("cancelled"))
            ++counts.Failed[key];
    }
    return counts;
}
