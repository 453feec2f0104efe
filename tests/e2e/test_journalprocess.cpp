// The real headless server and its journal, printing through the private scheduler of the "cups"
// fixture: the journal deleted while it runs stops the sending with the reason, and the next start
// does not print without it until `qarnserver --new-journal`; a journal held 20 s by another connection
// is waited for and everything prints once; a journal missing while a picture waits in Data/Sent/ is
// started anew from the command line, the old files kept aside and the picture moved to Errors/.
#include "CupsJobs.h"
#include "OrderFiles.h"
#include "ServerProcess.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>

class TestJournalProcess : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");

    QString journal() const { return Path.Data + QStringLiteral("History.db"); }
    QString order(const QString& name) const { return m_run + QLatin1Char('-') + name; }
    QStringList logTexts() const {
        return Texts(ReadLines(m_dir->filePath(QStringLiteral("QarnServer.log"))));
    }
    int logged(const QString& part) const {
        int n = 0;
        for (const QString& line : logTexts())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    std::unique_ptr<TServer> start(const QStringList& arguments = {QStringLiteral("--headless")}) {
        return std::make_unique<TServer>(m_dir->path(), m_runtime->path(), m_home->path(), arguments);
    }
    bool addPicture(const QString& name) {
        return AddOrderPicture(Path.ToPrint, order(name), QStringLiteral("p.bmp"), QColor(30, 60, 200),
                               m_format);
    }
    bool inQueue(const QString& name) const {
        return QFileInfo::exists(Path.ToPrint + order(name) + QStringLiteral("/p.bmp"));
    }
    // Ends the server with SIGTERM, in order.
    static void end(TServer& server) {
        server.signal(SIGTERM);
        QVERIFY(server.finished());
        QCOMPARE(server.process().exitCode(), 0);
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
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, m_format, QStringLiteral("Photo_Alpha"), true);
        QFile settings(m_dir->filePath(QStringLiteral("QarnServer.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\r\nAutoStart=0\r\n");
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }
    void cleanup() {
        m_dir.reset();
        m_runtime.reset();
        m_home.reset();
    }

    // Deleted while the server runs: the next picture is not sent, the stop says why; a restart does
    // not make a new journal by itself nor print; `--new-journal` does, and the picture prints once.
    void aJournalDeletedWhileRunningStopsUntilANewOne() {
        {
            auto server = start();
            QVERIFY(addPicture(QStringLiteral("a")));
            QTRY_VERIFY_WITH_TIMEOUT(!inQueue(QStringLiteral("a")), 30000);
            QCOMPARE(JobsNamed(m_run).size(), 1);
            QVERIFY(QFile::remove(journal()));
            QVERIFY(addPicture(QStringLiteral("b")));
            QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("удалён или заменён во время работы")) > 0, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("ОСТАНОВЛЕН")), 30000);
            end(*server);
        }
        QVERIFY(inQueue(QStringLiteral("b")));
        QCOMPARE(JobsNamed(m_run).size(), 1);

        {
            auto again = start();
            QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("пропал")) > 0, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(logTexts().count(QStringLiteral("ОСТАНОВЛЕН")) == 2, 30000);
            end(*again);
        }
        QVERIFY(!QFileInfo::exists(journal()));
        QVERIFY(inQueue(QStringLiteral("b")));
        QCOMPARE(JobsNamed(m_run).size(), 1);

        auto command = start({QStringLiteral("--new-journal")});
        QVERIFY(command->finished());
        QCOMPARE(command->process().exitCode(), 0);
        QVERIFY2(command->standardError().contains(QStringLiteral("Начат новый журнал печати")),
                 qPrintable(command->standardError()));
        QVERIFY(QFileInfo::exists(journal()));

        auto printing = start();
        QTRY_VERIFY_WITH_TIMEOUT(!inQueue(QStringLiteral("b")), 30000);
        QCOMPARE(JobsNamed(m_run).size(), 2);
        end(*printing);
    }

    // Another connection holds the journal 20 s (BEGIN EXCLUSIVE, as the sqlite3 shell does): the
    // server keeps running, sends nothing meanwhile, tells the wait and its end once each, and prints
    // the waiting picture once after.
    void aJournalLockedTwentySecondsIsWaitedFor() {
        auto server = start();
        QVERIFY(addPicture(QStringLiteral("a")));
        QTRY_VERIFY_WITH_TIMEOUT(!inQueue(QStringLiteral("a")), 30000);
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(journal().toUtf8().constData(), &other), SQLITE_OK);
        const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QElapsedTimer held;
        held.start();
        QVERIFY(addPicture(QStringLiteral("b")));
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Журнал печати занят другой программой")) == 1, 30000);
        QTest::qWait(int(std::max<qint64>(0, 20000 - held.elapsed())));
        QCOMPARE(JobsNamed(m_run).size(), 1);
        QVERIFY(inQueue(QStringLiteral("b")));
        QVERIFY(!logTexts().contains(QStringLiteral("ОСТАНОВЛЕН")));
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

        QTRY_VERIFY_WITH_TIMEOUT(!inQueue(QStringLiteral("b")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Журнал печати снова доступен")) == 1, 30000);
        QCOMPARE(logged(QStringLiteral("Журнал печати занят другой программой")), 1);
        QCOMPARE(JobsNamed(m_run).size(), 2);
        end(*server);
    }

    // A picture waits in Data/Sent/ and the journal is missing: no journal is made and nothing prints;
    // `--new-journal` keeps the old log files aside, and the next start moves the picture to Errors/
    // with its note and prints the queue.
    void aMissingJournalWithPicturesWaitingIsStartedAnewFromTheCommandLine() {
        QVERIFY(AddOrderPicture(Path.Data + QStringLiteral("Sent/"), QStringLiteral("9"),
                                QStringLiteral("p.bmp"), Qt::green, m_format));
        QFile wal(journal() + QStringLiteral("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.close();
        QVERIFY(addPicture(QStringLiteral("a")));
        {
            auto server = start();
            QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("а в Data/Sent ждут отправленные снимки")) > 0,
                                     30000);
            QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("ОСТАНОВЛЕН")), 30000);
            end(*server);
        }
        QVERIFY(!QFileInfo::exists(journal()));
        QVERIFY(inQueue(QStringLiteral("a")));
        QVERIFY(JobsNamed(m_run).isEmpty());

        auto command = start({QStringLiteral("--new-journal")});
        QVERIFY(command->finished());
        QCOMPARE(command->process().exitCode(), 0);
        const QStringList kept =
            QDir(Path.Data).entryList({QStringLiteral("History.db.broken-*-wal")}, QDir::Files);
        QCOMPARE(kept.size(), 1);

        auto server = start();
        QTRY_VERIFY_WITH_TIMEOUT(!inQueue(QStringLiteral("a")), 30000);
        const QString errors = m_dir->filePath(QStringLiteral("Errors/без записи в журнале - 9/"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(errors + QStringLiteral("p.bmp")), 30000);
        QVERIFY(QFileInfo::exists(errors + QStringLiteral("p.bmp.ini")));
        QFile note(errors + QStringLiteral("p.bmp.reason.txt"));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(note.readAll()).trimmed(),
                 QStringLiteral("неизвестно, напечатан ли снимок"));
        QCOMPARE(JobsNamed(m_run).size(), 1);

        // Never under a running server: refused, the journal it writes left where it is.
        auto refused = start({QStringLiteral("--new-journal")});
        QVERIFY(refused->finished());
        QCOMPARE(refused->process().exitCode(), 1);
        QVERIFY(QString::fromUtf8(refused->process().readAllStandardError())
                    .contains(QStringLiteral("сервер работает")));
        QVERIFY(QFileInfo::exists(journal()));
        QCOMPARE(QDir(Path.Data).entryList({QStringLiteral("History.db.broken-*")}, QDir::Files).size(), 1);
        end(*server);
    }
};

QTEST_GUILESS_MAIN(TestJournalProcess)
#include "test_journalprocess.moc"
