/*
 * Converts numbers to and from the comma-decimal text the stored files use, with no dependence on
 * the process locale. FloatToStrComma lets std::to_chars round the value in scientific form, then
 * lays out the digits in plain or exponent notation. StrToFloatComma checks the syntax by hand
 * while rebuilding a dot-decimal string for std::from_chars. StrToIntDefault parses decimal or
 * hexadecimal with its own range checks. The helpers in the anonymous namespace are shared
 * character tests and a digit collector.
 */
#include "core/files/NumText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// Passed to to_chars as precision 14: one digit before the point and 14 after make 15 significant
// digits.
constexpr int kSignificantDigits = 15;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// -1 marks any character that is not a hexadecimal digit, which StrToIntDefault rejects.
int hexDigitValue(QChar c) {
    if (isDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Reads a run of decimal digits starting at pos into out (as ASCII); returns how many were read.
qsizetype takeDigits(const QString& text, qsizetype& pos, std::string& out) {
    // pos ends just past the last digit, so the caller goes on from there. Digits are appended to
    // out, so the integer and fraction digits of a mantissa can share one string.
    const qsizetype start = pos;
    while (pos < text.size() && isDigit(text[pos]))
        out += static_cast<char>(text[pos++].unicode());
    return pos - start;
}

} // namespace

QString FloatToStrComma(double value) {
    // NaN and infinities are handled first because to_chars would spell them in a form the digit
    // splitting below cannot take apart.
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-INF"_s : u"INF"_s;
    if (value == 0)
        return u"0"_s; // -0.0 too

    // "d.dddddddddddddde±x": rounded to 15 significant digits, locale-free. A carry into a new
    // digit (999999999999999.9) already shows up as a larger exponent here.
    std::array<char, 64> buf{};
    // Only the magnitude is formatted; the sign is added by hand. For example 123.45 gives
    // "1.23450000000000e+02".
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::scientific, kSignificantDigits - 1);
    const std::string sci(buf.data(), res.ptr);
    const auto ePos = sci.find('e');
    // Drops the "." at index 1: "1.23450000000000e+02" gives digits "123450000000000" and exponent
    // 2.
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    // Trailing zeros go, but one digit always stays: the example above becomes "12345", count 5.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int count = static_cast<int>(digits.size());

    std::string out = value < 0 ? "-" : "";
    // Plain form. With digits "12345": exponent 2 gives "123,45"; digits "15" with exponent 3 is
    // padded to "1500"; digits "25" with exponent -3 gives "0,0025".
    if (exponent > -5 && exponent < 15) {
        if (exponent >= 0) {
            if (count <= exponent + 1) {
                out += digits + std::string(static_cast<size_t>(exponent + 1 - count), '0');
            } else {
                out += digits.substr(0, static_cast<size_t>(exponent + 1)) + ',' +
                       digits.substr(static_cast<size_t>(exponent + 1));
            }
        } else {
            out += "0," + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        // Exponent form: 1.5e-5 gives digits "15" and "1,5E-5". std::to_string prints no "+" and
        // no leading zeros.
        out += digits.substr(0, 1);
        if (count > 1)
            out += ',' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    }
    // The text is pure ASCII here, so the Latin-1 conversion keeps it unchanged.
    return QString::fromLatin1(out);
}

double StrToFloatComma(const QString& text, double def) {
    qsizetype pos = 0;
    qsizetype end = text.size();
    // Only blanks at the two ends are dropped; a blank inside the number is left over and fails
    // the final check.
    while (pos < end && isBlank(text[pos]))
        ++pos;
    while (end > pos && isBlank(text[end - 1]))
        --end;
    const QString body = text.mid(pos, end - pos);

    // Rebuild the number in the form std::from_chars reads ("-12.5e-3"), checking the syntax
    // on the way: the conversion itself then never sees a locale or a "+".
    std::string number;
    qsizetype i = 0;
    bool negative = false;
    // A "+" is consumed but not copied, because from_chars does not accept a leading plus sign.
    if (i < body.size() && (body[i] == u'+' || body[i] == u'-')) {
        negative = body[i] == u'-';
        if (negative)
            number += '-';
        ++i;
    }
    std::string mantissa;
    const qsizetype intDigits = takeDigits(body, i, mantissa);
    qsizetype fracDigits = 0;
    // At most one comma is consumed; a second one stays unread and makes the text invalid.
    if (i < body.size() && body[i] == u',') {
        ++i;
        fracDigits = takeDigits(body, i, mantissa);
    }
    // At least one digit is needed on either side of the comma, so "," and "-" alone give def.
    if (intDigits + fracDigits == 0)
        return def;
    // "12,5" yields mantissa "125" with intDigits 2, rebuilt as "12.5".
    number += mantissa.substr(0, static_cast<size_t>(intDigits)) + '.' +
              mantissa.substr(static_cast<size_t>(intDigits));

    // The exponent, saturated: it only decides between overflow and underflow below.
    long long exponent = 0;
    if (i < body.size() && (body[i] == u'E' || body[i] == u'e')) {
        ++i;
        bool negativeExp = false;
        number += 'e';
        if (i < body.size() && (body[i] == u'+' || body[i] == u'-')) {
            negativeExp = body[i] == u'-';
            if (negativeExp)
                number += '-';
            ++i;
        }
        std::string expDigits;
        // An "E" with no digits after it ("1E", "1E-") gives def.
        if (takeDigits(body, i, expDigits) == 0)
            return def;
        number += expDigits;
        // The cap keeps a long exponent from overflowing; the digits themselves are still copied
        // whole into number for from_chars.
        for (char c : expDigits)
            exponent = std::min(exponent * 10 + (c - '0'), 1000000LL);
        if (negativeExp)
            exponent = -exponent;
    }
    // Any character left over, such as a ".", a second comma, a letter or an inner blank, gives
    // def.
    if (i != body.size())
        return def;

    double value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range is either overflow (the default) or underflow to zero: tell them apart by
        // the decimal exponent of the first non-zero digit.
        const auto firstNonZero = mantissa.find_first_not_of('0');
        // The decimal exponent of the first significant digit. "5E400" gives 400 + 1 - 1 - 0 =
        // 400, so def (overflow). "0,0001E-400" gives -400 + 1 - 1 - 4 = -404, so a zero with the
        // input's sign.
        const long long magnitude = exponent + intDigits - 1 - static_cast<long long>(firstNonZero);
        if (magnitude >= 0)
            return def;
        return negative ? -0.0 : 0.0;
    }
    // A parse error, digits left unconsumed, or an infinite result all give def.
    if (res.ec != std::errc() || res.ptr != number.data() + number.size() || std::isinf(value))
        return def;
    return value;
}

qint32 StrToIntDefault(const QString& text, qint32 def) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    // The sign comes before any hex prefix: "-$10" reads as -16.
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    // "$", "x" and "X" are one-character prefixes. "0x"/"0X" take two characters; a "0" not
    // followed by x is an ordinary decimal digit.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with nothing after it gives def.
    if (i == n)
        return def;

    if (hex) {
        // Up to 32 bits, read as a signed value; the sign negates modulo 2^32.
        quint64 bits = 0;
        for (; i < n; ++i) {
            const int digit = hexDigitValue(text[i]);
            if (digit < 0)
                return def;
            bits = bits * 16 + static_cast<quint64>(digit);
            // Checked after every digit, so bits never grows past 36 bits. Leading zeros are fine
            // ("$000000001"), but a fifth significant byte gives def.
            if (bits > 0xFFFFFFFFULL)
                return def;
        }
        quint32 word = static_cast<quint32>(bits);
        // Two's-complement negation: "-$1" becomes 0xFFFFFFFF, which is -1, the same result as
        // "$FFFFFFFF".
        if (negative)
            word = ~word + 1U;
        return static_cast<qint32>(word);
    }

    // The negative limit is one larger, so "-2147483648" is accepted while "2147483648" gives def.
    const qint64 limit = negative ? 2147483648LL : 2147483647LL;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        // Any non-digit, a trailing blank included, gives def.
        if (!isDigit(text[i]))
            return def;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit)
            return def;
    }
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}
