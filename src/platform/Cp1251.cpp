#include "platform/Cp1251.h"

// Placeholder until the code page lands.
QString DecodeCp1251(const QByteArray&) { return {}; }
bool EncodeCp1251(const QString&, QByteArray&) { return false; }
