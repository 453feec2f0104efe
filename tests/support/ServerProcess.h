#pragma once

// The real server ("qarnserver", QARN_SERVER_BINARY given by CMake) as a process in a working folder of
// the test's, with a runtime folder (the single-instance block lives there) and a home of its own and no
// display, printing through the private scheduler of the "cups" fixture when the test runs with it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <optional>
#include <sys/stat.h>

class TServerProcess {
public:
    TServerProcess(const QString& folder, const QStringList& arguments = {QStringLiteral("--headless")}) {
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral(QARN_SERVER_BINARY), arguments);
    }
    ~TServerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    QProcess& Process() { return m_process; }
    void Signal(int number) const { ::kill(pid_t(m_process.processId()), number); }
    // A field of /proc/<pid>/status in kilobytes ("VmHWM": the most memory it has held), while it runs.
    std::optional<qint64> StatusKilobytes(const QByteArray& field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
        return std::nullopt;
    }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QProcess m_process;
};
