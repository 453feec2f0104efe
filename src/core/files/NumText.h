#pragma once

#include <QString>

// Number <-> text conversions used by every file the server stores: decimal comma, no thousands
// separators, whatever the system locale says.

// General floating format, at most 15 significant digits, "," as decimal separator.
// Plain notation while the decimal exponent e of the value (d,ddd x 10^e) lies in -5 < e < 15,
// otherwise exponent form: mantissa, "E", exponent without leading zeros, "-" only when negative
// (1E15, 1,5E-5). A single-precision value is widened first, so 1.1f gives 1,10000002384186.
QString FloatToStrComma(double value);

// Blanks (space, tab) around the number, optional sign, digits with at most one ",", optional
// exponent ("E"/"e" and a signed integer). Anything else ("." as separator, empty text, a value that
// overflows a double) gives def. A value too small for a double reads as zero.
double StrToFloatComma(const QString& text, double def);

// Leading blanks (space, tab), optional "+"/"-", decimal digits or hexadecimal after "$", "x", "X",
// "0x", "0X". Empty text, any other character (a trailing blank too) or a value outside 32 bits gives def.
// Hexadecimal takes up to 32 bits and reads them as a signed value ($FFFFFFFF is -1).
qint32 StrToIntDefault(const QString& text, qint32 def);
