/*
 * Runs the server as a headless process for web-console tests. The constructor picks a free port,
 * makes the working folders, writes a settings file with that port, the password hash and the
 * tokens, and starts the binary without any display variables. Start then polls the log until the
 * console's address line appears. Get sends HTTP calls to the port, and Stop ends the process with
 * SIGTERM; the destructor kills it if Stop times out.
 */
#include "ConsoleProcess.h"

#include "web/PasswordHash.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

namespace {
// kStartMs bounds the polling in WaitListening; kExitMs bounds each wait for the process to end.
constexpr int kStartMs = 20000;
constexpr int kExitMs = 30000;
} // namespace

QString TestPasswordHash() {
    return PasswordHash::Make(QString::fromUtf8(kTestPassword), PasswordHash::kMinIterations);
}

std::unique_ptr<TConsoleProcess> TConsoleProcess::Start(const QString& passwordHash,
                                                        const QStringList& tokens) {
    auto server = std::make_unique<TConsoleProcess>(passwordHash, tokens);
    if (!server->WaitListening())
        qWarning() << server->LogTexts();
    return server;
}

// Port 0 lets the system choose an unused port; the probe closes when it leaves scope, which frees
// that port for the server.
quint16 TConsoleProcess::FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

TConsoleProcess::TConsoleProcess(const QString& passwordHash, const QStringList& tokens,
                                 const QString& moreWebLines)
    : m_port(FreePort()) {
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
    for (const char* folder : {"ToPrint", "Data", "Data/Formats"})
        QDir().mkpath(Folder() + QLatin1String(folder));
    QFile settings(Folder() + QStringLiteral("QarnServer.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(
            QStringLiteral("[Main]\r\nPriority=1\r\n[Web]\r\nPort=%1\r\nPasswordHash=%2\r\nTokens=%3\r\n")
                .arg(m_port)
                .arg(passwordHash, tokens.join(QLatin1Char(',')))
                .toUtf8() +
            moreWebLines.toUtf8());
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder() + QStringLiteral(".config"));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_folder.path());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral(QARN_SERVER_BINARY), {QStringLiteral("--headless")});
}

TConsoleProcess::~TConsoleProcess() {
    // Stop returns -1 only when the process outlived kExitMs after SIGTERM, and only then is it
    // killed.
    if (m_process.state() != QProcess::NotRunning && Stop() < 0) {
        m_process.kill();
        m_process.waitForFinished(kExitMs);
    }
}

bool TConsoleProcess::WaitListening() {
    const QString line = QStringLiteral("Веб-консоль: http://127.0.0.1:%1/").arg(m_port);
    const QString secure = QStringLiteral("Веб-консоль: https://127.0.0.1:%1/").arg(m_port);
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms and gives up early once the process has ended.
    while (clock.elapsed() < kStartMs) {
        const QStringList texts = LogTexts();
        // Either the http or the https address counts as listening.
        if (texts.contains(line) || texts.contains(secure))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(50);
    }
    return false;
}

QStringList TConsoleProcess::LogTexts() const {
    QFile file(Folder() + QStringLiteral("QarnServer.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QString& line :
         QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        texts << line.mid(line.indexOf(QStringLiteral(" > ")) + 3);
    return texts;
}

int TConsoleProcess::Stop() {
    // An already ended process just reports its exit code.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(kExitMs))
        return -1;
    return m_process.exitCode();
}

THttpReply TConsoleProcess::Get(const QByteArray& target, const QHostAddress& from) const {
    THttpCall call;
    call.Target = target;
    call.From = from;
    return Send(m_port, call);
}
