#pragma once

#include <QString>

// The console's password as the settings file keeps it: never the password, only a salted
// PBKDF2-HMAC-SHA256 of it (Qt's QPasswordDigestor), written as
//     pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>
// with a random 16-byte salt (QRandomGenerator::system) and a 32-byte hash.
namespace PasswordHash {
// 100,000 rounds: about half a second here, so a login is checked on a thread of the pool.
constexpr int kIterations = 100000;
// The fewest rounds a stored value may name (fewer is taken as malformed: a forged, cheap value).
constexpr int kMinIterations = 1000;
// The fewest characters a new password must have.
constexpr int kMinPasswordLength = 8;

// The stored form of a new password (with a fresh salt).
QString Make(const QString& password, int iterations = kIterations);
// Whether the password is the one the stored value was made from. A malformed stored value (another
// scheme, too few rounds, a salt or hash that is not base64 of the right size) matches nothing. The
// comparison takes the same time wherever the hashes differ.
bool Verify(const QString& password, const QString& stored);
// Whether the stored value has the form Make writes.
bool WellFormed(const QString& stored);
} // namespace PasswordHash
