#pragma once

#include "core/printing/CupsLink.h"
#include "core/printing/PrintSystem.h"

#include <optional>

// The scheduler's job events, pulled: a subscription to the jobs of every queue (Create-Printer-
// Subscriptions on the scheduler's root, notify-pull-method "ippget", the events job-completed and
// job-state-changed), its renewal, and Get-Notifications. Each throws TPrintSystemTimeout when the
// scheduler does not answer in time.

// The new subscription's number (0 when the scheduler refused it); nothing when it could not be
// reached.
std::optional<int> SubscribeToJobs(TCupsLink& link, int leaseSeconds);
// Renew-Subscription for that many seconds from now.
TEventsAnswer RenewJobSubscription(TCupsLink& link, int subscription, int leaseSeconds);
// The subscription's events from that sequence number on, oldest first.
TEventsAnswer JobEvents(TCupsLink& link, int subscription, int fromSequence);
