#include "core/files/NumText.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FloatText {
    double value;
    const char16_t* text;
};

// Values and the text FloatToStrComma must give for them.
const FloatText kFloatTexts[] = {
    {2.5, u"2,5"},
    {3, u"3"},
    {152, u"152"},
    {101.6, u"101,6"},
    {-1.5, u"-1,5"},
    {static_cast<double>(1.1f), u"1,10000002384186"},
    {0, u"0"},
    {-0.0, u"0"},
    {0.1, u"0,1"},
    {1.0 / 3, u"0,333333333333333"},
    // Plain notation ends at exponent -5 below and 15 above.
    {0.0001, u"0,0001"},
    {0.00001, u"1E-5"},
    {0.000015, u"1,5E-5"},
    {-0.000015, u"-1,5E-5"},
    {100000000000000.0, u"100000000000000"},
    {999999999999999.0, u"999999999999999"},
    {1e15, u"1E15"},
    {-2.5e20, u"-2,5E20"},
    {123456789012345678.0, u"1,23456789012346E17"},
    // Rounding to 15 digits carries into a new digit: within plain notation, out of it, into it.
    {99999999999999.99, u"100000000000000"},
    {999999999999999.9, u"1E15"},
    {0.00009999999999999999, u"0,0001"},
    {DBL_MAX, u"1,79769313486232E308"},
    {std::numeric_limits<double>::denorm_min(), u"4,94065645841247E-324"},
    {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
    {kInf, u"INF"},
    {-kInf, u"-INF"},
};

TEST(FloatToStrComma, FormatsGeneralWithCommaAnd15Digits) {
    for (const auto& c : kFloatTexts)
        EXPECT_EQ(FloatToStrComma(c.value), QString::fromUtf16(c.text)) << "value " << c.value;
}

struct TextFloat {
    const char16_t* text;
    double value;
};

constexpr double kDef = -777.25;

// Texts and what StrToFloatComma reads from them with kDef as the default.
const TextFloat kTextFloats[] = {
    {u"2,5", 2.5},
    {u"3", 3},
    {u" \t-1,5e3 \t", -1500},
    {u"+3", 3},
    {u",5", 0.5},
    {u"5,", 5},
    {u"1E-5", 1e-5},
    {u"1e+2", 100},
    {u"1,10000002384186", 1.10000002384186},
    {u"1,7976931348623157E308", DBL_MAX},
    {u"1e-400", 0}, // underflow reads as zero; only overflow is an error
    // Not numbers in this form.
    {u"1.5", kDef},
    {u"", kDef},
    {u" \t ", kDef},
    {u"1,2,3", kDef},
    {u"1e", kDef},
    {u"1e+", kDef},
    {u"abc", kDef},
    {u"+", kDef},
    {u"-", kDef},
    {u",", kDef},
    {u"-,e1", kDef},
    {u"1 5", kDef},
    {u"1,5x", kDef},
    {u"1,5 e3", kDef},
    {u"++1", kDef},
    {u"0x10", kDef},
    {u"NAN", kDef},
    {u"INF", kDef},
    {u"\u0661", kDef}, // ARABIC-INDIC DIGIT ONE
    {u"1e400", kDef},
    {u"-1e400", kDef},
    {u"1,8E308", kDef},
};

TEST(StrToFloatComma, AcceptsOnlyTheCommaFormAndGivesDefaultOtherwise) {
    for (const auto& c : kTextFloats) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(StrToFloatComma(text, kDef), c.value) << text.toStdString();
    }
    EXPECT_TRUE(std::signbit(StrToFloatComma(u"-0"_s, kDef)));
}

TEST(StrToFloatComma, ReadsBackWhatFloatToStrCommaWrites) {
    // Values with at most 15 significant digits survive as doubles.
    const double doubles[] = {2.5,
                              3,
                              152.4,
                              101.6,
                              0.1,
                              -0.0001,
                              1.5e-5,
                              1e15,
                              -2.5e20,
                              1e-300,
                              1e300,
                              123456789012345.0,
                              0.000123456789012345};
    for (double v : doubles)
        EXPECT_EQ(StrToFloatComma(FloatToStrComma(v), kDef), v) << v;

    // Single-precision values are widened on the way out and narrowed on the way back.
    const float floats[] = {1.1f, 0.45f, 2.2f, 1.0f / 3, FLT_MAX, FLT_MIN, -7.77e-20f};
    for (float f : floats) {
        const double back = StrToFloatComma(FloatToStrComma(static_cast<double>(f)), kDef);
        EXPECT_EQ(static_cast<float>(back), f) << f;
    }
}

struct TextInt {
    const char16_t* text;
    qint32 value;
};

constexpr qint32 kIntDef = 12345;

const TextInt kTextInts[] = {
    {u"0", 0},
    {u"7", 7},
    {u"007", 7},
    {u"-0", 0},
    {u" \t42", 42},
    {u"+7", 7},
    {u"-7", -7},
    {u"2147483647", INT_MAX},
    {u"-2147483648", INT_MIN},
    {u"2147483648", kIntDef},
    {u"-2147483649", kIntDef},
    {u"99999999999999999999", kIntDef},
    // Hexadecimal: five prefixes, 32 bits read as a signed value, the sign negates modulo 2^32.
    {u"$FF", 255},
    {u"$ff", 255},
    {u"0x1F", 31},
    {u"0X1f", 31},
    {u"x10", 16},
    {u"X10", 16},
    {u"-$10", -16},
    {u"+$10", 16},
    {u"$7FFFFFFF", INT_MAX},
    {u"$80000000", INT_MIN},
    {u"$FFFFFFFF", -1},
    {u"-$FFFFFFFF", 1},
    {u"$000000001", 1},
    {u"$100000000", kIntDef},
    // Nothing, a lone sign or prefix, or any stray character.
    {u"", kIntDef},
    {u" ", kIntDef},
    {u"+", kIntDef},
    {u"-", kIntDef},
    {u"$", kIntDef},
    {u"0x", kIntDef},
    {u"x", kIntDef},
    {u"-$", kIntDef},
    {u"7 ", kIntDef},
    {u"1.5", kIntDef},
    {u"1,5", kIntDef},
    {u"12a", kIntDef},
    {u"$G", kIntDef},
    {u"0x-1", kIntDef},
    {u"--1", kIntDef},
    {u"$$1", kIntDef},
    {u"\uFF11\uFF12", kIntDef}, // FULLWIDTH DIGIT ONE, TWO
};

TEST(StrToIntDefault, ReadsDecimalAndHexWithin32Bits) {
    for (const auto& c : kTextInts) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(StrToIntDefault(text, kIntDef), c.value) << text.toStdString();
    }
}

} // namespace
