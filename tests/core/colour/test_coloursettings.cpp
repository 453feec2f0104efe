/*
 * Tests that colour settings survive a round trip through an ini-style preset file, and how the
 * readers and writer handle edge cases. Sample() fills every field with a non-default value and is
 * written with WriteICMPreset, then read back with ReadICMPreset and checked both as a whole and
 * bit for bit. The file is also opened directly with TIniFile to pin down its layout: the section
 * name, the key order and how text values are spelled. Other tests cover a missing file, malformed
 * values, the caller-supplied default of ReadICMKeys, keeping keys the writer does not own, and a
 * write that fails.
 */
#include "core/colour/ColourSettings.h"
#include "core/files/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Writes raw bytes so a test can hand the readers exact file contents. The ASSERT leaves only this
// helper on failure, which is why it returns void.
void WriteText(const QString& fileName, const QByteArray& text) {
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Compares the stored bit patterns rather than the values, so a gamma that comes back equal but
// not identical still fails.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field differs from a default-built object, so any field the preset drops or mixes up
// breaks the equality check. The output path has non-ASCII characters, and the gammas need many
// decimal digits to survive being written as text.
TColourSettings Sample() {
    TColourSettings icm;
    icm.ICCEnabled = true;
    icm.InputProfileEnabled = false; // switched off, still saved with its name and path
    icm.InputProfile = QStringLiteral("Adobe RGB (1998)");
    icm.InputProfileFileName = QStringLiteral("/usr/share/color/icc/AdobeRGB1998.icc");
    icm.OutputProfileEnabled = true;
    icm.OutputProfile = QStringLiteral("/home/оператор/профили/Epson Glossy.icm");
    icm.OutputProfileFileName = QStringLiteral("/home/оператор/профили/Epson Glossy.icm");
    // A non-zero method, so a key that is never read back cannot pass by chance.
    icm.Method = 3;
    icm.BlackCompensation = true;
    icm.GammaEnabled = true;
    icm.RedGamma = 1.1f;
    icm.GreenGamma = 0.37f;
    icm.BlueGamma = 2.0000002f;
    return icm;
}
} // namespace

// Checks field equality, the exact float bits, the single section, the key order and two raw text
// values in one file.
TEST(ICMSettings, PresetRoundTripKeepsEveryFieldToTheLastBit) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.qarnsICMp"));
    const TColourSettings written = Sample();
    WriteICMPreset(file, written);
    const TColourSettings read = ReadICMPreset(file);
    EXPECT_EQ(read, written);
    EXPECT_TRUE(SameBits(read.RedGamma, written.RedGamma));
    EXPECT_TRUE(SameBits(read.GreenGamma, written.GreenGamma));
    EXPECT_TRUE(SameBits(read.BlueGamma, written.BlueGamma));

    const TIniFile ini(file);
    // All keys go into one section named Main.
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("Main")});
    // The keys must appear in this order, which is the order the writer emits them.
    EXPECT_EQ(
        ini.ReadSection(QStringLiteral("Main")),
        (QStringList{QStringLiteral("EnabledICC"), QStringLiteral("InputProfileEnabled"),
                     QStringLiteral("InputProfile"), QStringLiteral("InputProfileFileName"),
                     QStringLiteral("OutputProfileEnabled"), QStringLiteral("OutputProfile"),
                     QStringLiteral("OutputProfileFileName"), QStringLiteral("Method"),
                     QStringLiteral("BlackCompensation"), QStringLiteral("EnabledGamma"),
                     QStringLiteral("RedGamma"), QStringLiteral("GreenGamma"), QStringLiteral("BlueGamma")}));
    // 1.1f is spelled as its widened value with 15 significant digits and a comma as decimal
    // separator, so the reader must accept the comma form.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("RedGamma"), QString()),
              QStringLiteral("1,10000002384186"));
    // Booleans are written as 0 and 1, and a disabled input profile is still stored.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("InputProfileEnabled"), QString()),
              QStringLiteral("0"));
}

// With no file, the result is a default-built object except that all three gammas are 1.
TEST(ICMSettings, MissingFileGivesDefaultsWithGammasOne) {
    QTemporaryDir dir;
    TColourSettings expected;
    // These are the only fields that differ from a default-built TColourSettings.
    expected.RedGamma = expected.GreenGamma = expected.BlueGamma = 1.0f;
    EXPECT_EQ(ReadICMPreset(dir.filePath(QStringLiteral("none.qarnsICMp"))), expected);
}

// Each malformed value ends up as asserted below: EnabledICC=2 reads as true, 0x1 as true, yes as
// false, x as Method 0, a dot decimal falls back to 1, a comma decimal is parsed, and an empty
// gamma falls back to 1.
TEST(ICMSettings, MalformedValuesTakeTheirDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qarnsICMp"));
    // Lines end in CRLF, as in files the readers are expected to take.
    WriteText(file, "[Main]\r\nEnabledICC=2\r\nInputProfileEnabled=0x1\r\nOutputProfileEnabled=yes\r\n"
                    "BlackCompensation=0\r\nMethod=x\r\nRedGamma=1.5\r\nGreenGamma=1,5\r\nBlueGamma=\r\n");
    const TColourSettings icm = ReadICMPreset(file);
    EXPECT_TRUE(icm.ICCEnabled);
    EXPECT_TRUE(icm.InputProfileEnabled);
    EXPECT_FALSE(icm.OutputProfileEnabled);
    EXPECT_FALSE(icm.BlackCompensation);
    EXPECT_EQ(icm.Method, 0);
    EXPECT_EQ(icm.RedGamma, 1.0f);
    EXPECT_EQ(icm.GreenGamma, 1.5f);
    EXPECT_EQ(icm.BlueGamma, 1.0f);
}

// ReadICMKeys reads from any section of an already open TIniFile. Its third argument is what
// EnabledICC becomes when that key is absent.
TEST(ICMSettings, EnabledIccDefaultsToTheCallersValue) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Printers.ini"));
    WriteText(file, "[Epson]\r\nActiveICM=1\r\n[Canon]\r\nActiveICM=1\r\nEnabledICC=0\r\n");
    const TIniFile ini(file);
    // Epson has no EnabledICC key, so the caller's value decides; ActiveICM does not.
    EXPECT_TRUE(ReadICMKeys(ini, QStringLiteral("Epson"), true).ICCEnabled);
    EXPECT_FALSE(ReadICMKeys(ini, QStringLiteral("Epson"), false).ICCEnabled);
    // An explicit EnabledICC=0 wins over the caller's true.
    EXPECT_FALSE(ReadICMKeys(ini, QStringLiteral("Canon"), true).ICCEnabled);
}

// The writer replaces only its own keys. Foreign keys in Main and whole other sections stay, and a
// file that cannot be created raises TIniWriteError.
TEST(ICMSettings, PresetWriteKeepsOtherKeysAndRaisesOnFailure) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qarnsICMp"));
    WriteText(file, "[Main]\r\nNote=keep\r\n[Other]\r\nA=1\r\n");
    WriteICMPreset(file, Sample());
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Note"), QString()),
              QStringLiteral("keep"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("A"), QString()), QStringLiteral("1"));
    // The parent directory does not exist, so the write cannot succeed.
    EXPECT_THROW(WriteICMPreset(dir.filePath(QStringLiteral("missing/p.qarnsICMp")), Sample()),
                 TIniWriteError);
}
