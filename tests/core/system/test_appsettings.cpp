/*
 * Checks how the settings file is read and written, using INI text placed in a temporary folder.
 * Each load test writes raw text with WriteText and loads it, then checks which values are taken
 * and which fall back to defaults. Each save test reads the file back through TIniFile to check
 * sections, key order and keys that must be left alone. SaveWebPassword and SaveWebTokens write
 * their own keys. SaveAppSettings leaves those keys alone, and it also leaves any key it does not
 * know.
 */
#include "core/files/IniFile.h"
#include "core/system/AppSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Opening WriteOnly empties the file, so each loop case starts from its own text alone and nothing
// is left over from the case before.
void WriteText(const QString& fileName, const QByteArray& text) {
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
} // namespace

TEST(TAppSettings, MissingFileGivesEveryDefault) {
    QTemporaryDir dir;
    // The file is never created, so every field is a default. The two trailing arguments, 890 and
    // 520, come back as Width and Height, so the default window size is the one the caller passes.
    const TAppSettings s = LoadAppSettings(dir.filePath(QStringLiteral("QarnServer.ini")), 890, 520);
    EXPECT_EQ(s.Priority, 2);
    EXPECT_EQ(s.Left, 0);
    EXPECT_EQ(s.Top, 0);
    EXPECT_EQ(s.Width, 890);
    EXPECT_EQ(s.Height, 520);
    EXPECT_FALSE(s.HideToTrayOnStart);
    EXPECT_FALSE(s.StartUp);
    EXPECT_FALSE(s.TestPrint);
    EXPECT_TRUE(s.AutoStart);
    EXPECT_TRUE(s.ICMPreviewFileName.isEmpty());
    EXPECT_EQ(s.MaxLines, 100);
    EXPECT_TRUE(s.AutoScroll);
    EXPECT_EQ(s.MaxPicturePixels, 250'000'000);
    EXPECT_EQ(s.Web, TWebSettings{});
    EXPECT_TRUE(s.Web.Enabled);
    EXPECT_EQ(s.Web.Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.Web.Port, 8631);
    EXPECT_TRUE(s.Web.PasswordHash.isEmpty());
    EXPECT_TRUE(s.Web.Tokens.isEmpty());
}

TEST(TAppSettings, PictureLimitIsReadAndKeptAsWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    // Any positive number is taken as written, down to 1. Zero, a negative number and a word that
    // is not a number all give the default of 250'000'000.
    const std::pair<const char*, qint64> cases[] = {{"400000000", 400'000'000},
                                                    {"1", 1},
                                                    {"0", 250'000'000},
                                                    {"-5", 250'000'000},
                                                    {"много", 250'000'000}};
    for (const auto& [value, expected] : cases) {
        WriteText(file, QByteArray("[Main]\r\nMaxPicturePixels=") + value + "\r\n");
        TAppSettings s = LoadAppSettings(file, 1, 1);
        EXPECT_EQ(s.MaxPicturePixels, expected) << value;
        // Saving the other keys leaves the operator's line alone.
        s.MaxPicturePixels = 7;
        SaveAppSettings(file, s);
        EXPECT_EQ(
            TIniFile(file).ReadString(QStringLiteral("Main"), QStringLiteral("MaxPicturePixels"), QString()),
            QString::fromUtf8(value));
    }
}

TEST(TAppSettings, PriorityOutsideTheBoxOrNotANumberReadsAsNormal) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    // Only 0 to 4 are kept: "5", "7" and "-1" read as the default 2, and so does "abc". "$3" is
    // accepted and gives 3.
    const std::pair<const char*, int> cases[] = {{"7", 2}, {"-1", 2}, {"abc", 2}, {"5", 2},
                                                 {"0", 0}, {"4", 4},  {"$3", 3}};
    for (const auto& [value, expected] : cases) {
        WriteText(file, QByteArray("[Main]\r\nPriority=") + value + "\r\n");
        EXPECT_EQ(LoadAppSettings(file, 1, 1).Priority, expected) << value;
    }
}

TEST(TAppSettings, BooleansReadAsIntegersAndBadNumbersAsDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    // TestPrint=2 reads as true, so a boolean is a nonzero integer. StartUp=yes is not an integer,
    // so it keeps its default. Width=wide falls back to the 890 passed to LoadAppSettings.
    WriteText(file,
              "[Main]\r\nAutoStart=0\r\nTestPrint=2\r\nStartUp=yes\r\nHideToTrayOnStart=1\r\nWidth=wide\r\n"
              "[Log]\r\nMaxLines=5\r\nAutoScroll=0\r\n[ICM]\r\nICMPreviewFileName=/tmp/Фото.jpg\r\n");
    const TAppSettings s = LoadAppSettings(file, 890, 520);
    EXPECT_FALSE(s.AutoStart);
    EXPECT_TRUE(s.TestPrint);
    EXPECT_FALSE(s.StartUp); // "yes" is not a number: the default
    EXPECT_TRUE(s.HideToTrayOnStart);
    EXPECT_EQ(s.Width, 890);
    EXPECT_EQ(s.MaxLines, 5); // the log box clamps it, not the file
    EXPECT_FALSE(s.AutoScroll);
    EXPECT_EQ(s.ICMPreviewFileName, QStringLiteral("/tmp/Фото.jpg"));
}

TEST(TAppSettings, SaveWritesEveryKeyInItsOrderAndLoadsBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    // These values are not defaults, so the round trip proves each one is written. MaxLines 0 and
    // KeepPrintedDays 0 come back as 0, although the archive test shows that MaxSizeGB 0 reads as
    // the default 10.
    TAppSettings s;
    s.Priority = 4;
    s.Left = 12;
    s.Top = -3;
    s.Width = 890;
    s.Height = 520;
    s.HideToTrayOnStart = true;
    s.StartUp = true;
    s.TestPrint = true;
    s.AutoStart = false;
    s.ContinueOnFileError = true;
    s.MaxLines = 0;
    s.AutoScroll = false;
    s.KeepPrintedDays = 0;
    s.ArchiveMaxGB = 250;
    s.Web.Enabled = false;
    s.Web.Address = QStringLiteral("0.0.0.0");
    s.Web.Port = 9000;
    SaveAppSettings(file, s);

    const TIniFile ini(file);
    // The sections come in a fixed order, Main, ICM, Log, Archive, Web, whatever the file held
    // before.
    EXPECT_EQ(ini.ReadSections(),
              (QStringList{QStringLiteral("Main"), QStringLiteral("ICM"), QStringLiteral("Log"),
                           QStringLiteral("Archive"), QStringLiteral("Web")}));
    // With no password, tokens, certificate or key set, the Web section gets only these three
    // keys.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Web")),
              (QStringList{QStringLiteral("Enabled"), QStringLiteral("Address"), QStringLiteral("Port")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Archive")),
              (QStringList{QStringLiteral("KeepDays"), QStringLiteral("MaxSizeGB")}));
    // In the file AutoStart comes before StartUp, which is not the order the fields were set in
    // here.
    EXPECT_EQ(
        ini.ReadSection(QStringLiteral("Main")),
        (QStringList{QStringLiteral("Priority"), QStringLiteral("Left"), QStringLiteral("Top"),
                     QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("HideToTrayOnStart"),
                     QStringLiteral("AutoStart"), QStringLiteral("StartUp"), QStringLiteral("TestPrint"),
                     QStringLiteral("ContinueOnFileError")}));
    // An empty preview file name is written as an empty value, not left out.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("ICM")), QStringList{QStringLiteral("ICMPreviewFileName")});
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Log")),
              (QStringList{QStringLiteral("MaxLines"), QStringLiteral("AutoScroll")}));
    // Booleans are written as 1 and 0, which is the integer form the loader reads back.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("HideToTrayOnStart"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("AutoStart"), QString()),
              QStringLiteral("0"));

    const TAppSettings back = LoadAppSettings(file, 1, 1);
    EXPECT_EQ(back.Priority, 4);
    EXPECT_EQ(back.Left, 12);
    EXPECT_EQ(back.Top, -3);
    EXPECT_TRUE(back.HideToTrayOnStart);
    EXPECT_TRUE(back.StartUp);
    EXPECT_TRUE(back.TestPrint);
    EXPECT_TRUE(back.ContinueOnFileError);
    EXPECT_FALSE(back.AutoStart);
    EXPECT_EQ(back.MaxLines, 0);
    EXPECT_FALSE(back.AutoScroll);
    EXPECT_EQ(back.KeepPrintedDays, 0);
    EXPECT_EQ(back.ArchiveMaxGB, 250);
    EXPECT_FALSE(back.Web.Enabled);
    EXPECT_EQ(back.Web.Address, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(back.Web.Port, 9000);
}

TEST(TAppSettings, WebKeysOutsideTheirRangeReadAsDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    struct TCase {
        const char* port;
        const char* address;
        int expectedPort;
        const char* expectedAddress;
    } const cases[] = {{"8080", "192.168.1.5", 8080, "192.168.1.5"},
                       {"0", "", 8631, "127.0.0.1"},
                       {"65536", "::", 8631, "::"},
                       {"порт", "0.0.0.0", 8631, "0.0.0.0"},
                       {"65535", "localhost", 65535, "localhost"}};
    for (const TCase& c : cases) {
        WriteText(file, QByteArray("[Web]\r\nPort=") + c.port + "\r\nAddress=" + c.address + "\r\n");
        const TWebSettings s = LoadWebSettings(file);
        EXPECT_EQ(s.Port, c.expectedPort) << c.port;
        EXPECT_EQ(s.Address, QString::fromUtf8(c.expectedAddress)) << c.address;
        // LoadAppSettings gives the same web settings as LoadWebSettings for the same file.
        EXPECT_EQ(LoadAppSettings(file, 1, 1).Web, s);
    }
}

// The password's hash and the tokens are written only where they change: saving the settings (as a
// server does at its close, with what it read at its start) keeps what was written meanwhile, and the
// TLS files the operator named by hand.
TEST(TAppSettings, SavingTheSettingsKeepsTheConsoleCredentialsAndTlsFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    WriteText(file, "[Web]\r\nCertificate=/etc/qarn/cert.pem\r\nKey=/etc/qarn/key.pem\r\n");
    // atStart holds an empty password hash and no tokens, like a server that loaded its settings
    // before these were set.
    const TAppSettings atStart = LoadAppSettings(file, 1, 1);
    EXPECT_EQ(atStart.Web.Certificate, QStringLiteral("/etc/qarn/cert.pem"));
    EXPECT_EQ(atStart.Web.Key, QStringLiteral("/etc/qarn/key.pem"));

    SaveWebPassword(file, QStringLiteral("pbkdf2-sha256$1000$c2FsdA==$aGFzaA=="));
    SaveWebTokens(file, {QStringLiteral("abc123:20261216:h1"), QStringLiteral("def456:20261217:h2")});
    // Saving atStart must not clear the hash and tokens written after it was loaded. The
    // certificate and key it carries must come back unchanged.
    SaveAppSettings(file, atStart);

    const TWebSettings back = LoadWebSettings(file);
    EXPECT_EQ(back.PasswordHash, QStringLiteral("pbkdf2-sha256$1000$c2FsdA==$aGFzaA=="));
    EXPECT_EQ(back.Tokens,
              (QStringList{QStringLiteral("abc123:20261216:h1"), QStringLiteral("def456:20261217:h2")}));
    EXPECT_EQ(back.Certificate, QStringLiteral("/etc/qarn/cert.pem"));
    EXPECT_EQ(back.Key, QStringLiteral("/etc/qarn/key.pem"));

    // An empty token list and an empty password clear what was stored, so each of these calls also
    // removes its own value.
    SaveWebTokens(file, {});
    SaveWebPassword(file, QString());
    EXPECT_TRUE(LoadWebSettings(file).Tokens.isEmpty());
    EXPECT_TRUE(LoadWebSettings(file).PasswordHash.isEmpty());
}

TEST(TAppSettings, ArchiveKeysOutsideTheirRangeReadAsDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    struct TCase {
        const char* keepDays;
        const char* maxSize;
        int expectedDays;
        int expectedGB;
    } const cases[] = {{"30", "2", 30, 2}, {"-1", "0", 7, 10}, {"неделя", "-3", 7, 10}, {"", "", 7, 10}};
    for (const TCase& c : cases) {
        WriteText(file,
                  QByteArray("[Archive]\r\nKeepDays=") + c.keepDays + "\r\nMaxSizeGB=" + c.maxSize + "\r\n");
        const TAppSettings s = LoadAppSettings(file, 1, 1);
        EXPECT_EQ(s.KeepPrintedDays, c.expectedDays) << c.keepDays;
        EXPECT_EQ(s.ArchiveMaxGB, c.expectedGB) << c.maxSize;
    }
}

TEST(TAppSettings, SaveKeepsForeignKeysOfTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QarnServer.ini"));
    // Priority is a known key and is overwritten by the save. Operator is not one the loader
    // reads, yet it must still be there afterwards.
    WriteText(file, "[Main]\r\nPriority=1\r\nOperator=Анна\r\n");
    SaveAppSettings(file, TAppSettings{});
    EXPECT_EQ(TIniFile(file).ReadString(QStringLiteral("Main"), QStringLiteral("Operator"), QString()),
              QStringLiteral("Анна"));
}

TEST(TAppSettings, SaveIntoAnImpossibleFolderRaisesNamingTheFile) {
    QTemporaryDir dir;
    // The folder "missing" is never created, so the write has to fail.
    const QString file = dir.filePath(QStringLiteral("missing/QarnServer.ini"));
    try {
        SaveAppSettings(file, TAppSettings{});
        // Reached only when SaveAppSettings returns without throwing.
        FAIL() << "no error raised";
    } catch (const TIniWriteError& error) {
        // The error carries the full path both in fileName() and in the text of what().
        EXPECT_EQ(error.fileName(), file);
        EXPECT_NE(std::string(error.what()).find(file.toStdString()), std::string::npos);
    }
}

TEST(TAppSettings, LogLimitIsSavedFromTheBoxText) {
    // Empty text saves 0, while text that is not a whole number, including "1,5", saves 10.
    const std::pair<const char*, int> cases[] = {{"", 0}, {"5", 5}, {"250", 250}, {"x", 10}, {"1,5", 10}};
    for (const auto& [text, saved] : cases)
        EXPECT_EQ(MaxLinesFromText(QString::fromUtf8(text)), saved) << text;
}
