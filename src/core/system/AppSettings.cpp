/*
 * Reads and writes the program's INI settings file through TIniFile, and supplies the names of the
 * five priority levels. LoadAppSettings reads every key with the default from a
 * default-constructed TAppSettings and replaces values outside their allowed range with that
 * default. ReadWebSettings is shared by the full load and LoadWebSettings, so both apply the same
 * rules to the Web section. SaveAppSettings writes the general keys. The web password hash and
 * tokens are written only through SaveWebPassword and SaveWebTokens, each opening the file on its
 * own.
 */
#include "core/system/AppSettings.h"

#include "core/files/IniFile.h"
#include "core/files/NumText.h"

// The list order is the priority index, 0 to 4, which matches the range that LoadAppSettings
// accepts.
QStringList PriorityNames() {
    return {QStringLiteral("Минимальный"), QStringLiteral("Низкий"), QStringLiteral("Нормальный"),
            QStringLiteral("Высокий"), QStringLiteral("Максимальный")};
}

// QStringList::value returns an empty string for an index outside 0 to 4.
QString PriorityName(int index) {
    return PriorityNames().value(index);
}

namespace {
// Sections and keys of the settings file.
const QString kMain = QStringLiteral("Main");
const QString kICM = QStringLiteral("ICM");
const QString kLog = QStringLiteral("Log");
const QString kArchive = QStringLiteral("Archive");
const QString kKeepDays = QStringLiteral("KeepDays");
const QString kMaxSizeGB = QStringLiteral("MaxSizeGB");
const QString kPriority = QStringLiteral("Priority");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kHideToTray = QStringLiteral("HideToTrayOnStart");
const QString kStartUp = QStringLiteral("StartUp");
const QString kTestPrint = QStringLiteral("TestPrint");
const QString kAutoStart = QStringLiteral("AutoStart");
const QString kContinueOnFileError = QStringLiteral("ContinueOnFileError");
const QString kPreviewFile = QStringLiteral("ICMPreviewFileName");
const QString kMaxLines = QStringLiteral("MaxLines");
const QString kAutoScroll = QStringLiteral("AutoScroll");
const QString kMaxPicturePixels = QStringLiteral("MaxPicturePixels");
const QString kWeb = QStringLiteral("Web");
const QString kEnabled = QStringLiteral("Enabled");
const QString kAddress = QStringLiteral("Address");
const QString kPort = QStringLiteral("Port");
const QString kPasswordHash = QStringLiteral("PasswordHash");
const QString kTokens = QStringLiteral("Tokens");
const QString kCertificate = QStringLiteral("Certificate");
const QString kKey = QStringLiteral("Key");

// Each field falls back to TWebSettings' own default. The password hash, certificate and key fall
// back to an empty string.
TWebSettings ReadWebSettings(const TIniFile& ini) {
    const TWebSettings defaults;
    TWebSettings s;
    s.Enabled = ini.ReadBool(kWeb, kEnabled, defaults.Enabled);
    s.Address = ini.ReadString(kWeb, kAddress, defaults.Address);
    // A key present but empty would otherwise leave no address, so it is treated like a missing
    // one.
    if (s.Address.isEmpty())
        s.Address = defaults.Address;
    s.Port = ini.ReadInteger(kWeb, kPort, defaults.Port);
    // Only valid TCP port numbers are kept. For example, 0 or 70000 both become the default port.
    if (s.Port < 1 || s.Port > 65535)
        s.Port = defaults.Port;
    s.PasswordHash = ini.ReadString(kWeb, kPasswordHash, QString());
    // Tokens are stored as one comma-separated string. Pieces are trimmed, and empty pieces are
    // dropped, so " a, ,b" gives "a" and "b".
    for (const QString& token : ini.ReadString(kWeb, kTokens, QString()).split(QLatin1Char(',')))
        if (!token.trimmed().isEmpty())
            s.Tokens << token.trimmed();
    s.Certificate = ini.ReadString(kWeb, kCertificate, QString());
    s.Key = ini.ReadString(kWeb, kKey, QString());
    return s;
}
} // namespace

// The window size falls back to designWidth x designHeight rather than to a stored default, so a
// fresh file opens the window at its designed size.
TAppSettings LoadAppSettings(const QString& fileName, int designWidth, int designHeight) {
    const TIniFile ini(fileName);
    const TAppSettings defaults;
    TAppSettings s;
    s.Priority = ini.ReadInteger(kMain, kPriority, defaults.Priority);
    // The range 0 to 4 is the index range of PriorityNames.
    if (s.Priority < 0 || s.Priority > 4)
        s.Priority = defaults.Priority;
    s.Left = ini.ReadInteger(kMain, kLeft, defaults.Left);
    s.Top = ini.ReadInteger(kMain, kTop, defaults.Top);
    s.Width = ini.ReadInteger(kMain, kWidth, designWidth);
    s.Height = ini.ReadInteger(kMain, kHeight, designHeight);
    s.HideToTrayOnStart = ini.ReadBool(kMain, kHideToTray, defaults.HideToTrayOnStart);
    s.StartUp = ini.ReadBool(kMain, kStartUp, defaults.StartUp);
    s.TestPrint = ini.ReadBool(kMain, kTestPrint, defaults.TestPrint);
    s.AutoStart = ini.ReadBool(kMain, kAutoStart, defaults.AutoStart);
    s.ContinueOnFileError = ini.ReadBool(kMain, kContinueOnFileError, defaults.ContinueOnFileError);
    s.KeepPrintedDays = ini.ReadInteger(kArchive, kKeepDays, defaults.KeepPrintedDays);
    // Zero days is accepted; only negative counts are replaced.
    if (s.KeepPrintedDays < 0)
        s.KeepPrintedDays = defaults.KeepPrintedDays;
    s.ArchiveMaxGB = ini.ReadInteger(kArchive, kMaxSizeGB, defaults.ArchiveMaxGB);
    // The archive limit has to be at least 1 GB.
    if (s.ArchiveMaxGB < 1)
        s.ArchiveMaxGB = defaults.ArchiveMaxGB;
    s.ICMPreviewFileName = ini.ReadString(kICM, kPreviewFile, defaults.ICMPreviewFileName);
    s.MaxLines = ini.ReadInteger(kLog, kMaxLines, defaults.MaxLines);
    s.AutoScroll = ini.ReadBool(kLog, kAutoScroll, defaults.AutoScroll);
    // A missing key reads as 0, and anything below 1 then takes the default. A stored 0 therefore
    // also means the default.
    s.MaxPicturePixels = ini.ReadInteger(kMain, kMaxPicturePixels, 0);
    if (s.MaxPicturePixels < 1)
        s.MaxPicturePixels = defaults.MaxPicturePixels;
    s.Web = ReadWebSettings(ini);
    return s;
}

// MaxPicturePixels and the web secrets are not written here, so saving these settings leaves those
// keys to the functions below.
void SaveAppSettings(const QString& fileName, const TAppSettings& s) {
    TIniFile ini(fileName);
    ini.WriteInteger(kMain, kPriority, s.Priority);
    ini.WriteInteger(kMain, kLeft, s.Left);
    ini.WriteInteger(kMain, kTop, s.Top);
    ini.WriteInteger(kMain, kWidth, s.Width);
    ini.WriteInteger(kMain, kHeight, s.Height);
    ini.WriteBool(kMain, kHideToTray, s.HideToTrayOnStart);
    ini.WriteBool(kMain, kAutoStart, s.AutoStart);
    ini.WriteBool(kMain, kStartUp, s.StartUp);
    ini.WriteBool(kMain, kTestPrint, s.TestPrint);
    ini.WriteBool(kMain, kContinueOnFileError, s.ContinueOnFileError);
    ini.WriteString(kICM, kPreviewFile, s.ICMPreviewFileName);
    ini.WriteInteger(kLog, kMaxLines, s.MaxLines);
    ini.WriteBool(kLog, kAutoScroll, s.AutoScroll);
    ini.WriteInteger(kArchive, kKeepDays, s.KeepPrintedDays);
    ini.WriteInteger(kArchive, kMaxSizeGB, s.ArchiveMaxGB);
    ini.WriteBool(kWeb, kEnabled, s.Web.Enabled);
    ini.WriteString(kWeb, kAddress, s.Web.Address);
    ini.WriteInteger(kWeb, kPort, s.Web.Port);
}

// Reads only the Web section, with the same checks as a full load.
TWebSettings LoadWebSettings(const QString& fileName) {
    return ReadWebSettings(TIniFile(fileName));
}

// Writes only the password hash key of the Web section.
void SaveWebPassword(const QString& fileName, const QString& passwordHash) {
    TIniFile(fileName).WriteString(kWeb, kPasswordHash, passwordHash);
}

// Joins the tokens with commas, the form ReadWebSettings splits again. A token that itself
// contains a comma would come back as two tokens.
void SaveWebTokens(const QString& fileName, const QStringList& tokens) {
    TIniFile(fileName).WriteString(kWeb, kTokens, tokens.join(QLatin1Char(',')));
}

// Empty text gives 0 directly, without consulting StrToIntDefault.
int MaxLinesFromText(const QString& text) {
    if (text.isEmpty())
        return 0;
    return StrToIntDefault(text, 10);
}
