/*
 * Runs the print engine without a window. The constructor builds the paths, folders, log and
 * settings and hands them to a TPrintEngine whose operator is this object. Start brings up the
 * worker, then starts the spooler, polling the formats folder once a second until it holds a
 * format. Shutdown is the single end: it waits out a stop already under way, ends the worker and
 * spooler, saves the settings and emits finished, which RunHeadless ties to leaving the event
 * loop. RunHeadless holds the single-instance lock for the server's whole life.
 */
#include "core/headless/HeadlessServer.h"

#include "core/colour/RenderingIntents.h"
#include "core/engine/PictureCleanUp.h"
#include "core/engine/PrintEngine.h"
#include "core/engine/PrintWorker.h"
#include "core/engine/ThreadPriority.h"
#include "core/formats/FormatStore.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/Printer.h"
#include "core/system/ApplicationInfo.h"
#include "core/system/EventLog.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"
#include "core/system/RootWarning.h"
#include "core/system/SingleInstance.h"
#include "core/system/TerminationSignals.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Interval of the formats poll; the timer runs only while no format exists.
constexpr int kFormatsPollMs = 1000;
// Delay before Shutdown tries again while an engine stop is still in progress.
constexpr int kRetryMs = 25;

// Flushed at once so that each line leaves the stream's buffer as soon as it is logged.
void WriteStandardError(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

// Path must be built first, because the folders, the log file and the settings file all come from
// it.
THeadlessServer::THeadlessServer(QObject* parent) : QObject(parent) {
    Path.Build(QDir::currentPath());
    for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
        QDir().mkdir(folder); // an existing or impossible folder shows up later, where it is needed
    Log(QStringLiteral("*** Старт программы ***"));
    LogRootWarning([this](const QString& text) { Log(text); });
    Log(QStringLiteral("*** Загрузка настроек ***"));
    m_settings = LoadAppSettings(Path.CFGFileName, kMainWindowWidth, kMainWindowHeight);

    m_engine = std::make_unique<TPrintEngine>(PrintSystem());
    TEngineSettings settings;
    settings.TestPrint = m_settings.TestPrint;
    settings.ContinueOnFileError = m_settings.ContinueOnFileError;
    settings.KeepPrintedDays = m_settings.KeepPrintedDays;
    // The cast comes before the multiplying, so the product is 64-bit: 4 GB gives 4294967296,
    // which would overflow an int.
    settings.ArchiveCapBytes = qint64(m_settings.ArchiveMaxGB) * 1024 * 1024 * 1024;
    settings.PictureLimits.MaxPixels = m_settings.MaxPicturePixels;
    settings.Intents.Query();
    m_engine->SetSettings(settings); // no previews: there is no one to show them to
    m_engine->SetOperator(this);
    connect(m_engine.get(), &TPrintEngine::logLine, this, &THeadlessServer::Log);
    m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));

    // Not started here; StartWhenFormatsExist starts it only when no format is found.
    m_formatsTimer = new QTimer(this);
    m_formatsTimer->setInterval(kFormatsPollMs);
    connect(m_formatsTimer, &QTimer::timeout, this, &THeadlessServer::StartWhenFormatsExist);
}

THeadlessServer::~THeadlessServer() {
    Shutdown();
}

QString THeadlessServer::TestPrintFolder() {
    return Path.Self + QStringLiteral("TestPrint/");
}

void THeadlessServer::Log(const QString& text) {
    const QString line = FormatLogLine(QDateTime::currentDateTime(), text);
    AppendLogFile(LogFileIn(Path.Self), line);
    WriteStandardError(line);
}

// Ignored after Shutdown, since the deferred call from RunHeadless may fire after a termination
// signal has already ended the server.
void THeadlessServer::Start() {
    if (m_shutDown)
        return;
    // The worker starts at the level the system allows it; the one in the settings stays there.
    const TPriorityOutcome priority = ProbeNewThreadPriority(m_settings.Priority);
    // Refused when the system grants a different level than asked; Holds is the level the worker
    // really gets.
    if (priority.Refused())
        Log(QStringLiteral("Система не разрешает приоритет «%1»: действует «%2»")
                .arg(PriorityName(priority.Asked), PriorityName(priority.Holds)));
    m_engine->StartWorker(priority.Holds);
    StartWhenFormatsExist();
}

// Called by Start and by each timer tick; it returns at once while the spooler is already running.
void THeadlessServer::StartWhenFormatsExist() {
    if (m_shutDown || m_engine->SpoolActive)
        return;
    if (ListFormatNames(Path.Formats).isEmpty()) {
        // m_waitLogged keeps the waiting message to one line, not one per poll.
        if (!m_waitLogged)
            Log(QStringLiteral("Нет форматов печати: печать начнётся, когда они будут созданы"));
        m_waitLogged = true;
        m_formatsTimer->start();
        return;
    }
    m_formatsTimer->stop();
    m_engine->Start();
}

void THeadlessServer::Shutdown() {
    if (m_shutDown)
        return;
    // A stop in progress is waiting for the worker below this call: end once it has.
    if (m_engine->Stopping()) {
        // Retried every 25 ms until the stop in progress has finished.
        QTimer::singleShot(kRetryMs, this, &THeadlessServer::Shutdown);
        return;
    }
    // Set before the waiting below, so a second signal or the destructor returns at the guard.
    m_shutDown = true;
    m_formatsTimer->stop();
    if (m_engine->Worker())
        m_engine->Worker()->Terminate();
    if (m_engine->SpoolActive)
        m_engine->Stop();
    // Blocks until the worker has ended, so the settings are saved only once printing has stopped.
    m_engine->WaitForWorkerEnd();
    Log(QStringLiteral("*** Сохранение настроек ***"));
    // A settings file that cannot be written is logged, not thrown, so the closing line and
    // finished still follow.
    try {
        SaveAppSettings(Path.CFGFileName, m_settings);
    } catch (const std::exception& error) {
        Log(QString::fromUtf8(error.what()));
    }
    Log(QStringLiteral("*** Закрытие программы ***"));
    Q_EMIT finished();
}

void THeadlessServer::ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) {
    // The page goes into the folder its picture then goes to, where neither name is taken: a picture may
    // be named as another one's page ("1.jpg.png" beside "1.jpg"), and a page never replaces a file.
    const QString pageName = fileName + QStringLiteral(".png");
    // TestPrint as the server's own folders are opened: a link or a file in its place is thrown on.
    const TFolderHandle testPrint = OwnFolders::Open(QStringLiteral("TestPrint"), true);
    // Candidate names for attempts 1 to kTestPrintAttempts in turn; a name is taken when nothing
    // is there yet, in which case MakeFolder creates it.
    for (int attempt = 1; attempt <= kTestPrintAttempts; ++attempt) {
        // Drops the part before the first slash, leaving the name relative to the opened TestPrint
        // folder.
        const QString name = TestPrintFolderName(orderName, attempt).section(QLatin1Char('/'), 1);
        if (const std::optional<struct stat> there = testPrint.StatOf(name)) {
            if (!S_ISDIR(there->st_mode))
                continue;
            const TFolderHandle folder = testPrint.OpenFolder(name);
            if (folder.StatOf(fileName) || folder.StatOf(pageName))
                continue;
        }
        // The PNG is encoded in memory first, so a failing encode leaves no file behind.
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !page.save(&buffer, "PNG"))
            throw std::runtime_error("не удаётся записать страницу в папку TestPrint");
        // Written whole under a name of its own, then renamed to its name, which must still be free.
        if (!testPrint.MakeFolder(name).WriteFile(pageName, png, false))
            throw std::runtime_error("не удаётся записать страницу в папку TestPrint");
        return;
    }
    // Every candidate folder was a non-folder or already held one of the two names.
    throw std::runtime_error("в TestPrint нет папки заказа, где имя страницы свободно");
}

int RunHeadless(QCoreApplication& app, const THeadlessAttachments& attach) {
    try {
        // Checked before the server exists, so a second start makes no folder and writes no log
        // line.
        if (!CheckFirstInstance(ApplicationTitle(), false)) {
            WriteStandardError(ApplicationTitle() +
                               QStringLiteral(" уже запущен: второй сервер не запускается."));
            return 1;
        }
    } catch (const TSharedResourcesError& error) {
        WriteStandardError(error.Message());
        // There is no server log yet, so the message also goes to a log in the current folder.
        LogToCurrentFolder(error.Message());
        return 1;
    }
    int code = 0;
    {
        // The block ends the attachments (declared after the server, so destroyed first), then the
        // signals, then the server, all before the lock is released.
        THeadlessServer server;
        TTerminationSignals signals;
        QObject::connect(&signals, &TTerminationSignals::terminationRequested, &server,
                         &THeadlessServer::Shutdown);
        QObject::connect(&signals, &TTerminationSignals::strayReceived, &server, &THeadlessServer::Log);
        // finished leaves the event loop with 0.
        QObject::connect(&server, &THeadlessServer::finished, &app, [&app] { app.exit(0); });
        const std::vector<std::unique_ptr<QObject>> attached =
            attach ? attach(server) : std::vector<std::unique_ptr<QObject>>();
        // Start runs from the event loop, after the termination signals are already connected.
        QTimer::singleShot(0, &server, &THeadlessServer::Start);
        code = QCoreApplication::exec();
    }
    ReleaseFirstInstance();
    return code;
}
