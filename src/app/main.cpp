#include "core/alerts/AlertNotifier.h"
#include "core/alerts/AlertSettings.h"
#include "core/alerts/WebhookSecret.h"
#include "core/headless/HeadlessServer.h"
#include "core/journal/NewJournal.h"
#include "core/journal/PrintJournal.h"
#include "core/system/ApplicationInfo.h"
#include "core/system/EventLog.h"
#include "core/system/Path.h"
#include "core/system/QtTranslation.h"
#include "core/system/SingleInstance.h"
#include "core/system/TerminationSignals.h"
#include "core/system/WorkingFolder.h"
#include "gui/main/DarkTheme.h"
#include "gui/main/MainWindow.h"
#include "gui/web/WebConsolePage.h"
#include "gui/web/WebhookSettingsBox.h"
#include "gui/widgets/MessageBox.h"
#include "web/PasswordCommand.h"
#include "web/WebConsole.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

namespace {
const QCommandLineOption
    kHeadless(QStringLiteral("headless"),
              QStringLiteral("Печатать без окна: в текущей папке, журнал также в stderr."));
const QCommandLineOption
    kUserFolder(UserFolderOption(),
                QStringLiteral("Работать в ~/.local/share/QarnServer (так запускает меню), если в текущей "
                               "папке нет QarnServer.ini."));
const QCommandLineOption kWebPassword(
    QStringLiteral("web-password"),
    QStringLiteral("Задать пароль веб-консоли: прочитать его со стандартного ввода (на терминале "
                   "дважды, без эха), записать в QarnServer.ini только его хэш и выйти."));

const QCommandLineOption kNewJournal(
    QStringLiteral("new-journal"),
    QStringLiteral("Начать новый журнал печати, когда прежний не открывается (повреждён, пропал, потерял "
                   "записи): сохранить Data/History.db как History.db.broken-<дата-время>, создать пустой и "
                   "выйти. Снимки из Data/Sent, которых нет в новом журнале, при следующем старте уходят в "
                   "Errors. Запускать при остановленном сервере."));

void AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Сервер печати фотозаказов из папки ToPrint."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kHeadless);
    parser.addOption(kUserFolder);
    parser.addOption(kWebPassword);
    parser.addOption(kNewJournal);
}

void Describe(QCoreApplication& app, QCommandLineParser& parser) {
    QCoreApplication::setApplicationName(ApplicationTitle());
    QCoreApplication::setApplicationVersion(ApplicationVersion());
    AddOptions(parser);
    parser.process(app); // --help and --version end here
}

// Whether a window can be shown: a display, or a platform named for Qt (offscreen for tests).
bool WindowCanShow() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// A menu start enters its working folder before anything is made; a folder that cannot be made or
// entered is reported and ends the start.
template <class Report> bool EnterWorkingFolder(const QCommandLineParser& parser, Report report) {
    if (!parser.isSet(kUserFolder))
        return true;
    try {
        EnterMenuWorkingFolder();
        return true;
    } catch (const TWorkingFolderError& error) {
        report(error.Message());
        return false;
    }
}

int RunWindow(QApplication& app) {
    // One instance per user: a second start brings the first one to the front and ends.
    try {
        if (!CheckFirstInstance(ApplicationTitle()))
            return 1;
    } catch (const TSharedResourcesError& error) {
        // Nobody may be there to read the box: the log keeps the reason.
        LogToCurrentFolder(error.Message());
        ShowMessageBox(nullptr, TBoxKind::Error, error.Message());
        return 1;
    }

    ApplyDarkTheme(app);
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        TMainWindow window;
        // The web console beside the window, on the window's engine; its page tells it what changed.
        TWebConsole console(*window.Engine, Path.CFGFileName);
        QObject::connect(window.tsWebConsole, &TWebConsolePage::settingsChanged, &console,
                         &TWebConsole::Apply);
        QObject::connect(window.tsWebConsole, &TWebConsolePage::passwordChanged, &console,
                         &TWebConsole::Restart);
        console.Start();
        // The alerts beside it; the webhooks are set on the console's page.
        TAlertNotifier alerts(*window.Engine, ReadAlertSettings(Path.CFGFileName, Path.Data),
                              [&window](const QString& line) { window.Log(line); });
        auto* webhooks = new TWebhookSettingsBox(TWebhookSecret::FileIn(Path.Data));
        webhooks->SetWebhooks(alerts.Settings().Webhooks);
        window.tsWebConsole->AddSection(webhooks);
        QObject::connect(webhooks, &TWebhookSettingsBox::webhooksChanged, &alerts,
                         [&window, &alerts, webhooks] {
                             try {
                                 WriteWebhooks(Path.CFGFileName, webhooks->Webhooks());
                                 alerts.SetSettings(ReadAlertSettings(Path.CFGFileName, Path.Data));
                             } catch (const std::exception& error) {
                                 ShowException(&window, error);
                             }
                         });
        TActivationListener listener(ApplicationTitle());
        QObject::connect(&listener, &TActivationListener::activationRequested, &window,
                         &TMainWindow::RestoreFromTray);
        QObject::connect(&window, &TMainWindow::closed, &app, &QApplication::quit);
        // A logout or a service stop ends the program in order, without a question.
        TTerminationSignals signals;
        QObject::connect(&signals, &TTerminationSignals::terminationRequested, &window,
                         &TMainWindow::CloseWithoutQuestion);
        QObject::connect(&signals, &TTerminationSignals::strayReceived, &window, &TMainWindow::Log);
        window.show();
        code = QApplication::exec();
    }
    ReleaseFirstInstance();
    return code;
}

void WriteStandardError(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

// qarnserver --new-journal: the old journal kept aside, a new empty one made, told on stderr and in the
// event log; 1 when it cannot be done.
int RunNewJournalCommand() {
    Path.Build(QDir::currentPath());
    const QString file = TPrintJournal::FileIn(Path.Data);
    try {
        // Never under a running server: it writes on into the journal it has open. Held while the new
        // journal is made, so that no server starts meanwhile.
        if (!CheckFirstInstance(ApplicationTitle(), false))
            throw std::runtime_error("сервер работает: остановите его и повторите");
        const auto released = qScopeGuard([] { ReleaseFirstInstance(); });
        if (!QDir().mkpath(Path.Data))
            throw std::runtime_error(
                QStringLiteral("Не удаётся создать папку %1").arg(Path.Data).toStdString());
        const QString kept = StartNewJournal(file);
        const QString line = kept.isEmpty() ? QStringLiteral("Начат новый журнал печати: ") + file
                                            : QStringLiteral("Начат новый журнал печати: ") + file +
                                                  QStringLiteral(", прежний сохранён как ") + kept;
        LogToCurrentFolder(line);
        WriteStandardError(line);
        return 0;
    } catch (const std::exception& error) {
        const QString line =
            QStringLiteral("Новый журнал печати не начат: ") + QString::fromUtf8(error.what());
        LogToCurrentFolder(line);
        WriteStandardError(line);
        return 1;
    }
}

// What runs beside the headless server: the web console and the alerts, on its engine.
std::vector<std::unique_ptr<QObject>> HeadlessAttachments(THeadlessServer& server) {
    std::vector<std::unique_ptr<QObject>> attached;
    auto console = std::make_unique<TWebConsole>(server.Engine(), Path.CFGFileName);
    console->Start();
    attached.push_back(std::move(console));
    attached.push_back(
        std::make_unique<TAlertNotifier>(server.Engine(), ReadAlertSettings(Path.CFGFileName, Path.Data),
                                         [&server](const QString& line) { server.Log(line); }));
    return attached;
}
} // namespace

int main(int argc, char* argv[]) {
    // A first look at the options decides which application object the program needs: a server
    // without a window (or one that only prints its help) must not need a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser preview;
    AddOptions(preview);
    if (!preview.parse(arguments)) {
        // An option the program does not know: said with the usage, exit code 2 as for any command.
        QCoreApplication app(argc, argv);
        InstallQtTranslation(app);
        QCoreApplication::setApplicationName(ApplicationTitle());
        WriteStandardError(preview.errorText() + QLatin1Char('\n') + preview.helpText());
        return 2;
    }

    QCommandLineParser parser;
    if (preview.isSet(kHeadless) || preview.isSet(kWebPassword) || preview.isSet(kNewJournal) ||
        preview.isSet(QStringLiteral("help")) || preview.isSet(QStringLiteral("version"))) {
        QCoreApplication app(argc, argv);
        InstallQtTranslation(app);
        Describe(app, parser);
        if (!EnterWorkingFolder(parser, WriteStandardError))
            return 1;
        if (parser.isSet(kWebPassword)) {
            Path.Build(QDir::currentPath());
            return RunWebPasswordCommand(Path.CFGFileName);
        }
        if (parser.isSet(kNewJournal))
            return RunNewJournalCommand();
        return RunHeadless(app, HeadlessAttachments);
    }
    if (!WindowCanShow()) {
        WriteStandardError(QStringLiteral("Нет дисплея для окна ") + ApplicationTitle() +
                           QStringLiteral(" (не задан DISPLAY). Без окна сервер запускается так: qarnserver "
                                          "--headless"));
        return 1;
    }
    QApplication app(argc, argv);
    InstallQtTranslation(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("qarnserver")); // the menu's entry, for the desktop
    Describe(app, parser);
    if (!EnterWorkingFolder(
            parser, [](const QString& message) { ShowMessageBox(nullptr, TBoxKind::Error, message); }))
        return 1;
    return RunWindow(app);
}
