// Runs the single-instance guard in a process of its own, for the tests.
//
//   instance_probe TITLE [--exit-after-ms N]
//
// Not the first instance: exit code 1 (the running one has been asked to come to the front).
// First instance: prints "first", then "raised" for every request of a later start, until killed
// or, with --exit-after-ms, until that time has passed (then exit code 0).

#include "core/system/SingleInstance.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: instance_probe TITLE [--exit-after-ms N]\n", stderr);
        return 2;
    }
    const QString title = args.at(1);
    int exitAfterMs = -1;
    const qsizetype exitFlag = args.indexOf(u"--exit-after-ms"_s);
    if (exitFlag > 0 && exitFlag + 1 < args.size())
        exitAfterMs = args.at(exitFlag + 1).toInt();

    try {
        if (!CheckFirstInstance(title))
            return 1;
    } catch (const TSharedResourcesError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }

    // Listening before saying "first", so a start made after that line always finds the socket.
    TActivationListener listener(title);
    if (!listener.IsListening())
        return 4;
    QObject::connect(&listener, &TActivationListener::activationRequested, [] { say("raised\n"); });
    say("first\n");

    if (exitAfterMs >= 0)
        QTimer::singleShot(exitAfterMs, &app, &QCoreApplication::quit);
    const int code = app.exec();
    ReleaseFirstInstance();
    return code;
}
