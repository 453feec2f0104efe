/*
 * Checks DecodeCp1251 against glibc iconv, used as an independent reference for each byte but the
 * one iconv cannot map. That byte is checked on its own: it must decode to the code point of the
 * same value. All 256 bytes must survive decode then encode unchanged. EncodeCp1251 must return
 * false when a character has no byte, and write exactly one '?' for it.
 */
#include "TextPrinting.h"
#include "core/files/Cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace {

// glibc's converter, an independent reference for the code page. Returns the UTF-8 text of one
// byte, or nothing when iconv has no mapping for it.
std::optional<QByteArray> iconvCp1251ToUtf8(char byte) {
    // Each call opens and closes its own converter, so no shift state carries over from one byte
    // to the next. A converter that cannot be opened gives nullopt, which the caller reports as a
    // failed assertion.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[1] = {byte};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // rc of -1 means iconv rejected the byte, and a non-zero inLeft means it was not consumed.
    // Both cases count as having no mapping.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // The length is what iconv wrote: the 8-byte buffer minus what is left, so one byte that
    // becomes two UTF-8 bytes leaves outLeft at 6.
    return QByteArray(out, static_cast<qsizetype>(sizeof out - outLeft));
}

} // namespace

TEST(Cp1251, DecodeMatchesIconvForEveryByteButTheUnassignedOne) {
    for (int b = 0; b < 256; ++b) {
        // This is the byte that iconv has no mapping for; UnassignedByteMapsToC1Control covers it
        // instead.
        if (b == 0x98)
            continue;
        const char byte = static_cast<char>(b);
        const auto expected = iconvCp1251ToUtf8(byte);
        ASSERT_TRUE(expected.has_value()) << "glibc iconv cannot convert CP1251 byte " << b;
        EXPECT_EQ(DecodeCp1251(QByteArray(1, byte)).toUtf8(), *expected) << "byte 0x" << std::hex << b;
    }
}

TEST(Cp1251, UnassignedByteMapsToC1Control) {
    const QString decoded = DecodeCp1251(QByteArray("\x98"));
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded.at(0).unicode(), 0x0098);
}

TEST(Cp1251, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    QByteArray encoded;
    // EncodeCp1251 fills its second argument and returns true only when every character had a
    // byte.
    EXPECT_TRUE(EncodeCp1251(DecodeCp1251(all), encoded));
    EXPECT_EQ(encoded, all);
}

TEST(Cp1251, EncodesRussianText) {
    QByteArray encoded;
    EXPECT_TRUE(EncodeCp1251(u"Принтер №5 «Ёлка»"_s, encoded));
    EXPECT_EQ(encoded, QByteArray("\xCF\xF0\xE8\xED\xF2\xE5\xF0 \xB9"
                                  "5 \xAB\xA8\xEB\xEA\xE0\xBB"));
}

TEST(Cp1251, MissingCharactersBecomeOneQuestionMarkEach) {
    QByteArray encoded;
    // U+00E4 and U+4E2D are outside the code page; U+1F600 is one character in two UTF-16 units.
    EXPECT_FALSE(EncodeCp1251(u"a\u00E4\u0416\u4E2D\U0001F600b"_s, encoded));
    // Reading the expected bytes in order: 'a', then '?', then the single byte for U+0416, then
    // '?', then one '?' for the two-unit U+1F600, then 'b'.
    EXPECT_EQ(encoded, QByteArray("a?\xC6??b"));
}
