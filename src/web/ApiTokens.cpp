/*
 * Makes and checks the records of API tokens. Make draws a random token and stores its prefix, the
 * day and its hash. Describe and Caption parse a record for display. Matches hashes a presented
 * token and compares that hash with the third field of every stored record.
 */
#include "web/ApiTokens.h"

#include "web/ConstantTime.h"
#include "web/RandomBytes.h"

#include <QCryptographicHash>

namespace {
constexpr int kPrefixLength = 6;
const QString kDayFormat = QStringLiteral("yyyyMMdd");

// The 32-byte digest as 43 characters of unpadded URL-safe base64, the same form in which records
// store it.
QByteArray TokenHash(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
} // namespace

namespace ApiTokens {
TNewToken Make(const QDate& today) {
    const QByteArray token = RandomToken();
    const QString record = QString::fromLatin1(token.left(kPrefixLength)) + QLatin1Char(':') +
                           today.toString(kDayFormat) + QLatin1Char(':') +
                           QString::fromLatin1(TokenHash(token));
    return {QString::fromLatin1(token), record};
}

std::optional<TTokenInfo> Describe(const QString& record) {
    const QStringList parts = record.split(QLatin1Char(':'));
    // A record needs exactly three fields, a six-character prefix and a non-empty hash. The hash's
    // form is not checked further.
    if (parts.size() != 3 || parts.at(0).size() != kPrefixLength || parts.at(2).isEmpty())
        return std::nullopt;
    const QDate made = QDate::fromString(parts.at(1), kDayFormat);
    if (!made.isValid())
        return std::nullopt;
    return TTokenInfo{parts.at(0), made};
}

QString Caption(const QString& record) {
    const std::optional<TTokenInfo> info = Describe(record);
    if (!info)
        return record;
    return info->Prefix + QStringLiteral("… (") + info->Made.toString(QStringLiteral("dd.MM.yyyy")) +
           QLatin1Char(')');
}

bool Matches(const QByteArray& token, const QStringList& records) {
    // An empty token is refused before hashing, so no record can ever match it.
    if (token.isEmpty())
        return false;
    const QByteArray hash = TokenHash(token);
    bool found = false;
    for (const QString& record : records) {
        // section(':', 2) takes everything after the second colon. A record with extra colons
        // therefore keeps them in the compared text and cannot match.
        const QByteArray stored = record.section(QLatin1Char(':'), 2).toLatin1();
        // ConstantTimeEqual comes first in the ||, so it runs for every record even after a match.
        // A matching record's position does not change how much work is done.
        found = ConstantTimeEqual(hash, stored) || found;
    }
    return found;
}
} // namespace ApiTokens
