/*
 * Keeps sessions in a map keyed by the SHA-256 of the cookie token, so the raw token is only
 * returned to the caller by Open. Open first drops idle sessions, then the least recently used
 * ones until there is room below kMaxSessions; Touch checks idleness itself and refreshes it.
 */
#include "web/WebSessions.h"

#include "web/RandomBytes.h"
#include "web/SteadyClock.h"

#include <QCryptographicHash>
#include <algorithm>

namespace {
QByteArray Key(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}
} // namespace

// An empty clock falls back to SteadyNow.
TWebSessions::TWebSessions(TClock clock) : m_clock(clock ? std::move(clock) : TClock(SteadyNow)) {}

TWebSessions::TOpened TWebSessions::Open() {
    const qint64 now = m_clock();
    Expire(now);
    while (m_sessions.size() >= kMaxSessions)
        m_sessions.erase(
            std::min_element(m_sessions.begin(), m_sessions.end(),
                             [](const TSession& a, const TSession& b) { return a.LastUse < b.LastUse; }));
    TOpened opened{RandomToken(), RandomToken()};
    m_sessions.insert(Key(opened.Token), TSession{opened.Csrf, now});
    return opened;
}

std::optional<QByteArray> TWebSessions::Touch(const QByteArray& token) {
    // An empty cookie is answered with nothing, without a lookup.
    if (token.isEmpty())
        return std::nullopt;
    const qint64 now = m_clock();
    const auto found = m_sessions.find(Key(token));
    if (found == m_sessions.end())
        return std::nullopt;
    // Exactly kIdleMs of idleness already counts as expired, as in Expire.
    if (now - found->LastUse >= kIdleMs) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->LastUse = now;
    return found->Csrf;
}

void TWebSessions::Close(const QByteArray& token) {
    m_sessions.remove(Key(token));
}

void TWebSessions::Expire(qint64 now) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = now - it->LastUse >= kIdleMs ? m_sessions.erase(it) : std::next(it);
}
