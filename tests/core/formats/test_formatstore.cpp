/*
 * Tests a store of formats on disk, each a folder named by the hex form of its name holding a
 * Format.ini of [Main] keys, with printer files beside it that must move with it. The fixture
 * writes raw files under a temporary root, so listing, creating, renaming and reading can be
 * checked against folders laid out by hand, including ones the store itself would not make. Tests
 * reach folders through FormatDir, FormatIniFile and PrintersIniFile, except where they check
 * which folder those return.
 */
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class FormatStoreTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.path() + QLatin1Char('/'); }
    void write(const QString& relative, const QByteArray& bytes) const {
        // Parent folders are made first so that a path such as "3130783135/Format.ini" can be
        // written in one call; a failed ASSERT here ends only this helper, not the calling test.
        QDir().mkpath(QFileInfo(root() + relative).path());
        QFile f(root() + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
};
} // namespace

TEST(NameToHex, EachUtf16UnitInUpperCaseHexWithAtLeastTwoDigits) {
    // Units are not padded to four digits, only to two: "\t" gives "09", "Bб" gives "42" then
    // "431", and "Ф1" gives "424" then "31". Both come to "42431", so two different names can
    // share one folder.
    const std::pair<const char*, const char*> cases[] = {
        {"10x15", "3130783135"},
        {"A4", "4134"},
        {"Фото 10x15", "42443E44243E203130783135"},
        {"", ""},
        {"Bб", "42431"},
        {"Ф1", "42431"},
        {"\t", "09"},
    };
    for (const auto& [name, hex] : cases)
        EXPECT_EQ(NameToHex(QString::fromUtf8(name)), QString::fromLatin1(hex)) << name;
    // A character outside the basic plane is two UTF-16 units, so it gives two four-digit groups.
    EXPECT_EQ(NameToHex(QString::fromUtf16(u"\U0001F600")), QStringLiteral("D83DDE00"));
}

TEST_F(FormatStoreTest, ListsOnlyFormatsWithPositiveSizes) {
    // A4 is excluded because "152.4" uses a dot, which a comma-only number reader does not accept,
    // and A5 because its height is 0. The folder with no Name is still listed, under "noname". A
    // folder without Format.ini and a loose .ini at the root are not formats.
    write(QStringLiteral("3130783135/Format.ini"), "[Main]\r\nName=10x15\r\nWidth=152\r\nHeight=101,6\r\n");
    write(QStringLiteral("4134/Format.ini"), "[Main]\r\nName=A4\r\nWidth=152.4\r\nHeight=100\r\n");
    write(QStringLiteral("4135/Format.ini"), "[Main]\r\nName=A5\r\nWidth=148\r\nHeight=0\r\n");
    write(QStringLiteral("noname/Format.ini"), "[Main]\r\nWidth=10\r\nHeight=10\r\n");
    write(QStringLiteral("empty/readme.txt"), "x");
    write(QStringLiteral("file.ini"), "[Main]\r\nWidth=10\r\nHeight=10\r\n");
    QStringList names = ListFormatNames(root());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("10x15"), QStringLiteral("noname")}));
}

TEST_F(FormatStoreTest, CreateWritesTheKeysInOrderAndRefusesATakenFolder) {
    ASSERT_EQ(CreateFormatFiles(root(), QStringLiteral("Bб"), 152, 101.6, false, 0, QString()),
              TCreateResult::Created);
    // Read back, the keys keep the order they were written in. An empty bill name becomes the
    // name, the height is written with a decimal comma, and a false cost flag is written as "0".
    const TIniFile ini(FormatIniFile(root(), QStringLiteral("Bб")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Main")),
              (QStringList{QStringLiteral("Name"), QStringLiteral("BillName"), QStringLiteral("Width"),
                           QStringLiteral("Height"), QStringLiteral("Cost"), QStringLiteral("CostEnabled")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("BillName"), QString()),
              QStringLiteral("Bб"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Height"), QString()),
              QStringLiteral("101,6"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("CostEnabled"), QString()),
              QStringLiteral("0"));
    // Another name with the same folder is the same format.
    EXPECT_EQ(CreateFormatFiles(root(), QStringLiteral("Ф1"), 10, 10, false, 0, QString()),
              TCreateResult::AlreadyExists);
    // "Ф1" maps to the same folder as "Bб", so the second create reports AlreadyExists and leaves
    // the first format's name in the file.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QString()),
              QStringLiteral("Bб"));
}

TEST_F(FormatStoreTest, CreateInAMissingStoreFails) {
    const QString missing = root() + QStringLiteral("no/such/");
    EXPECT_EQ(CreateFormatFiles(missing, QStringLiteral("A4"), 297, 210, false, 0, QString()),
              TCreateResult::Failed);
}

TEST_F(FormatStoreTest, RenameMovesTheFolderWithItsPrintersOnce) {
    ASSERT_EQ(CreateFormatFiles(root(), QStringLiteral("10x15"), 152, 102, false, 0, QString()),
              TCreateResult::Created);
    write(NameToHex(QStringLiteral("10x15")) + QStringLiteral("/Printers.ini"), "[Epson]\r\nActive=1\r\n");
    write(NameToHex(QStringLiteral("10x15")) + QStringLiteral("/4550.prt"), "block");
    double oldW = 0;
    double oldH = 0;
    // oldW and oldH receive the sizes stored before the rename, 152 and 102, while 150 and 100
    // become the new ones.
    ASSERT_TRUE(
        RenameFormatFiles(root(), QStringLiteral("10x15"), QStringLiteral("Фото"), 150, 100, oldW, oldH));
    EXPECT_EQ(oldW, 152);
    EXPECT_EQ(oldH, 102);
    EXPECT_FALSE(QFileInfo::exists(FormatDir(root(), QStringLiteral("10x15"))));
    EXPECT_TRUE(QFileInfo::exists(FormatDir(root(), QStringLiteral("Фото")) + QStringLiteral("4550.prt")));
    const TFormatParams p = ReadFormatParams(root(), QStringLiteral("Фото"));
    EXPECT_EQ(p.Name, QStringLiteral("Фото"));
    EXPECT_EQ(p.Width, 150);
    // The bill name was the format's name: it follows; a bill name of its own stays.
    EXPECT_EQ(p.BillName, QStringLiteral("Фото"));
    ASSERT_EQ(
        CreateFormatFiles(root(), QStringLiteral("13x18"), 178, 127, true, 30, QStringLiteral("Фото 13x18")),
        TCreateResult::Created);
    ASSERT_TRUE(RenameFormatFiles(root(), QStringLiteral("13x18"), QStringLiteral("13x18 глянец"), 178, 127,
                                  oldW, oldH));
    EXPECT_EQ(ReadFormatParams(root(), QStringLiteral("13x18 глянец")).BillName,
              QStringLiteral("Фото 13x18"));
}

TEST_F(FormatStoreTest, RenameOntoAnotherFormatOrAnEmptyNameFailsAndMovesNothing) {
    ASSERT_EQ(CreateFormatFiles(root(), QStringLiteral("A"), 1, 1, false, 0, QString()),
              TCreateResult::Created);
    ASSERT_EQ(CreateFormatFiles(root(), QStringLiteral("B"), 2, 2, false, 0, QString()),
              TCreateResult::Created);
    double w = 0;
    double h = 0;
    // Renaming onto an existing format and renaming to an empty name are both refused, and the
    // checks below show that neither file was touched.
    EXPECT_FALSE(RenameFormatFiles(root(), QStringLiteral("A"), QStringLiteral("B"), 1, 1, w, h));
    EXPECT_FALSE(RenameFormatFiles(root(), QStringLiteral("A"), QString(), 1, 1, w, h));
    EXPECT_EQ(ReadFormatParams(root(), QStringLiteral("A")).Name, QStringLiteral("A"));
    EXPECT_EQ(ReadFormatParams(root(), QStringLiteral("B")).Width, 2);
    // An empty folder of the target's name is not taken over either.
    QDir().mkdir(FormatDir(root(), QStringLiteral("C")));
    EXPECT_FALSE(RenameFormatFiles(root(), QStringLiteral("A"), QStringLiteral("C"), 1, 1, w, h));
    EXPECT_TRUE(QFileInfo::exists(FormatIniFile(root(), QStringLiteral("A"))));
}

// Blanks at the ends of a name name no folder: names are trimmed when made or renamed, and a format
// made before that ("Trail " in its folder, listed as "Trail") is found by the name it is listed under.
TEST_F(FormatStoreTest, NamesAreTrimmedAndAFormatMadeWithBlanksIsFoundByItsListedName) {
    // The leading blank is dropped: the format goes to the folder of "Lead", and its bill name is
    // the trimmed name.
    ASSERT_EQ(CreateFormatFiles(root(), QStringLiteral(" Lead"), 10, 15, false, 0, QString()),
              TCreateResult::Created);
    EXPECT_EQ(FormatDir(root(), QStringLiteral("Lead")), root() + NameToHex(QStringLiteral("Lead")) + u'/');
    EXPECT_EQ(ReadFormatParams(root(), QStringLiteral("Lead")).BillName, QStringLiteral("Lead"));
    EXPECT_EQ(CreateFormatFiles(root(), QStringLiteral("Lead "), 1, 1, false, 0, QString()),
              TCreateResult::AlreadyExists);

    // This folder is made by hand with the blank kept in its hex name, as the comment above the
    // test describes.
    const QString old = NameToHex(QStringLiteral("Trail "));
    write(old + QStringLiteral("/Format.ini"), "[Main]\r\nName=Trail \r\nWidth=152\r\nHeight=102\r\n");
    write(old + QStringLiteral("/Printers.ini"), "[Epson]\r\nActive=1\r\n");
    // FormatDir("Trail") returns the hand-made folder of "Trail ". For "Other", which has no
    // folder of either kind, it returns the folder of the plain name.
    EXPECT_EQ(FormatDir(root(), QStringLiteral("Trail")), root() + old + u'/');
    EXPECT_EQ(ReadFormatParams(root(), QStringLiteral("Trail")).Width, 152);
    EXPECT_TRUE(QFileInfo::exists(PrintersIniFile(root(), QStringLiteral("Trail"))));
    EXPECT_EQ(FormatDir(root(), QStringLiteral("Other")), root() + NameToHex(QStringLiteral("Other")) + u'/');

    // Renamed, even to its own name, it moves to the folder of the trimmed name with its printers.
    double w = 0;
    double h = 0;
    // The new name "Trail " is trimmed to "Trail", so the files move into that name's folder even
    // though the listed name stays the same.
    ASSERT_TRUE(RenameFormatFiles(root(), QStringLiteral("Trail"), QStringLiteral("Trail "), 152, 102, w, h));
    EXPECT_EQ(w, 152);
    EXPECT_FALSE(QFileInfo::exists(root() + old));
    EXPECT_EQ(FormatDir(root(), QStringLiteral("Trail")), root() + NameToHex(QStringLiteral("Trail")) + u'/');
    EXPECT_TRUE(QFileInfo::exists(PrintersIniFile(root(), QStringLiteral("Trail"))));
    QStringList names = ListFormatNames(root());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Lead"), QStringLiteral("Trail")}));
}

TEST_F(FormatStoreTest, MissingFilesReadAsDefaults) {
    // With no Format.ini every value is a default: the name looked up fills both names, sizes and
    // cost are zero, and the margins tested are 3.
    const TFormatParams p = ReadFormatParams(root(), QStringLiteral("Нет"));
    EXPECT_EQ(p.Name, QStringLiteral("Нет"));
    EXPECT_EQ(p.BillName, QStringLiteral("Нет"));
    EXPECT_EQ(p.Width, 0);
    EXPECT_EQ(p.Cost, 0);
    EXPECT_EQ(p.MarginLeft, 3);
    EXPECT_EQ(p.MarginBottom, 3);
}
