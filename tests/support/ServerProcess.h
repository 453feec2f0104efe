#pragma once

// The server as a real process for the end-to-end tests: started in a working folder of its own with its
// own runtime folder (the single-instance block lives there) and home, and no display; its log file read
// back. The binary is QARN_SERVER_BINARY, defined by the test's target.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <optional>
#include <sys/types.h>

inline constexpr int kExitTimeoutMs = 30000;

// A server process in a working folder of its own, with its own runtime folder (the single-instance
// block lives there) and home, and no display.
class TServer {
public:
    TServer(const QString& folder, const QString& runtimeDir, const QString& home,
            const QStringList& arguments, bool offscreenWindow = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/.config"));
        if (offscreenWindow)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral(QARN_SERVER_BINARY), arguments);
    }
    ~TServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kExitTimeoutMs);
        }
    }
    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    void signal(int number) const { ::kill(pid_t(m_process.processId()), number); }
    // Waits for the end; false when the process did not end by itself in time.
    bool finished() { return m_process.waitForFinished(kExitTimeoutMs); }
    QString standardError() {
        m_stderr += QString::fromUtf8(m_process.readAllStandardError());
        return m_stderr;
    }

private:
    QProcess m_process;
    QString m_stderr;
};

inline QStringList ReadLines(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The texts of log lines, without their time stamps.
inline QStringList Texts(const QStringList& lines) {
    QStringList texts;
    for (const QString& line : lines)
        texts << line.mid(line.indexOf(QStringLiteral(" > ")) + 3);
    return texts;
}

// True once the process handles that signal itself (its bit in SigCgt of /proc/<pid>/status): from
// then on the signal ends the server in order instead of killing it.
inline bool CatchesSignal(qint64 pid, int number) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1U;
    }
    return false;
}

// A field of /proc/<pid>/status in kilobytes ("VmHWM": the most memory the process has held), while it
// runs.
inline std::optional<qint64> StatusKilobytes(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return std::nullopt;
}
