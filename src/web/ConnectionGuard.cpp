#include "web/ConnectionGuard.h"

#include <QTcpSocket>
#include <QTimer>

void TConnectionGuard::Attach(QTcpSocket* socket, qint64 maxBody, const TAnswer& answer) {
    new TConnectionGuard(socket, maxBody, answer);
}

TConnectionGuard::TConnectionGuard(QTcpSocket* socket, qint64 maxBody, TAnswer answer)
    : QObject(socket), m_socket(socket), m_framing(maxBody), m_answer(std::move(answer)) {
    connect(socket, &QTcpSocket::readyRead, this, &TConnectionGuard::Look);
}

void TConnectionGuard::Look() {
    if (m_refused) {
        Drain();
        return;
    }
    // Only looked at: the server's parser reads the same bytes right after.
    const QByteArray bytes = m_socket->peek(m_socket->bytesAvailable());
    const TRequestFraming::TVerdict verdict = m_framing.Feed(bytes);
    if (verdict != TRequestFraming::TVerdict::Pass)
        Refuse(verdict);
}

void TConnectionGuard::Refuse(TRequestFraming::TVerdict verdict) {
    m_refused = true;
    m_drainLeft = m_framing.AnnouncedBody();
    m_socket->write(m_answer(verdict));
    // The parser may have begun a transaction on a part of the request: what it holds is dropped too.
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_drainTimer = new QTimer(this);
    m_drainTimer->setSingleShot(true);
    connect(m_drainTimer, &QTimer::timeout, m_socket, [socket = m_socket] { socket->abort(); });
    m_drainTimer->start(kDrainMs);
    Drain();
}

void TConnectionGuard::Drain() {
    // Read and dropped, so that the client, still sending, reads the answer instead of a reset.
    m_drainLeft -= m_socket->skip(m_socket->bytesAvailable());
    if (m_drainLeft <= 0 && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

TGuardedTcpServer::TGuardedTcpServer(qint64 maxBody, TConnectionGuard::TAnswer answer, QObject* parent)
    : QTcpServer(parent), m_maxBody(maxBody), m_answer(std::move(answer)) {}

void TGuardedTcpServer::incomingConnection(qintptr descriptor) {
    // As QTcpServer does, with the guard attached before the connection is handed on.
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    TConnectionGuard::Attach(socket, m_maxBody, m_answer);
    addPendingConnection(socket);
}
