// The console's password as the settings keep it: a salted PBKDF2-SHA256 that verifies the password it
// was made from, nothing else, and a malformed stored value that verifies nothing.
#include "web/PasswordHash.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
// Few rounds keep the tests quick; the form is the same.
constexpr int kRounds = 1000;
} // namespace

TEST(PasswordHash, VerifiesThePasswordItWasMadeFrom) {
    const QString stored = PasswordHash::Make(QStringLiteral("Пароль-принтера 1"), kRounds);
    EXPECT_TRUE(PasswordHash::WellFormed(stored));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("Пароль-принтера 1"), stored));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
    EXPECT_FALSE(stored.contains(QStringLiteral("Пароль")));
}

TEST(PasswordHash, RefusesEveryOtherPassword) {
    const QString stored = PasswordHash::Make(QStringLiteral("correct horse"), kRounds);
    for (const char* wrong :
         {"", "correct hors", "correct horse ", "Correct horse", "correct horsf", "correct horse battery"})
        EXPECT_FALSE(PasswordHash::Verify(QString::fromUtf8(wrong), stored)) << wrong;
}

TEST(PasswordHash, EachHashHasASaltOfItsOwn) {
    const QString first = PasswordHash::Make(QStringLiteral("same password"), kRounds);
    const QString second = PasswordHash::Make(QStringLiteral("same password"), kRounds);
    EXPECT_NE(first, second);
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("same password"), first));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("same password"), second));
}

TEST(PasswordHash, TheDefaultRoundsAreWritten) {
    const QString stored = PasswordHash::Make(QStringLiteral("a password"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(PasswordHash::kIterations)));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("a password"), stored));
}

// Whatever the settings file holds instead of a hash made here verifies no password: not even the empty
// one, not the text itself.
TEST(PasswordHash, AMalformedStoredValueVerifiesNothing) {
    const QString good = PasswordHash::Make(QStringLiteral("secret"), kRounds);
    const QStringList parts = good.split(QLatin1Char('$'));
    const QString salt = parts.at(2);
    const QString hash = parts.at(3);
    const QStringList malformed{
        QString(),
        QStringLiteral("secret"),
        QStringLiteral("pbkdf2-sha256"),
        QStringLiteral("pbkdf2-sha256$1000$") + salt,
        QStringLiteral("pbkdf2-sha1$1000$") + salt + QLatin1Char('$') + hash,
        QStringLiteral("pbkdf2-sha256$abc$") + salt + QLatin1Char('$') + hash,
        QStringLiteral("pbkdf2-sha256$10$") + salt + QLatin1Char('$') + hash, // too few rounds
        QStringLiteral("pbkdf2-sha256$-1000$") + salt + QLatin1Char('$') + hash,
        QStringLiteral("pbkdf2-sha256$99999999999$") + salt + QLatin1Char('$') + hash,
        QStringLiteral("pbkdf2-sha256$1000$$") + hash,                                   // no salt
        QStringLiteral("pbkdf2-sha256$1000$") + salt + QStringLiteral("$"),              // no hash
        QStringLiteral("pbkdf2-sha256$1000$***$") + hash,                                // not base64
        QStringLiteral("pbkdf2-sha256$1000$") + salt + QLatin1Char('$') + hash.left(20), // short hash
        QStringLiteral("pbkdf2-sha256$1000$") + salt + QLatin1Char('$') + hash + QStringLiteral("$x"),
        QStringLiteral(" ") + good,
    };
    for (const QString& stored : malformed) {
        EXPECT_FALSE(PasswordHash::WellFormed(stored)) << stored.toStdString();
        for (const QString& password : {QStringLiteral("secret"), QString(), stored})
            EXPECT_FALSE(PasswordHash::Verify(password, stored)) << stored.toStdString();
    }
}
