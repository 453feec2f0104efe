#include "core/system/ApplicationInfo.h"

QString ApplicationTitle() {
    return QStringLiteral("Veltor Qarn SERVER");
}

QString ApplicationVersion() {
    return QStringLiteral(QARN_VERSION);
}
