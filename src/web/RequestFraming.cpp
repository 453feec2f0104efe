/*
 * Scans a connection's byte stream ahead of the HTTP parser, switching between collecting a
 * request's headers and skipping its announced body. When the blank line after the headers
 * arrives, Judge reads Content-Length and Transfer-Encoding. It either sets how many body bytes to
 * skip next or returns a refusal. Once Feed stores a verdict other than Pass, the loop stops and
 * every later call returns that verdict without looking at its bytes.
 */
#include "web/RequestFraming.h"

#include <QList>
#include <algorithm>

TRequestFraming::TVerdict TRequestFraming::Feed(QByteArrayView bytes) {
    while (m_verdict == TVerdict::Pass && !bytes.isEmpty()) {
        if (m_bodyLeft > 0) {
            // Body bytes are skipped without being kept. A read that ends mid-body leaves the
            // remainder in m_bodyLeft for the next call.
            const qint64 taken = std::min<qint64>(m_bodyLeft, bytes.size());
            m_bodyLeft -= taken;
            bytes = bytes.sliced(taken);
            continue;
        }
        // Blank lines between requests are allowed before a request line.
        if (m_headers.isEmpty()) {
            qsizetype blank = 0;
            while (blank < bytes.size() && (bytes[blank] == '\r' || bytes[blank] == '\n'))
                ++blank;
            bytes = bytes.sliced(blank);
            if (bytes.isEmpty())
                break;
        }
        // The search starts three bytes before the old end, so a \r\n\r\n split across two reads
        // is still found.
        const qsizetype from = std::max<qsizetype>(0, m_headers.size() - 3);
        m_headers += bytes;
        const qsizetype end = m_headers.indexOf("\r\n\r\n", from);
        if (end < 0) {
            // With no end found yet, only the size decides: headers that keep growing past
            // kMaxHeaderBytes are refused now rather than buffered further.
            if (m_headers.size() > kMaxHeaderBytes)
                m_verdict = TVerdict::HeadersTooLarge;
            break;
        }
        if (end + 4 > kMaxHeaderBytes) {
            m_verdict = TVerdict::HeadersTooLarge;
            break;
        }
        // What follows the headers is the body, then the next request.
        const qsizetype rest = m_headers.size() - (end + 4);
        // The header end always lies past the bytes buffered before this call, so the rest bytes
        // after it are the tail of this call's input. bytes.last(rest) therefore starts at the
        // body, followed by any next request.
        m_verdict = Judge(QByteArrayView(m_headers).first(end));
        m_headers.clear();
        bytes = bytes.last(rest);
    }
    return m_verdict;
}

TRequestFraming::TVerdict TRequestFraming::Judge(QByteArrayView headers) {
    qint64 length = 0;
    // Splitting on '\n' alone leaves a '\r' on each line, which trimmed removes. Lines with
    // nothing before the colon are skipped.
    const QList<QByteArray> lines = headers.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line is the request line
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Any chunked coding refuses the request with LengthRequired, even when a Content-Length
        // is present as well.
        if (name == "transfer-encoding" && value.toLower().contains("chunked"))
            return TVerdict::LengthRequired;
        if (name == "content-length") {
            // A length that is no number is the parser's to refuse; digits too many to count are too
            // large.
            const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                                [](char c) { return c >= '0' && c <= '9'; });
            bool number = false;
            const qint64 announced = value.toLongLong(&number);
            if (digits && !number)
                return TVerdict::BodyTooLarge;
            // Of several Content-Length headers the largest counts. For example, 10 and 5000 make
            // 5000 the body to skip or refuse.
            if (number && announced > length)
                length = announced;
        }
    }
    // m_announced is set only here, so AnnouncedBody stays 0 after a refusal for chunked coding or
    // oversized headers.
    if (length > m_maxBody) {
        m_announced = length;
        return TVerdict::BodyTooLarge;
    }
    m_bodyLeft = length;
    return TVerdict::Pass;
}
