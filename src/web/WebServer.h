#pragma once

#include "web/HttpMessage.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <functional>
#include <optional>

// The console's HTTP server on the Qt event loop (Qt HttpServer's QAbstractHttpServer, with the routing
// of its own): every request becomes a TWebRequest for the handler, which answers through the respond
// function it is given, at once or later (a login is checked on a thread of the pool); an answer for a
// connection closed meanwhile is dropped. Bodies above kMaxBodyBytes are refused with 413: announced
// ones before they are read (TConnectionGuard), others once read.
class TWebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;

    using TRespond = std::function<void(const TWebResponse&)>;
    using THandler = std::function<void(const TWebRequest&, const TRespond&)>;

    explicit TWebServer(THandler handler, QObject* parent = nullptr);

    // Listens there, over TLS with that configuration when one is given. The port it listens on (the
    // system's choice for port 0), or 0 with the reason in error.
    quint16 Listen(const QHostAddress& address, quint16 port, const std::optional<QSslConfiguration>& tls,
                   QString* error);

    // The answer to a request refused before it was read whole.
    static TWebResponse Refusal(int status);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    THandler m_handler;
};
