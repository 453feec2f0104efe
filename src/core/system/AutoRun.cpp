/*
 * Writes or removes a desktop entry in the user's autostart folder so the program starts at
 * log-in. AutoRun takes the entry's path from AutostartEntryPath and, when asked to run, writes
 * AutostartEntryText through QSaveFile, so a failed write leaves no half-written entry. The Exec
 * value goes through ExecValue, and Name and Path go through StringValue; each escapes what
 * desktop entries treat specially.
 */
#include "core/system/AutoRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Exec's argument quoting, then the escapes every string value of a desktop entry takes.
QString ExecValue(const QString& program) {
    QString quoted;
    bool needsQuotes = false;
    for (const QChar c : program) {
        // One blank or shell-special character anywhere makes the whole value quoted. Inside the
        // quotes, only ", `, $ and backslash get a backslash in front: /opt/my app gives "/opt/my
        // app".
        if (QStringLiteral(" \t\n\"'\\><~|&;$*?#()`").contains(c))
            needsQuotes = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A % is doubled because Exec reads a single % as the start of a field code.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (needsQuotes)
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The string-value escape comes last, so each backslash is doubled once more: a path a\b
    // becomes "a\\b" for Exec's quoting, then "a\\\\b" in the file.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// A plain string value: backslashes and line breaks escaped.
QString StringValue(const QString& text) {
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return value;
}

QString WithoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Requiring dot > 0 keeps a leading dot: ".hidden" stays whole, and a name without a dot comes
    // back unchanged.
    return dot > 0 ? fileName.left(dot) : fileName;
}
} // namespace

QString AutostartFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or relative XDG_CONFIG_HOME falls back to ~/.config, as the XDG base directory
    // rules say.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString AutostartEntryPath(const QString& appName) {
    // QFileInfo::fileName drops the folders, so only the program's own file name shapes the
    // entry's name.
    return AutostartFolder() + QLatin1Char('/') + WithoutExtension(QFileInfo(appName).fileName()) +
           QStringLiteral(".desktop");
}

QString AutostartEntryText(const QString& appName, const QString& workFolder) {
    const QFileInfo program(appName);
    // The folder is made absolute against the current directory and given a trailing slash: "work"
    // started in /home/u gives Path=/home/u/work/.
    QString folder = QDir(workFolder).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
           StringValue(WithoutExtension(program.fileName())) + QStringLiteral("\nExec=") +
           ExecValue(program.absoluteFilePath()) + QStringLiteral("\nPath=") + StringValue(folder) +
           QStringLiteral("\n");
}

void AutoRun(const QString& appName, const QString& workFolder, bool run) {
    const QString entry = AutostartEntryPath(appName);
    if (!run) {
        if (QFileInfo::exists(entry))
            QFile::remove(entry);
        return;
    }
    if (QFileInfo::exists(entry))
        return; // an existing entry stays as it is, even one of another copy of the program
    // mkpath's result is not checked; if the folder cannot be made, the open below fails and the
    // call returns quietly.
    QDir().mkpath(AutostartFolder());
    QSaveFile file(entry);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(AutostartEntryText(appName, workFolder).toUtf8());
    // commit replaces the entry only when every write succeeded; otherwise no entry appears.
    file.commit();
}
