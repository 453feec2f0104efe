#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The API's bearer tokens ("Authorization: Bearer <token>"), made on the window's page "Веб-консоль".
// A token is 256 random bits (43 characters of URL-safe base64), shown to the operator once when it is
// made; the settings keep only a record of it:
//     <prefix>:<yyyyMMdd>:<SHA-256 of the token, URL-safe base64>
// the prefix (its first six characters) and the day it was made telling the tokens apart in the page's
// list. A token is no password anyone could guess: one round of SHA-256 keeps it safe and checks fast on
// every request.
namespace ApiTokens {
// The settings file reads a value of at most 2047 characters: room for this many records.
constexpr int kMaxTokens = 20;

struct TNewToken {
    QString Token;  // for the operator, once
    QString Record; // for the settings
};
TNewToken Make(const QDate& today);

// What the page's list shows of a record; nothing for a malformed one.
struct TTokenInfo {
    QString Prefix;
    QDate Made;
};
std::optional<TTokenInfo> Describe(const QString& record);
// "abc123… (16.12.2026)", or the record itself when malformed.
QString Caption(const QString& record);

// Whether the token is one of the records' (every record is compared whole, in constant time).
bool Matches(const QByteArray& token, const QStringList& records);
} // namespace ApiTokens
