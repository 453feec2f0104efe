// The bytes of a connection read ahead of the parser: bodies above the limit, chunked bodies and
// endless headers are found from the headers, however the bytes arrive.
#include "web/RequestFraming.h"

#include <gtest/gtest.h>

namespace {
using V = TRequestFraming::TVerdict;
constexpr qint64 kLimit = 64 * 1024;

// The verdict on that stream fed whole, and fed byte by byte.
void ExpectVerdict(const QByteArray& stream, V expected, qint64 announced = 0) {
    TRequestFraming whole(kLimit);
    EXPECT_EQ(whole.Feed(stream), expected) << stream.left(120).constData();
    EXPECT_EQ(whole.AnnouncedBody(), announced);
    TRequestFraming bytes(kLimit);
    V verdict = V::Pass;
    for (const char c : stream)
        verdict = bytes.Feed(QByteArrayView(&c, 1));
    EXPECT_EQ(verdict, expected) << "byte by byte: " << stream.left(120).constData();
}

QByteArray Post(const QByteArray& length, const QByteArray& body = {}) {
    return "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n" + body;
}
} // namespace

TEST(TRequestFraming, RequestsWithinTheLimitPass) {
    ExpectVerdict("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", V::Pass);
    ExpectVerdict(Post("5", "hello"), V::Pass);
    ExpectVerdict(Post("65536", QByteArray(65536, 'x')), V::Pass);
    // A body that looks like headers is skipped as a body.
    ExpectVerdict(Post("40", "Content-Length: 99999999\r\n\r\nxxxxxxxxxx"), V::Pass);
}

TEST(TRequestFraming, ABodyAnnouncedAboveTheLimitIsFoundFromItsHeaders) {
    ExpectVerdict(Post("65537"), V::BodyTooLarge, 65537);
    ExpectVerdict(Post("10485760"), V::BodyTooLarge, 10485760);
    ExpectVerdict("POST / HTTP/1.1\r\ncontent-length:   70000  \r\n\r\n", V::BodyTooLarge, 70000);
    ExpectVerdict(Post("99999999999999999999999999"), V::BodyTooLarge, 0);
}

TEST(TRequestFraming, TheSecondRequestOfAConnectionIsJudgedToo) {
    ExpectVerdict(Post("5", "hello") + "\r\n" + Post("65537"), V::BodyTooLarge, 65537);
    ExpectVerdict(Post("5", "hello") + Post("3", "abc") + "GET / HTTP/1.1\r\n\r\n", V::Pass);
}

TEST(TRequestFraming, AChunkedBodyNeedsALength) {
    ExpectVerdict("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                  V::LengthRequired);
    ExpectVerdict("POST / HTTP/1.1\r\ntransfer-encoding: gzip, Chunked\r\n\r\n", V::LengthRequired);
}

TEST(TRequestFraming, HeadersThatDoNotEndAreRefused) {
    ExpectVerdict("GET / HTTP/1.1\r\nX-Long: " + QByteArray(TRequestFraming::kMaxHeaderBytes, 'a'),
                  V::HeadersTooLarge);
    ExpectVerdict("GET / HTTP/1.1\r\nX-Long: " + QByteArray(TRequestFraming::kMaxHeaderBytes, 'a') +
                      "\r\n\r\n",
                  V::HeadersTooLarge);
}

TEST(TRequestFraming, AVerdictStays) {
    TRequestFraming framing(kLimit);
    EXPECT_EQ(framing.Feed(Post("70000")), V::BodyTooLarge);
    EXPECT_EQ(framing.Feed("GET / HTTP/1.1\r\n\r\n"), V::BodyTooLarge);
}
