#pragma once

#include <QString>

// The program's folders, built once at start-up from the process's current directory. Every
// folder path ends with "/".
struct TPath {
    QString Self;        // the current directory
    QString ToPrint;     // Self + "ToPrint/"
    QString Data;        // Self + "Data/"
    QString Formats;     // Data + "Formats/"
    QString CFGFileName; // Self + "QarnServer.ini"

    // Fills every member from the given directory (a trailing "/" is added when missing).
    void Build(const QString& currentDir);
};

// The one global instance.
extern TPath Path;

// Adds a trailing "/" when missing.
QString IncludeTrailingPathDelimiter(const QString& dir);
