/*
 * Formats log lines as a dd.MM.yyyy stamp plus the time, then " > " and the text. It appends each
 * line to a file as UTF-8 ending in CR LF.
 */
#include "app/EventLog.h"

#include "common/NumText.h"

#include <QFile>

QString LogTimeStamp(const QDateTime& when) {
    const QString date = when.toString(QStringLiteral("dd.MM.yyyy"));
    const QTime t = when.time();
    // At exactly 00:00:00 the date stands alone; hours have no leading zero, so the time shows as
    // "9:05:07".
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + QLatin1Char(' ') + when.toString(QStringLiteral("H:mm:ss"));
}

QString FormatLogLine(const QDateTime& when, const QString& text) {
    return LogTimeStamp(when) + QStringLiteral(" > ") + text;
}

void AppendLogFile(const QString& fileName, const QString& line) noexcept {
    try {
        QFile file(fileName);
        // A file that cannot be opened loses the line without a message, and each call opens the
        // file anew.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write((line + QStringLiteral("\r\n")).toUtf8());
        file.close();
    } catch (...) {
        // The log must never take the program down; the next line tries the file afresh.
    }
}

int LogLineLimit(const QString& limitText) {
    return StrToIntDefault(limitText, 9999);
}
