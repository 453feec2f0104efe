/*
 * Checks the byte layout of a print settings block: a 220-byte public part of little-endian fields
 * and UTF-16 names, followed by a private part of UTF-8 key=value entries. Create writes the
 * header, and typed accessors read and write fields at fixed offsets while ignoring anything
 * outside the block. Name setters cut and zero-fill their 32-unit fields. The private part is
 * bounded by the block's own dmSize and dmDriverExtra. A writer that cannot fit or encode its
 * entries is refused and changes no byte, and the parser skips entries it cannot read.
 */
#include "PrintingTestSupport.h"
#include "core/printing/SettingsBlock.h"
#include "core/printing/SettingsBlockOptions.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TEntries = QList<QPair<QString, QString>>;

// Builds expected raw bytes from small integers, each cut to one char, so a value such as 0xDC
// stands for exactly that byte.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values)
        bytes.append(char(value));
    return bytes;
}

TEST(SettingsBlockCreate, WritesHeaderAndZeroes) {
    // 1244 bytes leave a private part of 1244 - 220 = 1024 bytes, which is 0x0400 and is stored
    // low byte first as 00 04. The name goes in as UTF-16LE from offset 0, and every byte not
    // listed here must stay zero.
    const TSettingsBlock devMode = TSettingsBlock::Create(u"Epson"_s, 1244);
    ASSERT_EQ(devMode.Size(), 1244);
    QByteArray expected(1244, '\0');
    expected.replace(0, 10, Bytes({'E', 0, 'p', 0, 's', 0, 'o', 0, 'n', 0}));
    expected.replace(64, 2, Bytes({0x01, 0x04})); // dmSpecVersion
    expected.replace(68, 2, Bytes({0xDC, 0x00})); // dmSize 220
    expected.replace(70, 2, Bytes({0x00, 0x04})); // dmDriverExtra 1024
    EXPECT_EQ(devMode.Bytes(), expected);
}

TEST(SettingsBlockCreate, NeverSmallerThanThePublicPart) {
    // A size below 220 is raised to the public size, so dmDriverExtra is 0 and even a one-entry
    // private list has nowhere to go.
    const TSettingsBlock devMode = TSettingsBlock::Create(u"X"_s, 100);
    EXPECT_EQ(devMode.Size(), 220);
    EXPECT_EQ(devMode.U16(TSettingsBlock::kDriverExtra), 0);
    EXPECT_FALSE(TSettingsBlock(devMode).SetPrivateOption(u"a"_s, u"1"_s)); // no room at all
}

// Each public field written through the API lands at its documented offset, little-endian, and
// nowhere else.
struct TFieldCase {
    const char* Name;
    int RawOffset;
    QByteArray RawBytes;
    std::function<void(TSettingsBlock&)> Write;
    std::function<bool(const TSettingsBlock&)> ReadBack;
};

TEST(SettingsBlockFields, LandAtTheirOffsets) {
    // Values are picked with distinct bytes so a swapped or shifted byte shows. 0x02012301 is
    // stored as 01 23 01 02, DMRES_HIGH is -4 and so FC FF, 600 is 0x0258 and so 58 02, and media
    // type 258 is 02 01 00 00.
    const TFieldCase cases[] = {
        {"dmFields", 72, Bytes({0x01, 0x23, 0x01, 0x02}), [](TSettingsBlock& d) { d.SetFields(0x02012301); },
         [](const TSettingsBlock& d) { return d.Fields() == 0x02012301; }},
        {"dmOrientation", 76, Bytes({0x02, 0x00}),
         [](TSettingsBlock& d) { d.SetI16(TSettingsBlock::kOrientation, 2); },
         [](const TSettingsBlock& d) { return d.Orientation() == 2; }},
        {"dmPaperSize", 78, Bytes({0xCD, 0xAB}),
         [](TSettingsBlock& d) { d.SetU16(TSettingsBlock::kPaperSize, 0xABCD); },
         [](const TSettingsBlock& d) { return d.U16(TSettingsBlock::kPaperSize) == 0xABCD; }},
        {"dmCopies", 86, Bytes({0x03, 0x02}),
         [](TSettingsBlock& d) { d.SetI16(TSettingsBlock::kCopies, 0x0203); },
         [](const TSettingsBlock& d) { return d.Copies() == 0x0203; }},
        {"dmPrintQuality", 90, Bytes({0xFC, 0xFF}),
         [](TSettingsBlock& d) { d.SetI16(TSettingsBlock::kPrintQuality, TSettingsBlock::DMRES_HIGH); },
         [](const TSettingsBlock& d) { return d.PrintQuality() == -4; }},
        {"dmColor", 92, Bytes({0x02, 0x00}), [](TSettingsBlock& d) { d.SetI16(TSettingsBlock::kColor, 2); },
         [](const TSettingsBlock& d) { return d.Color() == TSettingsBlock::DMCOLOR_COLOR; }},
        {"dmYResolution", 96, Bytes({0x58, 0x02}),
         [](TSettingsBlock& d) { d.SetI16(TSettingsBlock::kYResolution, 600); },
         [](const TSettingsBlock& d) { return d.YResolution() == 600; }},
        {"dmMediaType", 196, Bytes({0x02, 0x01, 0x00, 0x00}),
         [](TSettingsBlock& d) { d.SetU32(TSettingsBlock::kMediaType, 258); },
         [](const TSettingsBlock& d) { return d.MediaType() == 258; }},
    };
    for (const TFieldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 1244);
        QByteArray expected = devMode.Bytes();
        // Each case patches only its own bytes into a copy of a fresh block, so a write that
        // spills into a neighbouring field fails the byte comparison.
        expected.replace(c.RawOffset, c.RawBytes.size(), c.RawBytes);
        c.Write(devMode);
        EXPECT_EQ(devMode.Bytes(), expected);
        EXPECT_TRUE(c.ReadBack(devMode));
    }
}

TEST(SettingsBlockFields, OptionHelpersWriteTheirFields) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 1244);
    // The helpers set their flags as well as their values. Together the two flags make dmFields 3.
    SettingsBlockOptions::SetPaperCode(devMode, 9);
    SettingsBlockOptions::SetLandscape(devMode, true);
    EXPECT_EQ(devMode.Bytes().mid(78, 2), Bytes({0x09, 0x00}));
    EXPECT_EQ(devMode.Bytes().mid(76, 2), Bytes({0x02, 0x00}));
    EXPECT_EQ(devMode.Bytes().mid(72, 4), Bytes({0x03, 0x00, 0x00, 0x00}));
}

TEST(SettingsBlockFields, AccessOutsideTheBlockIsHarmless) {
    // Any read or write whose bytes do not all lie within the block is dropped, and reads give 0.
    // On 10 bytes, U16(9) would need bytes 9 and 10 and U32(7) bytes 7 to 10, while U16(8) fits
    // exactly and reads the raw 0x1111.
    TSettingsBlock devMode(QByteArray(10, '\x11'));
    EXPECT_EQ(devMode.U16(9), 0);
    EXPECT_EQ(devMode.U32(7), 0u);
    EXPECT_EQ(devMode.U16(-1), 0);
    EXPECT_EQ(devMode.U16(8), 0x1111);
    // Each of these writes reaches past the end or before the start; kSize is offset 68, far
    // beyond the block.
    devMode.SetU32(8, 0xFFFFFFFF);
    devMode.SetU16(-2, 0xFFFF);
    devMode.SetU16(TSettingsBlock::kSize, 220);
    EXPECT_EQ(devMode.Bytes(), QByteArray(10, '\x11'));
    // A block shorter than the public part has no private part, so nothing is parsed.
    EXPECT_TRUE(devMode.PrivateOptions().isEmpty());
    EXPECT_EQ(devMode.DeviceName(), QString(5, QChar(0x1111))); // the five units the block holds
}

// Given is passed to both name setters, and Stored is what each must read back.
struct TNameCase {
    QString Given;
    QString Stored;
};

// A name field holds 32 UTF-16 units with the last kept for a terminating zero, so at most 31
// units are stored.
TEST(SettingsBlockNames, CutTo31Units) {
    const QString thirtyOne(31, u'a');
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const TNameCase cases[] = {
        {u"Epson"_s, u"Epson"_s},
        {u"Принтер фото"_s, u"Принтер фото"_s},
        {thirtyOne, thirtyOne},
        {thirtyOne + u"b"_s, thirtyOne},
        {QString(40, u'z'), QString(31, u'z')},
        {QString(30, u'a') + emoji, QString(30, u'a')}, // never half a surrogate pair
    };
    for (const TNameCase& c : cases) {
        SCOPED_TRACE(c.Given.toStdString());
        TSettingsBlock devMode = TSettingsBlock::Create(QString(31, u'#'), 1244); // a longer name first
        // Both setters overwrite a 31-unit name, so they must also clear the units it leaves
        // behind; the zero checks below prove that.
        devMode.SetDeviceName(c.Given);
        devMode.SetFormName(c.Given);
        EXPECT_EQ(devMode.DeviceName(), c.Stored);
        EXPECT_EQ(devMode.FormName(), c.Stored);
        // The units behind the name are zero up to the end of the 32-unit field.
        EXPECT_EQ(devMode.Bytes().mid(2 * c.Stored.size(), 64 - 2 * c.Stored.size()),
                  QByteArray(64 - 2 * c.Stored.size(), '\0'));
        EXPECT_EQ(
            devMode.Bytes().mid(TSettingsBlock::kFormName + 2 * c.Stored.size(), 64 - 2 * c.Stored.size()),
            QByteArray(64 - 2 * c.Stored.size(), '\0'));
    }
}

TEST(SettingsBlockNames, StoredAsUtf16LittleEndian) {
    // П is U+041F and ф is U+0444, each stored low byte first, then one zero unit.
    TSettingsBlock devMode = TSettingsBlock::Create(u"Пф"_s, 1244);
    EXPECT_EQ(devMode.Bytes().left(6), Bytes({0x1F, 0x04, 0x44, 0x04, 0x00, 0x00}));
}

TEST(SettingsBlockPrivate, RoundTripAndLayout) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 220 + 64);
    const TEntries entries = {{u"a"_s, u"1"_s}, {u"MediaType"_s, u"Glossy"_s}, {u"Качество"_s, u"Высокое"_s}};
    ASSERT_TRUE(devMode.SetPrivateOptions(entries));
    EXPECT_EQ(devMode.PrivateOptions(), entries);
    EXPECT_EQ(devMode.PrivateOption(u"MediaType"_s), u"Glossy"_s);
    EXPECT_EQ(devMode.PrivateOption(u"none"_s), QString());

    // Each entry is UTF-8 key=value closed by a zero byte. One more zero ends the list, and zeros
    // fill the rest of the 64 bytes.
    QByteArray expected = QByteArray("a=1") + '\0' + QByteArray("MediaType=Glossy") + '\0' +
                          u"Качество=Высокое"_s.toUtf8() + '\0' + '\0';
    expected.append(QByteArray(64 - expected.size(), '\0'));
    EXPECT_EQ(devMode.Bytes().mid(220), expected);
}

TEST(SettingsBlockPrivate, FewerEntriesLeaveZeros) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 220 + 64);
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"long-keyword"_s, u"long-value-here"_s}}));
    // Replacing a longer list must wipe its old bytes: only k=v and zeros remain, 3 + 61 = 64.
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"k"_s, u"v"_s}}));
    EXPECT_EQ(devMode.Bytes().mid(220), QByteArray("k=v") + QByteArray(61, '\0'));
}

TEST(SettingsBlockPrivate, OverflowRefusedBlockUnchanged) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 220 + 16);
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"k"_s, u"v"_s}}));
    // "abcd=0123456789" + zero + final zero = 17 bytes: one too many.
    const QByteArray before = devMode.Bytes();
    EXPECT_FALSE(devMode.SetPrivateOptions({{u"abcd"_s, u"0123456789"_s}}));
    EXPECT_EQ(devMode.Bytes(), before);
    // Adding the entry next to the existing k=v needs even more room, so this setter is refused as
    // well.
    EXPECT_FALSE(devMode.SetPrivateOption(u"abcd"_s, u"0123456789"_s));
    EXPECT_EQ(devMode.Bytes(), before);
    // One byte less fits exactly.
    EXPECT_TRUE(devMode.SetPrivateOptions({{u"abcd"_s, u"012345678"_s}}));
    // The accepted list replaced k=v. 'abcd=012345678' is 14 bytes, and with its zero and the
    // closing zero it fills all 16.
    EXPECT_EQ(devMode.PrivateOption(u"abcd"_s), u"012345678"_s);
}

TEST(SettingsBlockPrivate, EntriesThatCannotBeStoredAreRefused) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 1244);
    const QByteArray before = devMode.Bytes();
    // These lists could not be read back as written. An empty key is dropped on parsing, a key
    // with '=' is split at its first '=', and a zero inside a value ends the entry early. Each
    // list is refused whole.
    EXPECT_FALSE(devMode.SetPrivateOptions({{QString(), u"v"_s}}));
    EXPECT_FALSE(devMode.SetPrivateOptions({{u"a=b"_s, u"v"_s}}));
    EXPECT_FALSE(devMode.SetPrivateOptions({{u"a"_s, QString(QChar(0))}}));
    EXPECT_EQ(devMode.Bytes(), before);
}

TEST(SettingsBlockPrivate, SetOneReplacesInPlaceOrAppends) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 1244);
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}}));
    // An existing key keeps its position and takes the new value. A new key is appended after the
    // others.
    ASSERT_TRUE(devMode.SetPrivateOption(u"a"_s, u"9"_s));
    ASSERT_TRUE(devMode.SetPrivateOption(u"c"_s, u"3"_s));
    EXPECT_EQ(devMode.PrivateOptions(), (TEntries{{u"a"_s, u"9"_s}, {u"b"_s, u"2"_s}, {u"c"_s, u"3"_s}}));
}

struct TParseCase {
    const char* Name;
    QByteArray Part; // the private part as stored
    TEntries Expected;
};

TEST(SettingsBlockPrivate, ParsingStopsAtTheEmptyEntryOrTheEnd) {
    using namespace std::string_literals;
    // The std::string literals keep their embedded zero bytes; a char pointer would end at the
    // first one.
    auto raw = [](const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); };
    const TParseCase cases[] = {
        {"empty entry ends the list", raw("a=1\0\0b=2\0"s), {{u"a"_s, u"1"_s}}},
        {"entries without '=' or name are left out", raw("junk\0=x\0b=2\0\0"s), {{u"b"_s, u"2"_s}}},
        {"value may hold '='", raw("k=a=b\0\0"s), {{u"k"_s, u"a=b"_s}}},
        {"unterminated tail is dropped", raw("a=1\0b=2"s), {{u"a"_s, u"1"_s}}},
        {"invalid UTF-8 is left out", raw("a=\xFF\xFE\0b=2\0\0"s), {{u"b"_s, u"2"_s}}},
        {"all zero", QByteArray(16, '\0'), {}},
    };
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Sizing the block to 220 plus the raw part makes the private part exactly these bytes, so
        // the block ends where the case ends.
        TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 220 + int(c.Part.size()));
        devMode.Bytes().replace(220, c.Part.size(), c.Part);
        EXPECT_EQ(devMode.PrivateOptions(), c.Expected);
    }
}

TEST(SettingsBlockPrivate, FollowsTheBlocksOwnSizes) {
    // A block whose public part is 240 bytes: the private part starts there.
    TSettingsBlock devMode = TSettingsBlock::Create(u"P"_s, 300);
    // Raising dmSize to 240 moves the start of the private part, and 240 + 60 reaches the block's
    // end at 300.
    devMode.SetU16(TSettingsBlock::kSize, 240);
    devMode.SetU16(TSettingsBlock::kDriverExtra, 60);
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"k"_s, u"v"_s}}));
    EXPECT_EQ(devMode.Bytes().mid(240, 5), QByteArray("k=v\0\0", 5));
    EXPECT_EQ(devMode.Bytes().mid(220, 20), QByteArray(20, '\0'));

    // dmDriverExtra claiming more than the block holds is cut to the block.
    TSettingsBlock cut = TSettingsBlock::Create(u"P"_s, 230);
    // A claim of 5000 is cut to what lies past dmSize: 230 - 220 = 10 bytes.
    cut.SetU16(TSettingsBlock::kDriverExtra, 5000);
    EXPECT_FALSE(cut.SetPrivateOptions({{u"abcdefgh"_s, QString()}})); // 11 bytes, 10 available
    EXPECT_TRUE(cut.SetPrivateOptions({{u"abcdefg"_s, QString()}}));   // 10 bytes
    // Private writes never grow the block.
    EXPECT_EQ(cut.Size(), 230);
    // An empty value is stored as 'abcdefg=' and reads back as an empty string.
    EXPECT_EQ(cut.PrivateOptions(), (TEntries{{u"abcdefg"_s, QString()}}));
}

} // namespace
