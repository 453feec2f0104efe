// The server as a real process, as a service manager or a desktop starts it: without a window
// (--headless, no display, no platform plugin) printing through the private scheduler of the "cups"
// fixture, and with a window; both ending in order on SIGTERM, SIGINT and SIGHUP, one server at a time.
#include "CupsJobs.h"
#include "OrderFiles.h"
#include "ServerProcess.h"
#include "StartLines.h"
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {
// The nice value of the process's thread of that name, or nothing.
std::optional<int> ThreadNiceByName(qint64 pid, const QByteArray& name) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name ||
            !stat.open(QIODevice::ReadOnly))
            continue;
        // Fields after the command's closing parenthesis: state is field 3, nice field 19.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 16 ? std::optional<int>(fields.at(16).toInt()) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

class TestServerProcess : public QObject {
    Q_OBJECT

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString order(const QString& name) const { return m_run + QLatin1Char('-') + name; }
    void writeSettings(const QByteArray& text) {
        QFile file(path(QStringLiteral("QarnServer.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void makeFormat() {
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, m_format, QStringLiteral("Photo_Alpha"), true);
    }
    QStringList logTexts() const { return Texts(ReadLines(path(QStringLiteral("QarnServer.log")))); }
    std::unique_ptr<TServer> start(const QStringList& arguments = {QStringLiteral("--headless")},
                                   bool window = false) {
        return std::make_unique<TServer>(m_dir->path(), m_runtime->path(), m_home->path(), arguments, window);
    }

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        m_dir = std::make_unique<QTemporaryDir>();
        m_runtime = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(::chmod(QFile::encodeName(m_runtime->path()).constData(), 0700) == 0);
        Path.Build(m_dir->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }
    void cleanup() {
        m_dir.reset();
        m_runtime.reset();
        m_home.reset();
    }

    // An order dropped into ToPrint is printed and removed; SIGTERM while its picture goes out lets the
    // picture finish, saves the settings and logs the close, exit code 0.
    void headlessPrintsAndEndsInOrderOnSigterm() {
        writeSettings("[Main]\r\nPriority=1\r\nAutoStart=0\r\n");
        makeFormat();
        auto server = start();
        QVERIFY(server->process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("РАБОТАЕТ")), 10000);
        // The worker runs at the settings' priority ("Низкий") once it has set it.
        QTRY_COMPARE(ThreadNiceByName(server->pid(), "PrintWorker").value_or(-100), 5);

        const QString picture = Path.ToPrint + order(QStringLiteral("1")) + QStringLiteral("/p.bmp");
        QVERIFY(AddOrderPicture(Path.ToPrint, order(QStringLiteral("1")), QStringLiteral("p.bmp"),
                                QColor(30, 60, 200), m_format, 1, QSize(3000, 2000)));
        QTRY_VERIFY_WITH_TIMEOUT(!JobsNamed(m_run).isEmpty(), 30000);
        server->signal(SIGTERM);
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server->process().exitCode(), 0);

        // The picture in hand went out whole and was removed with its order.
        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QCOMPARE(jobs.size(), 1);
        QString error;
        QVERIFY2(ReadSpooled(jobs.first().Id, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(picture));
        QVERIFY(!QFileInfo::exists(Path.ToPrint + order(QStringLiteral("1"))));

        const QStringList lines = ReadLines(path(QStringLiteral("QarnServer.log")));
        const QStringList texts = Texts(lines);
        // Run as root, the server says so right after its start; as a normal user it does not.
        QCOMPARE(texts.mid(0, ExpectedStartLines().size()), ExpectedStartLines());
        // The picture in hand may be told sent after the stop began: it is finished first.
        QStringList closing = texts;
        closing.removeIf([](const QString& text) { return text.startsWith(QStringLiteral("Отправлено: ")); });
        QCOMPARE(closing.mid(closing.size() - 4),
                 (QStringList{QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."), QStringLiteral("ОСТАНОВЛЕН"),
                              QStringLiteral("*** Сохранение настроек ***"),
                              QStringLiteral("*** Закрытие программы ***")}));
        // Standard error carries the same lines with the same time stamps.
        QCOMPARE(server->standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
        // The settings were saved: every key is in the file now, the ones it had kept.
        const QByteArray saved =
            ReadLines(path(QStringLiteral("QarnServer.ini"))).join(QLatin1Char('\n')).toUtf8();
        QVERIFY(saved.contains("Priority=1"));
        QVERIFY(saved.contains("AutoStart=0"));
        QVERIFY(saved.contains("AutoScroll=1"));
    }

    // A printed picture that cannot be deleted (immutable) stops the spooler as before, but the next
    // starts do not print it again: one job across three starts.
    void aPrintedPictureThatCannotBeDeletedPrintsOnceAcrossStarts() {
        makeFormat();
        const QString order = m_run + QStringLiteral("-u");
        const QString picture = Path.ToPrint + order + QStringLiteral("/p.bmp");
        QVERIFY(AddOrderPicture(Path.ToPrint, order, QStringLiteral("p.bmp"), QColor(200, 100, 0), m_format));
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), picture}) != 0)
            QSKIP("this file system cannot make a file immutable (chattr +i): the case is not tried here");
        const auto mutableAgain = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), picture});
        });

        for (int run = 1; run <= 3; ++run) {
            auto server = start();
            if (run == 1) {
                QTRY_VERIFY_WITH_TIMEOUT(
                    logTexts().contains(QStringLiteral("Ошибка удаления файла отпечатанного заказа: ") +
                                        picture),
                    30000);
            } else {
                const QString passedOver = QStringLiteral("Файл уже отпечатан, но не удаляется: ") + order +
                                           QStringLiteral("/p.bmp - файл пропущен");
                QTRY_COMPARE_WITH_TIMEOUT(logTexts().count(passedOver), run - 1, 30000);
                QVERIFY(!logTexts().contains(QStringLiteral("ОСТАНАВЛИВАЕТСЯ...")) ||
                        logTexts().lastIndexOf(QStringLiteral("ОСТАНАВЛИВАЕТСЯ...")) <
                            logTexts().lastIndexOf(QStringLiteral("*** Старт программы ***")));
            }
            server->signal(SIGTERM);
            QVERIFY(server->finished());
            QCOMPARE(server->process().exitCode(), 0);
        }
        QCOMPARE(JobsNamed(m_run).size(), 1);
        QVERIFY(QFileInfo::exists(picture));
    }

    // The server killed after its page went out and before the picture left its order (the moment is
    // held open by a picture that cannot be moved yet): the next start does not print it again, moves
    // it on and deletes it once its job completed. One job.
    void killedAfterThePageWentOutPrintsThePictureOnce() {
        makeFormat();
        const QString order = m_run + QStringLiteral("-a");
        const QString picture = Path.ToPrint + order + QStringLiteral("/p.bmp");
        QVERIFY(
            AddOrderPicture(Path.ToPrint, order, QStringLiteral("p.bmp"), QColor(10, 100, 200), m_format));
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), picture}) != 0)
            QSKIP("this file system cannot make a file immutable (chattr +i): the case is not tried here");
        auto mutableAgain = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), picture});
        });
        auto server = start();
        QTRY_VERIFY_WITH_TIMEOUT(
            logTexts().contains(QStringLiteral("Ошибка удаления файла отпечатанного заказа: ") + picture),
            30000);
        server->signal(SIGKILL);
        QVERIFY(server->finished());
        mutableAgain.dismiss();
        QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), picture}), 0);

        auto again = start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(picture), 30000);
        // The line follows the picture's move out of the order.
        QTRY_VERIFY_WITH_TIMEOUT(
            logTexts().contains(QStringLiteral("Файл уже отпечатан, удалён из очереди: ") + order +
                                QStringLiteral("/p.bmp")),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(Path.Data + QStringLiteral("Sent"))
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                     .isEmpty(),
                                 30000);
        again->signal(SIGTERM);
        QVERIFY(again->finished());
        QCOMPARE(JobsNamed(m_run).size(), 1);
    }

    // The server killed while a page goes out: the half job, held, is never released; it is cancelled at
    // the next start and the picture printed again, once. Killed a moment later, the job was whole and
    // released, and the picture is not printed again. Either way one job prints.
    void killedWhileAPageGoesOutPrintsThePictureOnce() {
        makeFormat();
        TIniFile(PrintersIniFile(Path.Formats, m_format)).EraseSection(QStringLiteral("Photo_Alpha"));
        WritePrinterActive(Path.Formats, m_format, QStringLiteral("Photo_Beta"),
                           true); // 600 dpi: a long page
        const QString order = m_run + QStringLiteral("-k");
        QVERIFY(AddOrderPicture(Path.ToPrint, order, QStringLiteral("p.bmp"), QColor(0, 80, 160), m_format, 1,
                                QSize(6000, 4000)));
        auto server = start();
        bool killedWhileHeld = false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
            if (!jobs.isEmpty()) {
                server->signal(SIGKILL);
                killedWhileHeld = jobs.first().State == IPP_JSTATE_HELD;
                break;
            }
            QTest::qWait(2);
        }
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitStatus(), QProcess::CrashExit);
        qInfo() << (killedWhileHeld ? "killed while the page went out" : "killed after the page went out");

        auto again = start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + order + QStringLiteral("/p.bmp")), 60000);
        again->signal(SIGTERM);
        QVERIFY(again->finished());
        QList<int> states;
        for (const TCupsJobInfo& job : JobsNamed(m_run)) {
            QString error;
            const auto ended = WaitForJobEnd(job.Id, &error);
            QVERIFY2(ended, qPrintable(error));
            states << ended->State;
        }
        QCOMPARE(states.count(IPP_JSTATE_COMPLETED), 1);
        QCOMPARE(states.size(), killedWhileHeld ? 2 : 1);
        if (killedWhileHeld)
            QCOMPARE(states.first(), int(IPP_JSTATE_CANCELED));
    }

    void headlessTestModeKeepsThePagesAsFiles() {
        writeSettings("[Main]\r\nTestPrint=1\r\n");
        makeFormat();
        QVERIFY(AddOrderPicture(Path.ToPrint, order(QStringLiteral("t")), QStringLiteral("p.bmp"),
                                QColor(10, 120, 10), m_format));
        auto server = start();
        const QString page =
            path(QStringLiteral("TestPrint/") + order(QStringLiteral("t")) + QStringLiteral("/p.bmp.png"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(page) && !QFileInfo::exists(Path.ToPrint + order(QStringLiteral("t"))), 30000);
        const QImage image(page);
        QCOMPARE(image.size(), QSize(1800, 1200)); // the whole 10x15 sheet at 300 dpi, as the format lies
        QCOMPARE(image.pixelColor(900, 600), QColor(10, 120, 10));
        QVERIFY(JobsNamed(m_run).isEmpty());
        server->signal(SIGINT);
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitCode(), 0);
    }

    void headlessWithoutFormatsWaitsForThem() {
        QVERIFY(AddOrderPicture(Path.ToPrint, order(QStringLiteral("w")), QStringLiteral("p.bmp"),
                                QColor(200, 10, 10), m_format));
        auto server = start();
        const QString waiting =
            QStringLiteral("Нет форматов печати: печать начнётся, когда они будут созданы");
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(waiting), 10000);
        QTest::qWait(2500); // a few passes of the worker
        QVERIFY(QFileInfo::exists(Path.ToPrint + order(QStringLiteral("w/p.bmp"))));
        QVERIFY(!logTexts().contains(QStringLiteral("РАБОТАЕТ")));

        makeFormat();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + order(QStringLiteral("w"))), 30000);
        QCOMPARE(JobsNamed(m_run).size(), 1);
        QCOMPARE(logTexts().count(waiting), 1);
        server->signal(SIGHUP);
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitCode(), 0);
    }

    void aSecondServerOfEitherKindExitsWithOne() {
        auto first = start();
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("*** Загрузка настроек ***")), 10000);

        auto headless = start();
        QVERIFY(headless->finished());
        QCOMPARE(headless->process().exitCode(), 1);
        QVERIFY2(headless->standardError().contains(QStringLiteral("уже запущен")),
                 qPrintable(headless->standardError()));
        auto window = start({}, true);
        QVERIFY(window->finished());
        QCOMPARE(window->process().exitCode(), 1);
        QCOMPARE(logTexts().count(QStringLiteral("*** Старт программы ***")), 1);

        first->signal(SIGTERM);
        QVERIFY(first->finished());
        QCOMPARE(first->process().exitCode(), 0);
    }

    // The window asks nothing when a signal ends it, even with a box open (the first start's hint).
    void theWindowEndsInOrderOnSignals_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void theWindowEndsInOrderOnSignals() {
        QFETCH(int, signal);
        auto window = start({}, true);
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("*** Загрузка настроек ***")), 10000);
        QTest::qWait(1000); // the first start's hint is up
        window->signal(signal);
        QVERIFY(window->finished());
        QCOMPARE(window->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(window->process().exitCode(), 0);
        const QStringList texts = logTexts();
        QCOMPARE(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("*** Сохранение настроек ***"),
                                                           QStringLiteral("*** Закрытие программы ***")}));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("QarnServer.ini"))));
    }

    // A menu start (--user-folder) works in ~/.local/share/QarnServer, made when missing, unless the
    // folder it starts in holds a QarnServer.ini; a plain start works where it starts.
    void theFolderAStartWorksIn_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("settingsInStart");
        QTest::addColumn<bool>("inUserFolder");
        const QStringList menu{QStringLiteral("--user-folder")};
        QTest::newRow("menu start") << menu << true << false << true;
        QTest::newRow("menu start where settings are") << menu << true << true << false;
        QTest::newRow("menu start without a window")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("--user-folder")} << false << false
            << true;
        QTest::newRow("plain start") << QStringList{} << true << false << false;
        QTest::newRow("plain start without a window")
            << QStringList{QStringLiteral("--headless")} << false << false << false;
    }
    void theFolderAStartWorksIn() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, window);
        QFETCH(bool, settingsInStart);
        QFETCH(bool, inUserFolder);
        QTemporaryDir start;
        if (settingsInStart) {
            QFile settings(start.filePath(QStringLiteral("QarnServer.ini")));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[Main]\r\nAutoStart=0\r\n");
        }
        const QString userFolder = m_home->path() + QStringLiteral("/.local/share/QarnServer");
        const QString expected = inUserFolder ? userFolder : start.path();

        TServer server(start.path(), m_runtime->path(), m_home->path(), arguments, window);
        QTRY_VERIFY_WITH_TIMEOUT(Texts(ReadLines(expected + QStringLiteral("/QarnServer.log")))
                                     .contains(QStringLiteral("*** Загрузка настроек ***")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(server.pid(), SIGTERM), 10000);
        server.signal(SIGTERM);
        QVERIFY(server.finished());
        QCOMPARE(server.process().exitCode(), 0);

        for (const char* name : {"ToPrint", "Data/Formats", "QarnServer.ini", "QarnServer.log"})
            QVERIFY2(QFileInfo::exists(expected + QLatin1Char('/') + QLatin1String(name)), name);
        if (inUserFolder) {
            // Nothing of the server's lands in the start folder (the home folder of a menu start).
            QCOMPARE(QDir(start.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{});
        } else {
            QVERIFY(!QFileInfo::exists(userFolder));
        }
    }

    // Started from the menu with "start at log-in" set, the window's autostart entry starts the program
    // in the folder it works in, not in the program's folder.
    void aMenuStartsAutostartEntryStartsWhereItWorks() {
        const QString userFolder = m_home->path() + QStringLiteral("/.local/share/QarnServer");
        QVERIFY(QDir().mkpath(userFolder));
        QFile settings(userFolder + QStringLiteral("/QarnServer.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\r\nAutoStart=0\r\nStartUp=1\r\n");
        settings.close();
        QTemporaryDir start;

        TServer server(start.path(), m_runtime->path(), m_home->path(), {QStringLiteral("--user-folder")},
                       true);
        const QString entry = start.path() + QStringLiteral("/.config/autostart/qarnserver.desktop");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(entry), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(server.pid(), SIGTERM), 10000);
        server.signal(SIGTERM);
        QVERIFY(server.finished());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("\nPath=") + userFolder + QStringLiteral("/\n")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nExec=") +
                               QFileInfo(QStringLiteral(QARN_SERVER_BINARY)).canonicalFilePath() +
                               QLatin1Char('\n')),
                 qPrintable(text));
    }

    void helpAndVersionNeedNoDisplay() {
        auto version = start({QStringLiteral("--version")});
        QVERIFY(version->finished());
        QCOMPARE(version->process().exitCode(), 0);
        QVERIFY(
            QString::fromUtf8(version->process().readAllStandardOutput()).contains(QStringLiteral("6.1")));
        auto help = start({QStringLiteral("--help")});
        QVERIFY(help->finished());
        QCOMPARE(help->process().exitCode(), 0);
        const QString text = QString::fromUtf8(help->process().readAllStandardOutput());
        QVERIFY(text.contains(QStringLiteral("--headless")));
        // Qt's own part of the help is in Russian too.
        QVERIFY2(text.contains(QStringLiteral("Использование:")) &&
                     text.contains(QStringLiteral("Вывод справки по параметрам командной строки.")),
                 qPrintable(text));
    }

    // Without a display the window is not tried: said in Russian with the way to run without one, exit
    // code 1; an option the program does not know is said with the usage, exit code 2.
    void noDisplayAndUnknownOptionsAreToldNotCrashed() {
        auto window = start({});
        QVERIFY(window->finished());
        QCOMPARE(window->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(window->process().exitCode(), 1);
        QVERIFY2(window->standardError().contains(QStringLiteral("Нет дисплея")) &&
                     window->standardError().contains(QStringLiteral("--headless")),
                 qPrintable(window->standardError()));
        auto unknown = start({QStringLiteral("--bogus")});
        QVERIFY(unknown->finished());
        QCOMPARE(unknown->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(unknown->process().exitCode(), 2);
        QVERIFY2(unknown->standardError().contains(QStringLiteral("bogus")) &&
                     unknown->standardError().contains(QStringLiteral("--headless")),
                 qPrintable(unknown->standardError()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");
};

QTEST_GUILESS_MAIN(TestServerProcess)
#include "test_serverprocess.moc"
