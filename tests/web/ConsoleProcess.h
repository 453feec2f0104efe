#pragma once

// The real server without a window ("qarnserver --headless") with its web console, in a working folder
// of its own, with its own runtime folder (the single-instance block lives there) and home, no display,
// printing through the private scheduler of the "cups" fixture; the console on a free port of the
// test's own, with the password hash and token records given ([Web] of its QarnServer.ini).
#include "HttpClient.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The password the console tests log in with, and its hash of few rounds: the same form, quickly checked.
inline const QByteArray kTestPassword = "right-password";
QString TestPasswordHash();

class TConsoleProcess {
public:
    // More lines of [Web] may be given (the TLS files).
    TConsoleProcess(const QString& passwordHash = {}, const QStringList& tokens = {},
                    const QString& moreWebLines = {});
    // Started with the test password's hash (see TestPasswordHash) unless another is given; what the
    // log said is printed when it does not come to listen.
    static std::unique_ptr<TConsoleProcess> Start(const QString& passwordHash = TestPasswordHash(),
                                                  const QStringList& tokens = {});
    ~TConsoleProcess();
    TConsoleProcess(const TConsoleProcess&) = delete;
    TConsoleProcess& operator=(const TConsoleProcess&) = delete;

    // Waits until the console says where it listens; false when it did not in time (the log says why).
    bool WaitListening();
    quint16 Port() const { return m_port; }
    // The working folder, with a slash at its end.
    QString Folder() const { return m_folder.path() + QLatin1Char('/'); }
    QString ToPrint() const { return Folder() + QStringLiteral("ToPrint/"); }
    // The texts of the log file's lines, without their time stamps.
    QStringList LogTexts() const;
    // Ends the server with SIGTERM; its exit code (-1 when it did not end in time).
    int Stop();

    THttpReply Get(const QByteArray& target, const QHostAddress& from = {}) const;

    // A port nobody listens on now.
    static quint16 FreePort();

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    quint16 m_port = 0;
    QProcess m_process;
};
