/*
 * Subscribes through IPP to the job events of every queue at the scheduler's root, renews that
 * subscription's lease, and pulls its notifications by the ippget method. Each request starts from
 * SubscriptionRequest, goes out through Send on a link armed for its time limit, and its answer is
 * sorted by ResultOf. Only an answered Get-Notifications is read into events by ReadEvents. With
 * no connection on the link, no request is sent: SubscribeToJobs returns nullopt and the other two
 * return a default TEventsAnswer. Send throws when the scheduler lets a request run out of time.
 */
#include "core/printing/CupsJobEvents.h"

#include "core/printing/CupsRequests.h"

#include <QByteArray>
#include <algorithm>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {
// The scheduler's root: a subscription there is to the jobs of every queue.
constexpr const char* kSchedulerUri = "ipp://localhost/";

ipp_t* SubscriptionRequest(ipp_op_t operation) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, kSchedulerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Sends the request; the answer (null when none came) and its status. Throws when the scheduler let it
// run out of time.
TIpp Send(TCupsLink& link, ipp_t* request, const QString& name, ipp_status_t& status) {
    link.Arm();
    TIpp answer(cupsDoRequest(link.Http(), request, "/"));
    // With no answer, the status is UnansweredStatus rather than cupsLastError, so an error left
    // from an earlier request is never taken as this answer's status.
    status = answer ? cupsLastError() : UnansweredStatus();
    link.ThrowIfTimedOut(name);
    return answer;
}

TEventsAnswer::TResult ResultOf(const TIpp& answer, ipp_status_t status) {
    // Not-found is checked first, so a subscription the scheduler no longer knows is reported
    // Gone, never Unreachable or Refused.
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return TEventsAnswer::TResult::Gone;
    if (!answer || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return TEventsAnswer::TResult::Unreachable;
    if (status > IPP_STATUS_OK_CONFLICTING)
        return TEventsAnswer::TResult::Refused;
    return TEventsAnswer::TResult::Answered;
}

// The job events of an answer, one per event group.
QList<TJobEvent> ReadEvents(ipp_t* answer) {
    QList<TJobEvent> events;
    TJobEvent event;
    bool inEvent = false;
    const auto flush = [&] {
        // A group that never got a positive sequence number is dropped, so every kept event has
        // Sequence above zero.
        if (inEvent && event.Sequence > 0)
            events.append(event);
        event = {};
        inEvent = false;
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(answer); attr; attr = ippNextAttribute(answer)) {
        const char* name = ippGetName(attr);
        // A nameless attribute separates attribute groups in IPP, so it ends the event being read.
        if (name == nullptr) {
            flush();
            continue;
        }
        if (ippGetGroupTag(attr) != IPP_TAG_EVENT_NOTIFICATION)
            continue;
        inEvent = true;
        const std::string_view key(name);
        if (key == "notify-sequence-number") {
            if (event.Sequence > 0)
                flush(), inEvent = true; // groups without a separator between them
            event.Sequence = ippGetInteger(attr, 0);
        } else if (key == "notify-job-id") {
            event.JobId = ippGetInteger(attr, 0);
        } else if (key == "job-state" && ippGetValueTag(attr) == IPP_TAG_ENUM) {
            event.Status = StatusOfJobState(ippGetInteger(attr, 0));
        } else if (key == "job-name") {
            event.Name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        }
    }
    // The last group has no separator after it, so it is appended here.
    flush();
    return events;
}
} // namespace

std::optional<int> SubscribeToJobs(TCupsLink& link, int leaseSeconds) {
    if (link.Http() == nullptr)
        return std::nullopt;
    ipp_t* request = SubscriptionRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    static const char* const events[] = {"job-completed", "job-state-changed"};
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", int(std::size(events)),
                  nullptr, events);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    ipp_status_t status = IPP_STATUS_OK;
    const TIpp answer = Send(link, request, u"Create-Printer-Subscriptions"_s, status);
    // Unreachable gives nullopt and any other refusal gives 0, so a caller can tell a scheduler
    // out of reach from one that turned the subscription down.
    switch (ResultOf(answer, status)) {
    case TEventsAnswer::TResult::Answered:
        break;
    case TEventsAnswer::TResult::Unreachable:
        return std::nullopt;
    default:
        return 0;
    }
    ipp_attribute_t* id = ippFindAttribute(answer.get(), "notify-subscription-id", IPP_TAG_INTEGER);
    // A missing subscription id gives 0, and a negative one is clamped to 0.
    return id != nullptr ? std::max(0, ippGetInteger(id, 0)) : 0;
}

TEventsAnswer RenewJobSubscription(TCupsLink& link, int subscription, int leaseSeconds) {
    if (link.Http() == nullptr)
        return {};
    ipp_t* request = SubscriptionRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscription);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    ipp_status_t status = IPP_STATUS_OK;
    const TIpp answer = Send(link, request, u"Renew-Subscription подписки %1"_s.arg(subscription), status);
    TEventsAnswer result;
    result.Result = ResultOf(answer, status);
    return result;
}

TEventsAnswer JobEvents(TCupsLink& link, int subscription, int fromSequence) {
    if (link.Http() == nullptr)
        return {};
    ipp_t* request = SubscriptionRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", subscription);
    // Sequence numbers start at 1, so a fromSequence of 0 or below asks from the first event kept.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                  std::max(1, fromSequence));
    ipp_status_t status = IPP_STATUS_OK;
    const TIpp answer = Send(link, request, u"Get-Notifications подписки %1"_s.arg(subscription), status);
    TEventsAnswer result;
    result.Result = ResultOf(answer, status);
    if (result.Result == TEventsAnswer::TResult::Answered)
        result.Events = ReadEvents(answer.get());
    return result;
}
