/*
 * Holds the one global TPath and fills its folder paths from a directory, each ending in "/".
 */
#include "core/system/Path.h"

TPath Path;

QString IncludeTrailingPathDelimiter(const QString& dir) {
    if (dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

void TPath::Build(const QString& currentDir) {
    // Self gets its slash first, so every other path is a plain append.
    Self = IncludeTrailingPathDelimiter(currentDir);
    CFGFileName = Self + QStringLiteral("QarnServer.ini");
    ToPrint = Self + QStringLiteral("ToPrint/");
    Data = Self + QStringLiteral("Data/");
    Formats = Data + QStringLiteral("Formats/");
}
