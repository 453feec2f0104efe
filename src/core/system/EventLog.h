#pragma once

#include <QDateTime>
#include <QString>

// The event log's line form and its file. The window shows the lines; the file keeps them all.

// Short date, a blank and the long time in the Russian regional form ("15.12.2026 7:05:09"). In the
// first second after midnight the blank and the time are left out.
QString LogTimeStamp(const QDateTime& when);

// The text with its control characters (C0, DEL, C1, and the Unicode line and paragraph separators)
// written as \xNN or \uNNNN, so a name that holds a line break cannot start a line of its own.
QString EscapedLogText(const QString& text);

// Time stamp, " > ", text (escaped as EscapedLogText): one line wherever it is shown or written.
QString FormatLogLine(const QDateTime& when, const QString& text);

// Appends the line and CR LF to the file (UTF-8), creating the file when missing. The file is
// opened and closed for every line; any failure is ignored.
void AppendLogFile(const QString& fileName, const QString& line) noexcept;

// The log file of the program that works in that folder.
QString LogFileIn(const QString& folder);

// One event written straight to the log file of the current folder, for a start that ends before the
// window or the headless server keeps the log. Line breaks in the text become blanks, so the event
// stays one line of the file. Any failure is ignored.
void LogToCurrentFolder(const QString& text) noexcept;

// The window's line limit as read from the limit box's text: a whole number, else 9999.
int LogLineLimit(const QString& limitText);
