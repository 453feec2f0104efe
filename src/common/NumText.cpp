#include "common/NumText.h"

// Placeholder until the conversions land.
QString FloatToStrComma(double) { return {}; }
double StrToFloatComma(const QString&, double def) { return def; }
qint32 StrToIntDefault(const QString&, qint32 def) { return def; }
