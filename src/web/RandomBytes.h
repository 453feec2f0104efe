#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

// Bytes from the system's cryptographically secure source (QRandomGenerator::system), for salts,
// session and CSRF tokens and API tokens.
inline QByteArray RandomBytes(qsizetype size) {
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

// 32 random bytes (256 bits) as URL-safe base64 without padding: 43 characters.
inline QByteArray RandomToken() {
    return RandomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
