/*
 * Makes and checks the stored form of the console password. Make draws a fresh salt, derives
 * PBKDF2-HMAC-SHA256 and joins scheme, rounds, salt and hash with '$'. Verify parses a stored
 * value back into those parts and compares a fresh derivation with the stored hash in constant
 * time. Parse is the one gate that both Verify and WellFormed go through, so any value it refuses
 * matches no password.
 */
#include "web/PasswordHash.h"

#include "web/ConstantTime.h"
#include "web/RandomBytes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QStringList>
#include <optional>

namespace {
// The first '$'-separated field of every stored value; Parse refuses any other.
const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// More rounds than any stored value may ask for (a forged value must not make a login take hours).
constexpr int kMaxIterations = 10'000'000;

// One parsed stored value. Parse returns it only with rounds in [kMinIterations, kMaxIterations],
// a 16-byte salt and a 32-byte hash.
struct TStored {
    int Iterations = 0;
    QByteArray Salt;
    QByteArray Hash;
};

// Decodes strict base64 and accepts it only at exactly size bytes, so a salt that decodes to 15 or
// 17 bytes is refused. An empty field is refused too.
std::optional<QByteArray> Base64(const QString& text, qsizetype size) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size || text.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

std::optional<TStored> Parse(const QString& stored) {
    // Exactly four fields are needed, so a missing field or a stray '$' changes the count and
    // makes the value malformed.
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return std::nullopt;
    bool number = false;
    // toInt fails on anything that is not an integer in int range, so an oversized round count is
    // refused before the range check.
    const int iterations = parts.at(1).toInt(&number);
    if (!number || iterations < PasswordHash::kMinIterations || iterations > kMaxIterations)
        return std::nullopt;
    const auto salt = Base64(parts.at(2), kSaltBytes);
    const auto hash = Base64(parts.at(3), kHashBytes);
    if (!salt || !hash)
        return std::nullopt;
    return TStored{iterations, *salt, *hash};
}

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}
} // namespace

namespace PasswordHash {
// Each call draws a new salt, so the same password made twice gives two different strings, and
// both verify.
QString Make(const QString& password, int iterations) {
    const QByteArray salt = RandomBytes(kSaltBytes);
    return QStringList{kScheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(Derive(password, salt, iterations).toBase64())}
        .join(QLatin1Char('$'));
}

bool Verify(const QString& password, const QString& stored) {
    const std::optional<TStored> parsed = Parse(stored);
    if (!parsed)
        return false;
    // The derivation uses the stored salt and rounds, so a value made with a non-default round
    // count still verifies.
    return ConstantTimeEqual(Derive(password, parsed->Salt, parsed->Iterations), parsed->Hash);
}

bool WellFormed(const QString& stored) {
    return Parse(stored).has_value();
}
} // namespace PasswordHash
