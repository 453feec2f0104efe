#pragma once

#include <QHostAddress>
#include <QMap>
#include <QString>
#include <functional>

// Failed logins slowed per client: after the n-th failure in a row the client waits 1 s, 2 s, 4 s …
// (2^(n-1) s, at most kMaxWaitMs) before its password is checked again; meanwhile every attempt is
// refused (429, Retry-After). One check at a time per client: an attempt while its last one is being
// checked waits too. A success forgets the client's failures, and so does an hour without one. IPv6
// clients count per /64 network (one machine may hold all of it), IPv4-mapped ones as IPv4.
class TLoginThrottle {
public:
    static constexpr qint64 kFirstWaitMs = 1000;
    static constexpr qint64 kMaxWaitMs = 5 * 60 * 1000;
    static constexpr qint64 kForgetMs = 60 * 60 * 1000;
    // Clients remembered at most (the oldest are forgotten first).
    static constexpr int kMaxClients = 10000;

    // Milliseconds of a steady clock.
    using TClock = std::function<qint64()>;
    explicit TLoginThrottle(TClock clock = {});

    // A login attempt: 0 when the password may be checked now (the check is then under way until
    // Finish), else how many milliseconds the client must still wait.
    qint64 Begin(const QHostAddress& client);
    // The check's result; after a failure, the wait that begins now.
    qint64 Finish(const QHostAddress& client, bool succeeded);

    // What the throttle knows a client by.
    static QString ClientKey(const QHostAddress& client);

private:
    struct TClient {
        int Failures = 0;
        qint64 LastFailure = 0; // clock time
        qint64 WaitUntil = 0;   // clock time
        bool Checking = false;
    };
    void Forget(qint64 now);

    TClock m_clock;
    QMap<QString, TClient> m_clients;
};
