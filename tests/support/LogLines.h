#pragma once

// Reading the log lines a test collected from the engine.
#include <QString>
#include <QStringList>
#include <algorithm>

// The lines that start so (a printer's state line ends with CUPS's own message), and end so when given.
inline int CountStarting(const QStringList& lines, const QString& start, const QString& end = QString()) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(start) && line.endsWith(end);
    }));
}
