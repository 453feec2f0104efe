/*
 * Builds event log lines as a time stamp, " > " and escaped text, and appends them to
 * QarnServer.log. FormatLogLine joins LogTimeStamp and EscapedLogText. AppendLogFile and
 * LogToCurrentFolder catch every failure, so writing the log never throws into the caller.
 */
#include "core/system/EventLog.h"

#include "core/files/NumText.h"
#include "core/system/Path.h"

#include <QDir>
#include <QFile>
#include <algorithm>

QString LogTimeStamp(const QDateTime& when) {
    const QString date = when.toString(QStringLiteral("dd.MM.yyyy"));
    const QTime t = when.time();
    // Only midnight to the second gives the date alone: 15.12.2026 0:00:00 prints as "15.12.2026".
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + QLatin1Char(' ') + when.toString(QStringLiteral("H:mm:ss"));
}

QString EscapedLogText(const QString& text) {
    const auto control = [](char16_t c) {
        // The C0 controls, DEL and the C1 range 0x7F..0x9F, plus U+2028 and U+2029.
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // Text with nothing to escape is returned as it is, without building a copy.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return control(c.unicode()); }))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!control(code))
            escaped += c;
        else if (code <= 0xFF)
            escaped += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
    }
    return escaped;
}

QString FormatLogLine(const QDateTime& when, const QString& text) {
    return LogTimeStamp(when) + QStringLiteral(" > ") + EscapedLogText(text);
}

void AppendLogFile(const QString& fileName, const QString& line) noexcept {
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // Each line ends in CR LF, whatever the platform.
        file.write((line + QStringLiteral("\r\n")).toUtf8());
        file.close();
    } catch (...) {
        // The log must never take the program down; the next line tries the file afresh.
    }
}

QString LogFileIn(const QString& folder) {
    return IncludeTrailingPathDelimiter(folder) + QStringLiteral("QarnServer.log");
}

void LogToCurrentFolder(const QString& text) noexcept {
    try {
        QString line = text;
        // CR LF is replaced first so it yields one blank, not two. The breaks become blanks before
        // FormatLogLine escapes them, so they read as spaces rather than \x0a.
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
            .replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        AppendLogFile(LogFileIn(QDir::currentPath()), FormatLogLine(QDateTime::currentDateTime(), line));
    } catch (...) {
        // As every log line: the log never adds a failure of its own.
    }
}

int LogLineLimit(const QString& limitText) {
    return StrToIntDefault(limitText, 9999);
}
