/*
 * Raw HTTP/1.1 calls to the console for the tests. Call and PasswordBody build requests. Send
 * opens one socket per call, writes the head and body, and reads back a status line, headers and a
 * Content-Length body, all within a single time limit. TBrowser's Get and Post go through Send
 * with the session's cookie, CSRF token and own Origin added. LogIn and OpenSession each send one
 * call and let FromSessionAnswer turn a 200 answer into a TBrowser.
 */
#include "HttpClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSslSocket>

// Names match in any letter case and the first match wins; an absent header and an empty one both
// give an empty array.
QByteArray THttpReply::Header(QByteArrayView name) const {
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// A body that is not a JSON object gives an empty object, so chained value() calls read as missing
// rather than failing.
QJsonObject THttpReply::Json() const {
    return QJsonDocument::fromJson(Body).object();
}

THttpCall Call(const QByteArray& method, const QByteArray& target,
               const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body) {
    THttpCall call;
    call.Method = method;
    call.Target = target;
    call.Headers = headers;
    call.Body = body;
    return call;
}

QByteArray PasswordBody(const QByteArray& password) {
    return QJsonDocument(QJsonObject{{QStringLiteral("password"), QString::fromUtf8(password)}}).toJson();
}

QByteArray Describe(const THttpReply& reply) {
    return QByteArray::number(reply.Status) + ' ' + reply.Body.left(300) + ' ' + reply.Error;
}

THttpReply Send(quint16 port, const THttpCall& call, int timeoutMs) {
    THttpReply reply;
    QElapsedTimer clock;
    clock.start();
    // The time left for one wait, never below 1 ms, so a wait begun after the deadline is short
    // instead of negative: with a 20000 ms limit and 20005 ms elapsed it gives 1.
    const auto left = [&] { return std::max<qint64>(1, timeoutMs - clock.elapsed()); };
    QSslSocket socket;
    // Binding first makes From the source address the console sees.
    if (!call.From.isNull() && !socket.bind(call.From)) {
        reply.Error = "cannot bind " + call.From.toString().toUtf8();
        return reply;
    }
    if (call.Tls) {
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    } else {
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    // For TLS this one wait covers both the connection and the handshake.
    if (!(call.Tls ? socket.waitForEncrypted(int(left())) : socket.waitForConnected(int(left())))) {
        reply.Error = "cannot connect: " + socket.errorString().toUtf8();
        return reply;
    }
    QByteArray head = call.Method + ' ' + call.Target + " HTTP/1.1\r\n";
    bool hasHost = false;
    // A caller's own Host header, in any letter case, stops the default one below.
    for (const auto& [name, value] : call.Headers) {
        head += name + ": " + value + "\r\n";
        hasHost = hasHost || name.compare("Host", Qt::CaseInsensitive) == 0;
    }
    if (call.WithHost && !hasHost)
        head += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // Every POST carries a length, an empty one as "Content-Length: 0"; other methods carry one
    // only with a body.
    if (!call.Body.isEmpty() || call.Method == "POST")
        head += "Content-Length: " + QByteArray::number(call.Body.size()) + "\r\n";
    socket.write(head + "\r\n");
    socket.write(call.Body);
    // The whole call goes out (the console reads and drops what it refuses), then the answer is read.
    QByteArray received;
    // Reading while still writing keeps an answer the console sends before it has taken the whole
    // body; the loop ends when the connection drops.
    while (socket.bytesToWrite() > 0 && clock.elapsed() < timeoutMs) {
        socket.waitForBytesWritten(int(std::min<qint64>(left(), 200)));
        received += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    qsizetype headerEnd = -1;
    qint64 length = -1;
    while (clock.elapsed() < timeoutMs) {
        received += socket.readAll();
        if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
            // Lines are split on '\n' only, so each keeps its '\r' until trimmed; "HTTP/1.1 401
            // Unauthorized" gives field 1, "401", as the status.
            const QList<QByteArray> lines = received.left(headerEnd).split('\n');
            reply.Status = lines.first().split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    reply.Headers.append(
                        {lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
            }
            // 204 and 304 answers are taken to have no body, whatever their headers say.
            length =
                reply.Status == 204 || reply.Status == 304 ? 0 : reply.Header("Content-Length").toLongLong();
        }
        // The body is whole once the bytes after the blank line reach length: with headerEnd 100
        // and length 12 that is 116 bytes received; bytes past the length are dropped.
        if (headerEnd >= 0 && received.size() - (headerEnd + 4) >= length) {
            reply.Body = received.mid(headerEnd + 4, length);
            return reply;
        }
        // A closed connection with nothing buffered can bring no more.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        socket.waitForReadyRead(int(std::min<qint64>(left(), 200)));
    }
    // A head that was read keeps its status, so a short body still shows what the console
    // answered.
    reply.Error = "no whole answer: " + received.left(200);
    if (headerEnd < 0)
        reply.Status = 0;
    return reply;
}

THttpReply TBrowser::Get(const QByteArray& target) const {
    THttpCall call;
    call.Target = target;
    call.Headers = {{"Cookie", Cookie}};
    return Send(Port, call);
}

THttpReply TBrowser::Post(const QByteArray& target, const QByteArray& body) const {
    THttpCall call;
    call.Method = "POST";
    call.Target = target;
    call.Headers = {{"Cookie", Cookie},
                    {"X-CSRF-Token", Csrf},
                    {"Origin", "http://127.0.0.1:" + QByteArray::number(Port)},
                    {"Content-Type", "application/json"}};
    call.Body = body;
    return Send(Port, call);
}

namespace {
// Port is set even when the login failed; only the cookie's name=value part is kept, and its
// attributes are dropped.
TBrowser FromSessionAnswer(quint16 port, const THttpReply& reply) {
    TBrowser browser;
    browser.Port = port;
    if (reply.Status != 200)
        return browser;
    browser.Cookie = reply.Header("Set-Cookie").split(';').first();
    browser.Csrf = reply.Json().value(QStringLiteral("csrf")).toString().toLatin1();
    return browser;
}
} // namespace

TBrowser LogIn(quint16 port, const QByteArray& password) {
    THttpCall call;
    call.Method = "POST";
    call.Target = "/api/v1/login";
    call.Headers = {{"Content-Type", "application/json"}};
    call.Body =
        QJsonDocument(QJsonObject{{QStringLiteral("password"), QString::fromUtf8(password)}}).toJson();
    return FromSessionAnswer(port, Send(port, call));
}

TBrowser OpenSession(quint16 port) {
    THttpCall call;
    call.Target = "/api/v1/session";
    return FromSessionAnswer(port, Send(port, call));
}
