#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The bytes of one connection, request by request, read ahead of the HTTP server's parser to find a
// request that must be refused before its body is read: a body announced above the limit
// (Content-Length; 413), a body of unannounced length (Transfer-Encoding: chunked; 411), headers that
// do not end within kMaxHeaderBytes (431). The parser itself reads a whole request into memory before
// the console sees it.
class TRequestFraming {
public:
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;
    enum class TVerdict { Pass, BodyTooLarge, LengthRequired, HeadersTooLarge };

    explicit TRequestFraming(qint64 maxBody) : m_maxBody(maxBody) {}

    // The next bytes of the connection; once a verdict other than Pass is given, it stays.
    TVerdict Feed(QByteArrayView bytes);
    // The body the refused request announced (what the client may still send), 0 when unknown.
    qint64 AnnouncedBody() const { return m_announced; }

private:
    // The verdict on one request's headers (request line included); sets m_bodyLeft.
    TVerdict Judge(QByteArrayView headers);

    const qint64 m_maxBody;
    QByteArray m_headers; // of the request being read, while its headers are not whole
    qint64 m_bodyLeft = 0;
    qint64 m_announced = 0;
    TVerdict m_verdict = TVerdict::Pass;
};
