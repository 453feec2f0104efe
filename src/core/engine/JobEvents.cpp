// The scheduler's job events as the follow-up reads them: the subscription kept, its events read in
// order, and the breaks in their run.
#include "core/engine/JobEvents.h"

TJobEvents::TJobEvents(std::shared_ptr<IPrintSystem> system) : m_system(std::move(system)) {}

void TJobEvents::GoOnFrom(int subscription, const TJobEvent& last) {
    if (m_subscription > 0 || subscription <= 0 || last.Sequence <= 0)
        return;
    m_subscription = subscription;
    m_last = last;
    m_leaseClock.invalidate(); // its lease is not known: renewed at once
}

bool TJobEvents::Pull() {
    if (!m_system)
        return false;
    if (m_subscription > 0 &&
        (!m_leaseClock.isValid() || m_leaseClock.hasExpired(qint64(kRenewAfterSeconds) * 1000))) {
        const TEventsAnswer renewed = m_system->RenewJobSubscription(m_subscription, kLeaseSeconds);
        if (renewed.Result == TEventsAnswer::TResult::Unreachable)
            return false;
        if (renewed.Result != TEventsAnswer::TResult::Answered)
            Break();
        else
            m_leaseClock.start();
    }
    TEventsAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_subscription <= 0) {
            const std::optional<int> made = m_system->SubscribeToJobs(kLeaseSeconds);
            if (!made)
                return false;
            if (*made <= 0)
                return true; // refused: jobs are followed by their records alone, asked again next time
            m_subscription = *made;
            m_last = {};
            m_leaseClock.start();
        }
        // The last event read is asked for again: finding it where it was tells the run goes on. A
        // scheduler that restarted has its events no more (and may number new ones from where it
        // saved the subscription: the event found there must be the same); one whose cache dropped
        // events unread starts past it.
        answer = m_system->JobEvents(m_subscription, m_last.Sequence);
        if (answer.Result != TEventsAnswer::TResult::Gone)
            break;
        Break(); // forgotten by the scheduler (or lapsed): made again
    }
    if (answer.Result == TEventsAnswer::TResult::Refused) {
        Break();
        return true;
    }
    if (answer.Result != TEventsAnswer::TResult::Answered)
        return false;
    QList<TJobEvent> events = answer.Events;
    if (m_last.Sequence > 0) {
        const TJobEvent* first = events.isEmpty() ? nullptr : &events.first();
        if (!first || first->Sequence != m_last.Sequence || first->JobId != m_last.JobId ||
            first->Status != m_last.Status) {
            const int subscription = m_subscription;
            Break();
            m_subscription = subscription; // the subscription itself goes on: its events are new
        } else {
            events.removeFirst();
        }
    }
    for (const TJobEvent& event : std::as_const(events)) {
        if (event.Sequence <= m_last.Sequence && m_last.Sequence > 0)
            continue;
        m_last = event;
        Remember(event);
    }
    return true;
}

void TJobEvents::Break() {
    ++m_breaks;
    m_subscription = 0;
    m_last = {};
    m_jobs.clear();
    m_order.clear();
}

void TJobEvents::Remember(const TJobEvent& event) {
    if (event.JobId <= 0)
        return;
    if (!m_jobs.contains(event.JobId)) {
        m_order.append(event.JobId);
        while (m_order.size() > kRemembered)
            m_jobs.remove(m_order.takeFirst());
    }
    m_jobs.insert(event.JobId, event);
}

std::optional<TJobStatus> TJobEvents::EndOf(int jobId, const QString& name) const {
    const auto found = m_jobs.constFind(jobId);
    if (found == m_jobs.cend() || found->Name != name)
        return std::nullopt;
    switch (found->Status) {
    case TJobStatus::Completed:
    case TJobStatus::Aborted:
    case TJobStatus::Cancelled:
        return found->Status;
    default:
        return std::nullopt;
    }
}
