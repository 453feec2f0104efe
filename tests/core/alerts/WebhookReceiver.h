#pragma once

// A webhook receiver for tests: an HTTP/1.1 server on loopback that reads each POST whole and keeps
// it, then answers it at once with its status, or holds it unanswered (a receiver that accepted the
// connection and hangs) until told to answer. Each answer closes its connection.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class TWebhookReceiver : public QObject {
public:
    struct TRequest {
        QByteArray Method;
        QByteArray Path;
        QHash<QByteArray, QByteArray> Headers; // names in lower case
        QByteArray Body;
        int Status = 0; // the status it was answered with on a connection still open; 0: none

        QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
        QString Event() const { return Json().value(QStringLiteral("event")).toString(); }
        // Whether X-Qarn-Signature is the HMAC-SHA256 of the body with that secret, computed here.
        bool SignedWith(const QByteArray& secret) const {
            return Headers.value("x-qarn-signature") ==
                   "sha256=" +
                       QMessageAuthenticationCode::hash(Body, secret, QCryptographicHash::Sha256).toHex();
        }
    };

    TWebhookReceiver() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    // Listens on loopback, on that port (0: one the system gives).
    bool Listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return m_server.serverPort(); }
    QUrl Url(const QString& path = QStringLiteral("/hook")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path));
    }

    // Answer each request with this status (200 at first), or hold them unanswered; answering again
    // answers the requests held on connections still open.
    void SetStatus(int status) { m_status = status; }
    void Hold(bool hold) {
        m_hold = hold;
        if (hold)
            return;
        const QList<QPair<QPointer<QTcpSocket>, int>> held = std::exchange(m_held, {});
        for (const auto& [socket, request] : held)
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                Answer(socket, request);
    }

    // How many held requests are on connections still open (the sender has not given them up).
    int HeldOpen() const {
        int open = 0;
        for (const auto& held : m_held)
            if (held.first && held.first->state() == QAbstractSocket::ConnectedState)
                ++open;
        return open;
    }

    // Every request read, in the order it came.
    const QList<TRequest>& Requests() const { return m_requests; }
    // The events answered with 2xx, in order.
    QStringList Delivered() const {
        QStringList events;
        for (const TRequest& request : m_requests)
            if (request.Status / 100 == 2)
                events << request.Event();
        return events;
    }
    // The bodies of the requests answered with 2xx, as JSON, in order.
    QList<QJsonObject> DeliveredJson() const {
        QList<QJsonObject> bodies;
        for (const TRequest& request : m_requests)
            if (request.Status / 100 == 2)
                bodies << request.Json();
        return bodies;
    }

private:
    void Read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        TRequest request;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.Headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.Headers.value("content-length").toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.Body = buffer.mid(headEnd + 4, length);
        m_buffers.remove(socket);
        m_requests << request;
        if (m_hold)
            m_held.append({QPointer<QTcpSocket>(socket), int(m_requests.size() - 1)});
        else
            Answer(socket, int(m_requests.size() - 1));
    }

    void Answer(QTcpSocket* socket, int request) {
        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(m_status) +
                      " Test\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->flush();
        socket->disconnectFromHost();
        m_requests[request].Status = m_status;
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<TRequest> m_requests;
    QList<QPair<QPointer<QTcpSocket>, int>> m_held;
    int m_status = 200;
    bool m_hold = false;
};
