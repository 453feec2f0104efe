// Counts in the readers' reasons take the noun's form the number asks for.

#include "core/pictures/CountText.h"

#include <QString>
#include <gtest/gtest.h>

// The cases follow Russian plural forms: a last digit of 1 (not 11) takes one form, 2 to 4 (not 12
// to 14) another, and the rest, zero and 11 to 14 included, a third. Negative counts take the form
// of their absolute value (-3, -11), down to INT64_MIN + 1.
TEST(CountText, TakesTheFormTheNumberAsks) {
    const struct {
        std::int64_t count;
        const TCountForms& forms;
        const char* text;
    } cases[] = {
        {0, kBytes, "0 байт"},
        {1, kBytes, "1 байт"},
        {2, kBytes, "2 байта"},
        {4, kBytes, "4 байта"},
        {5, kBytes, "5 байт"},
        {11, kBytes, "11 байт"},
        {12, kBytes, "12 байт"},
        {14, kBytes, "14 байт"},
        {21, kBytes, "21 байт"},
        {22, kBytes, "22 байта"},
        {111, kBytes, "111 байт"},
        {112, kBytes, "112 байт"},
        {122, kBytes, "122 байта"},
        {1001, kPixels, "1001 пиксель"},
        {250000000, kPixels, "250000000 пикселей"},
        {33, kPixels, "33 пикселя"},
        {-3, kPixels, "-3 пикселя"},
        {-11, kPixels, "-11 пикселей"},
        {8, kBits, "8 бит"},
        {24, kBits, "24 бита"},
        {INT64_MIN + 1, kBits, "-9223372036854775807 бит"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountText(c.count, c.forms), QString::fromUtf8(c.text)) << c.count;
}
