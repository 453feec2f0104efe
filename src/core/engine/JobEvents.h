#pragma once

#include "core/printing/PrintSystem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// What the scheduler said happened to jobs, from a subscription of our own to its job events (pulled,
// never pushed): how jobs ended, which is the only word on a job once the scheduler keeps no history of
// it, and whether the run of events broke since a moment (the scheduler restarted, or events were lost
// before they were read), after which a job that vanished may have been lost with its records. Lives
// in memory: after a start of the server nothing is known of the jobs before it, and a job that
// vanished meanwhile counts as one nothing is known of, unless the server goes on with the
// subscription of the one before it (GoOnFrom).
class TJobEvents {
public:
    explicit TJobEvents(std::shared_ptr<IPrintSystem> system);

    // Goes on with a subscription an earlier server read up to that event (none read yet: nothing to go
    // on from), before the first look: the events of the time between are read at the first look, and
    // a run that broke meanwhile (the scheduler restarted, or dropped them) counts as a break.
    void GoOnFrom(int subscription, const TJobEvent& last);
    // The subscription (0: none) and the last event read of it (Sequence 0: none).
    int Subscription() const { return m_subscription; }
    const TJobEvent& Last() const { return m_last; }

    // Keeps the subscription (made at the first look, renewed before its lease lapses, made again when
    // the scheduler forgot it) and reads the events since the last look. False when the scheduler did
    // not answer: nothing was learnt. A scheduler that refuses events leaves nothing followed (asked
    // again at the next look). Throws TPrintSystemTimeout as the print system does.
    bool Pull();
    // How the events said the job of that number and name (job-name) ended (Completed, Aborted or
    // Cancelled), if they did since their run last broke.
    std::optional<TJobStatus> EndOf(int jobId, const QString& name) const;
    // Counts the breaks in the run of events: a subscription that had to be made again (the scheduler
    // forgot it, or it lapsed), a sequence that began again or skipped events. Compare two readings to
    // know whether the run broke between them; nothing is followed before the first subscription
    // (Following() false).
    int Breaks() const { return m_breaks; }
    bool Following() const { return m_subscription > 0; }

    // How long a subscription lasts unless renewed, and when it is renewed.
    static constexpr int kLeaseSeconds = 600;
    static constexpr int kRenewAfterSeconds = 200;
    // How many ended jobs are remembered at most (the oldest go first).
    static constexpr int kRemembered = 4096;

private:
    // The events broke: what they told of jobs belongs to the run before.
    void Break();
    void Remember(const TJobEvent& event);

    std::shared_ptr<IPrintSystem> m_system;
    int m_subscription = 0;
    TJobEvent m_last; // the last event read (Sequence 0: none yet of this subscription)
    int m_breaks = 0;
    QElapsedTimer m_leaseClock;   // since the subscription was made or renewed (invalid: renewed now)
    QHash<int, TJobEvent> m_jobs; // the last event of each job, by number
    QList<int> m_order;           // the jobs in the order of their first event
};
