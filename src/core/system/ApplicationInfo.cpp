/*
 * Returns the fixed program title, and the build date and version that the build defines as
 * macros.
 */
#include "core/system/ApplicationInfo.h"

QString ApplicationTitle() {
    return QStringLiteral("Veltor Qarn SERVER");
}

QString ApplicationBuildDate() {
    return QStringLiteral(QARN_BUILD_DATE);
}

QString ApplicationVersion() {
    return QStringLiteral(QARN_VERSION);
}
