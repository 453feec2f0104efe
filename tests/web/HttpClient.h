#pragma once

// A small HTTP/1.1 client over a plain socket, for talking to the console as a browser or a script
// would, and as they would not: any path sent as written (no "..", no percent sign resolved), any
// header, a body of any size, from any local address (127.0.0.2 is a loopback address too).
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>

struct THttpCall {
    QByteArray Method = "GET";
    QByteArray Target = "/"; // sent as it is
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QHostAddress From;    // the client's address (null: the system's choice)
    bool WithHost = true; // "Host: 127.0.0.1:<port>" unless a Host header is given
    bool Tls = false;     // over TLS, any certificate accepted
};

struct THttpReply {
    int Status = 0; // 0: no answer
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QByteArray Error; // why there is no answer

    QByteArray Header(QByteArrayView name) const;
    QJsonObject Json() const;
};

// A call of that method, target, headers and body.
THttpCall Call(const QByteArray& method, const QByteArray& target,
               const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = {});
// {"password": password}
QByteArray PasswordBody(const QByteArray& password);
// The status, the start of the body and the error, for a failed check's message.
QByteArray Describe(const THttpReply& reply);

// Sends the call on a connection of its own and reads the answer (Content-Length or the connection's
// end), at most timeoutMs in all.
THttpReply Send(quint16 port, const THttpCall& call, int timeoutMs = 20000);

// A logged-in browser: its cookie and CSRF token.
struct TBrowser {
    QByteArray Cookie; // "qarn_session=…"
    QByteArray Csrf;
    quint16 Port = 0;

    THttpReply Get(const QByteArray& target) const;
    // A POST with the cookie, the CSRF token and the console's own Origin.
    THttpReply Post(const QByteArray& target, const QByteArray& body = "{}") const;
};
// The browser after a login with that password (POST /api/v1/login); Csrf empty when it failed.
TBrowser LogIn(quint16 port, const QByteArray& password);
// The browser after GET /api/v1/session (no password set: this computer gets a session).
TBrowser OpenSession(quint16 port);
