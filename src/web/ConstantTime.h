#pragma once

#include <QByteArrayView>

// Whether two secrets (hashes, tokens) are equal, in a time that depends on their lengths only, not on
// where they first differ.
inline bool ConstantTimeEqual(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
