#pragma once

#include "core/pictures/PictureError.h"

#include <QString>
#include <QStringList>

// The web console's options ([Web] of "QarnServer.ini"). Enabled, Address and Port are the operator's
// (the window's page, SaveAppSettings); the rest is never written by SaveAppSettings, so that a server
// that saves its settings at close does not undo a password set meanwhile: PasswordHash and Tokens are
// written where they change (SaveWebPassword, SaveWebTokens), Certificate and Key by hand.
struct TWebSettings {
    static constexpr int kDefaultPort = 8631;
    static QString DefaultAddress() { return QStringLiteral("127.0.0.1"); }

    bool Enabled = true;
    QString Address = DefaultAddress(); // where the console listens once a password is set
    int Port = kDefaultPort;
    // "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" (web/PasswordHash.h); empty: no password,
    // and only this computer may connect.
    QString PasswordHash;
    // The API's bearer tokens, each stored only as its hash (web/ApiTokens.h), one record a token.
    QStringList Tokens;
    // TLS: the certificate and private key files (PEM); served over HTTPS when both are set.
    QString Certificate;
    QString Key;

    bool operator==(const TWebSettings&) const = default;
};

// The server's own options, kept in "QarnServer.ini" beside it. Read once at start-up, written once
// at close.
struct TAppSettings {
    int Priority = 2; // item index of the priority box, 0 .. 4
    int Left = 0;
    int Top = 0;
    int Width = 0; // default: the window's design size
    int Height = 0;
    bool HideToTrayOnStart = false;
    bool StartUp = false;
    bool TestPrint = false;
    bool AutoStart = true;
    bool ContinueOnFileError = false; // a picture broken in itself goes to Errors/ and the queue goes on
    // Printed pictures kept in the archive ([Archive] KeepDays, 0: deleted at once) within MaxSizeGB.
    int KeepPrintedDays = 7;
    int ArchiveMaxGB = 10;
    QString ICMPreviewFileName;
    int MaxLines = 100; // the log box clamps it to 10 .. 9999
    bool AutoScroll = true;
    // Pictures with more pixels are not read ([Main] MaxPicturePixels). Read only: the operator
    // writes the key by hand, and saving keeps that line as it is.
    qint64 MaxPicturePixels = TPictureLimits::kDefaultMaxPixels;
    TWebSettings Web;
};

// The priority levels as the priority box names them, item by item (lowest first).
QStringList PriorityNames();
// One level's name; empty for an index outside 0 .. 4.
QString PriorityName(int index);

// Reads every key; a missing file or key, or a value that is not a whole number, gives the key's
// default. A Priority outside 0 .. 4 reads as 2; a MaxPicturePixels below 1, KeepDays below 0 and
// MaxSizeGB below 1 as their defaults.
TAppSettings LoadAppSettings(const QString& fileName, int designWidth, int designHeight);

// Writes every key in the file's fixed order ([Web]: Enabled, Address and Port only; see TWebSettings).
// A key that cannot be written throws TIniWriteError; the keys after it are not written.
void SaveAppSettings(const QString& fileName, const TAppSettings& settings);

// The [Web] section alone, read as LoadAppSettings reads it: a Port outside 1 .. 65535 and an empty
// Address read as their defaults; Tokens is a list separated by commas.
TWebSettings LoadWebSettings(const QString& fileName);
// Writes the password's hash (empty: no password) or the token records, at once. Throws TIniWriteError.
void SaveWebPassword(const QString& fileName, const QString& passwordHash);
void SaveWebTokens(const QString& fileName, const QStringList& tokens);

// The log limit as it is saved from the limit box's text: 0 when empty, 10 when not a whole number.
int MaxLinesFromText(const QString& text);
