// The headless server as a real process against its own folders and stray signals: Data/Sent made a
// link to a folder of someone else's holds printing with a line that says what to do, touches nothing
// there, and printing goes on by itself once the link is gone; a line break in a picture's name stays
// inside one line of the log file; SIGUSR1, SIGUSR2 and SIGALRM are told, not fatal, and SIGTERM still
// ends the server in order (the window's case as well).
#include "CupsJobs.h"
#include "OrderFiles.h"
#include "ServerProcess.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every file under the folder with its content, by its path below it (links listed by their target).
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QFile file(info.filePath());
        files.insert(QDir(folder).relativeFilePath(info.filePath()),
                     info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                     : QByteArray("<folder>"));
    }
    return files;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

class TestServerFolders : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir, m_runtime, m_home, m_outside;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QStringList logTexts() const { return Texts(ReadLines(path(QStringLiteral("QarnServer.log")))); }
    std::unique_ptr<TServer> start(bool window = false) {
        return std::make_unique<TServer>(m_dir->path(), m_runtime->path(), m_home->path(),
                                         window ? QStringList{} : QStringList{QStringLiteral("--headless")},
                                         window);
    }

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        m_dir = std::make_unique<QTemporaryDir>();
        m_runtime = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        m_outside = std::make_unique<QTemporaryDir>();
        QVERIFY(::chmod(QFile::encodeName(m_runtime->path()).constData(), 0700) == 0);
        Path.Build(m_dir->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, m_format, QStringLiteral("Photo_Alpha"), true);
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }
    void cleanup() {
        m_dir.reset();
        m_runtime.reset();
        m_home.reset();
        m_outside.reset();
    }

    // Data/Sent a link to a folder that looks like one of the server's (a sent picture's folder, a
    // file): the start deletes nothing there, printing waits with one line, and resumes by itself once
    // the link is gone. The picture then printed has a line break in its name: its log line is one line.
    void aLinkInPlaceOfDataSentHoldsPrintingUntilItGoes() {
        const QString outside = m_outside->path();
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/5")));
        QVERIFY(WriteFile(outside + QStringLiteral("/5/1.bmp"), "someone else's picture"));
        QVERIFY(WriteFile(outside + QStringLiteral("/keep.txt"), "someone else's file"));
        const QMap<QString, QByteArray> before = Snapshot(outside);
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(),
                           QFile::encodeName(Path.Data + QStringLiteral("Sent")).constData()),
                 0);
        const QString order = m_run + QStringLiteral("-f");
        const QString name = QStringLiteral("a\nb.bmp");
        QVERIFY(AddOrderPicture(Path.ToPrint, order, name, QColor(200, 30, 30), m_format));

        auto server = start();
        const QString waits =
            QStringLiteral("Папка Data/Sent — символическая ссылка, а не папка: уберите ссылку, печать ждёт");
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(waits), 20000);
        QTest::qWait(2500); // passes go by while it waits
        QCOMPARE(logTexts().count(waits), 1);
        QVERIFY(JobsNamed(m_run).isEmpty());
        QVERIFY(QFileInfo::exists(Path.ToPrint + order + QLatin1Char('/') + name));
        QCOMPARE(Snapshot(outside), before);

        QVERIFY(QFile::remove(Path.Data + QStringLiteral("Sent")));
        QTRY_VERIFY_WITH_TIMEOUT(!JobsNamed(m_run).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + order + QLatin1Char('/') + name), 30000);
        QVERIFY(logTexts().contains(QStringLiteral("Папки сервера снова в порядке")));
        server->signal(SIGTERM);
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitCode(), 0);
        QCOMPARE(Snapshot(outside), before);

        // The name's line break is written as \x0a: no line of the file starts with what follows it.
        const QStringList texts = logTexts();
        const QString sent = QStringLiteral("Отправлено: ") + order + QStringLiteral("/a\\x0ab.bmp > ");
        QCOMPARE(std::count_if(texts.begin(), texts.end(),
                               [&](const QString& line) { return line.startsWith(sent); }),
                 1);
        for (const QString& line : ReadLines(path(QStringLiteral("QarnServer.log"))))
            QVERIFY2(!line.startsWith(QStringLiteral("b.bmp")), qPrintable(line));
    }

    // Data itself a link to a folder holding the server's data (formats and all): the journal and the
    // order marks are not opened through it, nothing is written there, printing waits with one line;
    // once Data is a folder again the journal is opened and the picture prints.
    void aLinkInPlaceOfDataOpensNothingThroughIt() {
        const QString data = Path.Self + QStringLiteral("Data");
        const QString moved = m_outside->path() + QStringLiteral("/Data");
        QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(moved).constData()), 0);
        QCOMPARE(::symlink(QFile::encodeName(moved).constData(), QFile::encodeName(data).constData()), 0);
        const QMap<QString, QByteArray> before = Snapshot(m_outside->path());
        const QString order = m_run + QStringLiteral("-d");
        QVERIFY(AddOrderPicture(Path.ToPrint, order, QStringLiteral("1.bmp"), QColor(30, 200, 30), m_format));

        auto server = start();
        const QString waits =
            QStringLiteral("Папка Data — символическая ссылка, а не папка: уберите ссылку, печать ждёт");
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(waits), 20000);
        QTest::qWait(2500); // passes go by while it waits
        QCOMPARE(logTexts().count(waits), 1);
        QVERIFY(JobsNamed(m_run).isEmpty());
        QCOMPARE(Snapshot(m_outside->path()), before);

        QVERIFY(QFile::remove(data));
        QCOMPARE(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(data).constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!JobsNamed(m_run).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + order + QStringLiteral("/1.bmp")), 30000);
        QVERIFY(QFileInfo::exists(TPrintJournal::FileIn(Path.Data)));
        server->signal(SIGTERM);
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitCode(), 0);
        QVERIFY(!logTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Журнал печати не открыт")));
    }

    // Signals that end a process by default end neither kind of server: each is told, and SIGTERM
    // still ends it in order.
    void straySignalsAreToldAndTheServerGoesOn_data() {
        QTest::addColumn<bool>("window");
        QTest::newRow("headless") << false;
        QTest::newRow("window") << true;
    }
    void straySignalsAreToldAndTheServerGoesOn() {
        QFETCH(bool, window);
        auto server = start(window);
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("*** Загрузка настроек ***")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(server->pid(), SIGTERM), 10000);
        const QList<QPair<int, QString>> strays{{SIGUSR1, QStringLiteral("SIGUSR1")},
                                                {SIGUSR2, QStringLiteral("SIGUSR2")},
                                                {SIGALRM, QStringLiteral("SIGALRM")}};
        for (const auto& [number, name] : strays) {
            server->signal(number);
            const QString told =
                QStringLiteral("Получен сигнал %1: он не останавливает сервер, работа продолжается")
                    .arg(name);
            QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(told), 10000);
            QCOMPARE(server->process().state(), QProcess::Running);
        }
        server->signal(SIGTERM);
        QVERIFY(server->finished());
        QCOMPARE(server->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server->process().exitCode(), 0);
        QCOMPARE(logTexts().constLast(), QStringLiteral("*** Закрытие программы ***"));
    }
};

QTEST_GUILESS_MAIN(TestServerFolders)
#include "test_serverfolders.moc"
