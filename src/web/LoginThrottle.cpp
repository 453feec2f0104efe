/*
 * Paces password checks per client key. Begin must come before each check: it either allows the
 * check and marks the client as checking, or returns the wait left. Finish must follow every Begin
 * that returned 0; it clears the checking mark and, after a failure, sets the next wait. Each
 * Begin first prunes m_clients, so stale entries and the size cap are handled there.
 */
#include "web/LoginThrottle.h"

#include "web/SteadyClock.h"

#include <algorithm>

namespace {
// While a check is under way, the next attempt is told to come back in a second.
constexpr qint64 kCheckingWaitMs = 1000;
} // namespace

// An empty clock defaults to SteadyNow.
TLoginThrottle::TLoginThrottle(TClock clock) : m_clock(clock ? std::move(clock) : TClock(SteadyNow)) {}

QString TLoginThrottle::ClientKey(const QHostAddress& client) {
    bool isV4 = false;
    const quint32 v4 = client.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    Q_IPV6ADDR bytes = client.toIPv6Address();
    // The last 8 bytes are zeroed, so every address in one /64 maps to the same key. For example,
    // 2001:db8:1:2:aaaa::1 becomes "2001:db8:1:2::/64".
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

qint64 TLoginThrottle::Begin(const QHostAddress& client) {
    const qint64 now = m_clock();
    Forget(now);
    TClient& known = m_clients[ClientKey(client)];
    // A check that is still under way makes every later attempt wait kCheckingWaitMs, however many
    // failures came before.
    if (known.Checking)
        return kCheckingWaitMs;
    if (known.WaitUntil > now)
        return known.WaitUntil - now;
    known.Checking = true;
    return 0;
}

qint64 TLoginThrottle::Finish(const QHostAddress& client, bool succeeded) {
    const QString key = ClientKey(client);
    if (succeeded) {
        m_clients.remove(key);
        return 0;
    }
    const qint64 now = m_clock();
    TClient& known = m_clients[key];
    known.Checking = false;
    // The wait doubles with each failure: the 1st waits 1000 ms, the 3rd 4000 ms, and the 10th
    // (1000 << 9 = 512000) is clamped to kMaxWaitMs. Past 20 failures the maximum is used
    // directly, which keeps the shift within range.
    known.Failures = std::min(known.Failures + 1, 62);
    known.LastFailure = now;
    const qint64 wait =
        known.Failures > 20 ? kMaxWaitMs : std::min(kFirstWaitMs << (known.Failures - 1), kMaxWaitMs);
    known.WaitUntil = now + wait;
    return wait;
}

void TLoginThrottle::Forget(qint64 now) {
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        // An entry is dropped only when it is idle, its wait has passed, and its last failure was
        // at least kForgetMs ago.
        if (!it->Checking && it->WaitUntil <= now && now - it->LastFailure >= kForgetMs)
            it = m_clients.erase(it);
        else
            ++it;
    }
    // Too many at once (addresses made up by the thousand): the least recently failed go first.
    while (m_clients.size() >= kMaxClients) {
        auto oldest =
            std::min_element(m_clients.begin(), m_clients.end(), [](const TClient& a, const TClient& b) {
                return a.LastFailure < b.LastFailure;
            });
        m_clients.erase(oldest);
    }
}
