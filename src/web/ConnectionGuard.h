#pragma once

#include "web/RequestFraming.h"

#include <QObject>
#include <QTcpServer>
#include <functional>

class QTcpSocket;
class QTimer;

// Stands before the HTTP server on one connection: its framing sees every byte before the server's
// parser does. A request it refuses is answered at once (the answer's bytes come from the console);
// what the client still sends of it is read and dropped, and the connection ends once that is done, or
// after kDrainMs.
class TConnectionGuard : public QObject {
    Q_OBJECT
public:
    static constexpr int kDrainMs = 10000;
    using TAnswer = std::function<QByteArray(TRequestFraming::TVerdict)>;

    // Guards the socket (the guard is its child). Must be called before the HTTP server connects to it,
    // so that the guard reads first.
    static void Attach(QTcpSocket* socket, qint64 maxBody, const TAnswer& answer);

private:
    TConnectionGuard(QTcpSocket* socket, qint64 maxBody, TAnswer answer);
    void Look();
    void Refuse(TRequestFraming::TVerdict verdict);
    void Drain();

    QTcpSocket* m_socket;
    TRequestFraming m_framing;
    TAnswer m_answer;
    bool m_refused = false;
    qint64 m_drainLeft = 0;
    QTimer* m_drainTimer = nullptr;
};

// A TCP server whose connections are guarded from their first byte on.
class TGuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    TGuardedTcpServer(qint64 maxBody, TConnectionGuard::TAnswer answer, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 m_maxBody;
    TConnectionGuard::TAnswer m_answer;
};
