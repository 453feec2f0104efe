#pragma once

// Shared by the printing tests: readable failure output and the printers most tests use.
#include "FakePrintSystem.h"

#include <QByteArray>
#include <QString>
#include <ostream>

[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Bytes as hexadecimal, so a failed comparison of blocks shows where they differ.
[[maybe_unused]] static void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << bytes.size() << " bytes: " << bytes.left(64).toHex(' ').toStdString()
        << (bytes.size() > 64 ? " ..." : "");
}

// A photo printer with the four public settings and one setting of its own queue.
inline TFakePrinter PhotoPrinter(const QString& name) {
    TFakePrinter printer;
    printer.Name = name;
    printer.Papers = {
        FakePaper(QStringLiteral("A4"), 9, 2100, 2970, 300, QStringLiteral("iso_a4_210x297mm")),
        FakePaper(QStringLiteral("10x15 Borderless"), 256, 1016, 1524, 0,
                  QStringLiteral("na_index-4x6_4x6in_borderless")),
        FakePaper(QStringLiteral("Letter"), 1, 2159, 2794, 300, QStringLiteral("na_letter_8.5x11in"))};
    printer.DefaultPaper = 0;
    printer.Options = {
        FakeOption(QStringLiteral("print-quality"),
                   {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}, QStringLiteral("4")),
        FakeOption(QStringLiteral("printer-resolution"),
                   {QStringLiteral("300dpi"), QStringLiteral("600dpi"), QStringLiteral("300x600dpi")},
                   QStringLiteral("300dpi")),
        FakeOption(QStringLiteral("print-color-mode"),
                   {QStringLiteral("monochrome"), QStringLiteral("color")}, QStringLiteral("color")),
        FakeOption(QStringLiteral("media-type"),
                   {QStringLiteral("stationery"), QStringLiteral("photographic-glossy"),
                    QStringLiteral("photographic-matte")},
                   QStringLiteral("stationery")),
        FakeOption(QStringLiteral("cupsInkSet"), {QStringLiteral("Std"), QStringLiteral("Photo")},
                   QStringLiteral("Std")),
    };
    return printer;
}
