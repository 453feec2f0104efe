#include "app/ApplicationInfo.h"
#include "app/DarkTheme.h"
#include "app/HeadlessServer.h"
#include "app/QarnServer.h"
#include "app/QtTranslation.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {
const QCommandLineOption
    kHeadless(QStringLiteral("headless"),
              QStringLiteral("Печатать без окна: в текущей папке, журнал также в stderr."));

void Describe(QCoreApplication& app, QCommandLineParser& parser) {
    QCoreApplication::setApplicationName(ApplicationTitle());
    QCoreApplication::setApplicationVersion(ApplicationVersion());
    parser.setApplicationDescription(QStringLiteral("Сервер печати фотозаказов из папки ToPrint."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kHeadless);
    parser.process(app); // --help, --version and unknown options end here
}

int RunWindow(QApplication& app) {
    // One instance per user: a second start brings the first one to the front and ends.
    try {
        if (!CheckFirstInstance(ApplicationTitle()))
            return 1;
    } catch (const eSharedResources& error) {
        ShowMessageBox(nullptr, TBoxKind::Error, error.Message());
        return 1;
    }

    ApplyDarkTheme(app);
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        TQarnServer window;
        ActivationListener listener(ApplicationTitle());
        QObject::connect(&listener, &ActivationListener::activationRequested, &window,
                         &TQarnServer::RestoreFromTray);
        QObject::connect(&window, &TQarnServer::closed, &app, &QApplication::quit);
        // A logout or a service stop ends the program in order, without a question.
        TTerminationSignals signals;
        QObject::connect(&signals, &TTerminationSignals::terminationRequested, &window,
                         &TQarnServer::CloseWithoutQuestion);
        window.show();
        code = QApplication::exec();
    }
    ReleaseFirstInstance();
    return code;
}
} // namespace

int main(int argc, char* argv[]) {
    // A first look at the options decides which application object the program needs: a server
    // without a window (or one that only prints its help) must not need a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser preview;
    preview.addOption(kHeadless);
    preview.addHelpOption();
    preview.addVersionOption();
    (void)preview.parse(arguments); // unknown options are the real parser's to report

    QCommandLineParser parser;
    if (preview.isSet(kHeadless) || preview.isSet(QStringLiteral("help")) ||
        preview.isSet(QStringLiteral("version"))) {
        QCoreApplication app(argc, argv);
        InstallQtTranslation(app);
        Describe(app, parser);
        return RunHeadless(app);
    }
    QApplication app(argc, argv);
    InstallQtTranslation(app);
    Describe(app, parser);
    return RunWindow(app);
}
