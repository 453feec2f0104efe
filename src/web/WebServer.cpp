/*
 * Adapts QAbstractHttpServer to the console's handler: each parsed request is copied into a
 * TWebRequest and handed over with a respond callback that may run at once or later. Listen
 * chooses a guarded plain TCP server or a QSslServer whose sockets are guarded once their
 * handshake starts, so oversized headers or announced bodies are refused before reading, and
 * handleRequest checks sizes again once a body is read.
 */
#include "web/WebServer.h"

#include "web/ConnectionGuard.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

namespace {
// Any method not listed reaches the handler as "UNKNOWN".
QByteArray MethodName(QHttpServerRequest::Method method) {
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get:
        return "GET";
    case M::Put:
        return "PUT";
    case M::Delete:
        return "DELETE";
    case M::Post:
        return "POST";
    case M::Head:
        return "HEAD";
    case M::Options:
        return "OPTIONS";
    case M::Patch:
        return "PATCH";
    case M::Connect:
        return "CONNECT";
    case M::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

QByteArray RefusalBytes(TRequestFraming::TVerdict verdict) {
    using V = TRequestFraming::TVerdict;
    // Any verdict other than the two named ones, such as a body too large, answers
    // PayloadTooLarge.
    const int status = verdict == V::LengthRequired    ? HttpStatus::LengthRequired
                       : verdict == V::HeadersTooLarge ? HttpStatus::HeadersTooLarge
                                                       : HttpStatus::PayloadTooLarge;
    return WireBytes(TWebServer::Refusal(status));
}
} // namespace

TWebServer::TWebServer(THandler handler, QObject* parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler)) {}

TWebResponse TWebServer::Refusal(int status) {
    QString reason;
    switch (status) {
    case HttpStatus::LengthRequired:
        reason = QStringLiteral("Нужен заголовок Content-Length");
        break;
    case HttpStatus::HeadersTooLarge:
        reason = QStringLiteral("Слишком длинные заголовки запроса");
        break;
    default:
        // With kMaxBodyBytes of 64 * 1024 the reason names 64.
        reason = QStringLiteral("Тело запроса больше %1 КиБ").arg(kMaxBodyBytes / 1024);
        break;
    }
    TWebResponse response = TWebResponse::Error(status, reason);
    // Close makes the respond callback disconnect once the refusal is written.
    response.Close = true;
    return response;
}

quint16 TWebServer::Listen(const QHostAddress& address, quint16 port,
                           const std::optional<QSslConfiguration>& tls, QString* error) {
    QTcpServer* server = nullptr;
    if (tls) {
        // QAbstractHttpServer::sslSetup would make a server of Qt's own, whose connections cannot be
        // guarded: this one guards each connection once its handshake begins, before it is handed on.
        auto* ssl = new QSslServer(this);
        ssl->setSslConfiguration(*tls);
        connect(ssl, &QSslServer::startedEncryptionHandshake, this,
                [](QSslSocket* socket) { TConnectionGuard::Attach(socket, kMaxBodyBytes, RefusalBytes); });
        server = ssl;
    } else {
        server = new TGuardedTcpServer(kMaxBodyBytes, RefusalBytes, this);
    }
    // On failure the server is deleted at once, so no listener that failed stays a child of this
    // object.
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        delete server;
        return 0;
    }
    // bind hands the listening server to QAbstractHttpServer, which parses its connections and
    // calls handleRequest.
    bind(server);
    return server->serverPort();
}

bool TWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    TWebRequest web;
    web.Method = MethodName(request.method());
    web.Path = request.url().path();
    web.RawPath = request.url().path(QUrl::FullyEncoded);
    web.Query = request.query();
    web.Client = request.remoteAddress();
    web.Secure = qobject_cast<QSslSocket*>(socket) != nullptr;
    web.Headers = request.headers();
    web.Body = request.body();
    // A client's "Connection: close" is honoured after the answer is written.
    const bool closeAfter = web.Header("Connection").toLower().contains("close");

    // The QPointer lets an answer given after the socket was destroyed be dropped instead of
    // written.
    QPointer<QTcpSocket> connection(socket);
    const TRespond respond = [connection, closeAfter](const TWebResponse& response) {
        QTcpSocket* open = connection.data();
        if (open == nullptr || open->state() != QAbstractSocket::ConnectedState)
            return;
        open->write(WireBytes(response));
        if (closeAfter || response.Close)
            open->disconnectFromHost();
    };
    // A body the guard could not judge from its headers is judged whole.
    bool lengthNumber = false;
    // A Content-Length of 70000 is refused even if fewer bytes arrived, as is a 70000-byte body
    // with no numeric length; a non-numeric length leaves lengthNumber false and is ignored.
    const qint64 announced = web.Header("Content-Length").toLongLong(&lengthNumber);
    if (web.Body.size() > kMaxBodyBytes || (lengthNumber && announced > kMaxBodyBytes)) {
        respond(Refusal(HttpStatus::PayloadTooLarge));
        return true;
    }
    m_handler(web, respond);
    return true;
}

void TWebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // Unlike a refusal, this answer does not disconnect the socket.
    socket->write(WireBytes(TWebResponse::Error(HttpStatus::NotFound, QStringLiteral("Нет такой страницы"))));
}
