#pragma once

// Readable failure output for text tests: strings in quotes, bytes as escaped text rather than a list
// of chars.
#include <QByteArray>
#include <QString>
#include <ostream>

[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"')
            *os << c;
        else
            *os << "\\x"
                << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 0xF];
    }
    *os << '"';
}
