#pragma once

// A private CUPS scheduler of a test's own (scripts/cups-private.sh), for tests that change the
// scheduler itself: its queues, its state, the process stopped, frozen or restarted. The test target
// defines QARN_SOURCE_DIR, the source tree.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#ifndef QARN_SOURCE_DIR
#error "PrivateScheduler.h needs QARN_SOURCE_DIR"
#endif

inline const QString kSchedulerScript = QStringLiteral(QARN_SOURCE_DIR "/scripts/cups-private.sh");
inline const QString kTestPpds = QStringLiteral(QARN_SOURCE_DIR "/tests/data/ppd");

// Starts the scheduler in dir (or finds it running there) with one queue per PPD of ppdDir; entries
// "NAME=value" of extraEnv go to the script's environment. Empty when it runs, else the script's output.
inline QString StartPrivateScheduler(const QString& dir, const QString& ppdDir = kTestPpds,
                                     const QStringList& extraEnv = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : extraEnv)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kSchedulerScript, {QStringLiteral("start"), dir, ppdDir});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("cups-private.sh start failed: ") + QString::fromUtf8(process.readAll());
    return {};
}

// Stops the scheduler started in dir; false when the script failed.
inline bool StopPrivateScheduler(const QString& dir) {
    return QProcess::execute(kSchedulerScript, {QStringLiteral("stop"), dir}) == 0;
}

// The pid of the scheduler started in dir, as its pid file tells it; 0 without one.
inline int PrivateSchedulerPid(const QString& dir) {
    QFile file(dir + QStringLiteral("/cupsd.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toInt();
}

// Lets the scheduler's helpers, which run as lp, into a folder of the test's (read and enter, not write).
inline bool OpenToTheScheduler(const QString& dir) {
    return QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
}

// Runs a CUPS command against the scheduler of CUPS_SERVER (or the given one); its output on failure,
// empty when it succeeded.
inline QString RunCupsCommand(const QString& program, const QStringList& arguments,
                              const QString& server = {}) {
    QProcess process;
    if (!server.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), server);
        process.setProcessEnvironment(env);
    }
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
    return {};
}

// Adds a queue of that PPD printing to the device, accepting jobs and enabled; the failure's output,
// empty when it was added.
inline QString AddSchedulerQueue(const QString& name, const QString& device, const QString& ppd) {
    QString failure =
        RunCupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                                   QStringLiteral("-v"), device, QStringLiteral("-P"), ppd});
    for (const char* command : {"cupsaccept", "cupsenable"})
        if (failure.isEmpty())
            failure = RunCupsCommand(QString::fromLatin1(command), {name});
    return failure;
}
