#pragma once

#include <QByteArray>
#include <QMap>
#include <functional>
#include <optional>

// The console's logged-in browsers. A session is a random 256-bit token, sent as the cookie
// qarn_session, with a CSRF token of its own that every state-changing request must carry; it ends
// after 12 hours without a request, or at logout. Only a hash of each token is kept, as the key.
class TWebSessions {
public:
    static constexpr qint64 kIdleMs = 12LL * 60 * 60 * 1000;
    // Sessions kept at most (the least recently used end first).
    static constexpr int kMaxSessions = 256;

    // Milliseconds of a steady clock.
    using TClock = std::function<qint64()>;
    explicit TWebSessions(TClock clock = {});

    struct TOpened {
        QByteArray Token; // the cookie's value
        QByteArray Csrf;
    };
    TOpened Open();
    // The CSRF token of the session of that cookie value, its idle time begun anew; nothing when there
    // is no such session (or it expired).
    std::optional<QByteArray> Touch(const QByteArray& token);
    void Close(const QByteArray& token);
    int Count() const { return int(m_sessions.size()); }

private:
    struct TSession {
        QByteArray Csrf;
        qint64 LastUse = 0;
    };
    void Expire(qint64 now);

    TClock m_clock;
    QMap<QByteArray, TSession> m_sessions; // by the token's SHA-256
};
