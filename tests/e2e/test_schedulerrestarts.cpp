// The scheduler restarting under the engine, on a private scheduler of this test's own whose two
// printers keep a tally of what they printed (tests/data/backend/tally; one fast, one slow): killed
// while jobs wait, restarted cleanly again and again, keeping no job history, and a job held there by
// someone. Every picture prints, none is taken as printed without the scheduler's word, the spooler
// keeps running.
#include "LogLines.h"
#include "OrderFiles.h"
#include "PrivateScheduler.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/system/Path.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>

namespace {
const QString kBackends = QStringLiteral(QARN_SOURCE_DIR "/tests/data/backend");
const QString kFast = QStringLiteral("Lab_Fast");
const QString kSlow = QStringLiteral("Lab_Slow");
constexpr int kSlowSeconds = 3;
} // namespace

class TestSchedulerRestarts : public QObject {
    Q_OBJECT

private:
    QString order() const { return m_run + QStringLiteral("-o"); }
    QString start(const QStringList& env = {}) {
        return StartPrivateScheduler(m_cupsDir, m_ppdDir,
                                     QStringList{QStringLiteral("QARN_CUPS_BACKENDS=") + kBackends} + env);
    }
    // Stopped cleanly (TERM) or killed (KILL: its printers' backends print on), and started again with
    // the jobs it wrote down.
    void restart(bool kill) {
        if (kill) {
            const int pid = PrivateSchedulerPid(m_cupsDir);
            QVERIFY(pid > 0);
            QCOMPARE(::kill(pid, SIGKILL), 0);
        } else {
            QVERIFY(StopPrivateScheduler(m_cupsDir));
        }
        QCOMPARE(start({QStringLiteral("QARN_CUPS_KEEP_JOBS=1")}), QString());
    }
    void bind(const QStringList& printers) {
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        for (const QString& printer : printers)
            WritePrinterActive(Path.Formats, m_format, printer, true);
    }
    void drop(int count) {
        for (int i = 1; i <= count; ++i)
            QVERIFY(AddOrderPicture(Path.ToPrint, order(), QStringLiteral("%1.bmp").arg(i),
                                    QColor(20 * i, 90, 160), m_format));
    }
    // Picture number -> how often the printers printed it (by their tally).
    QMap<int, int> printed() const {
        QFile tally(m_tally);
        QMap<int, int> counts;
        if (!tally.open(QIODevice::ReadOnly))
            return counts;
        const QString prefix = order() + QLatin1Char('/');
        for (const QByteArray& line : tally.readAll().split('\n'))
            if (const QString title = QString::fromUtf8(line); title.startsWith(prefix))
                ++counts[title.mid(prefix.size()).section(QLatin1Char('.'), 0, 0).toInt()];
        return counts;
    }
    QList<TJournalEntry> rows() const {
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        return journal.Entries();
    }
    int rowsIn(const QStringList& states) const {
        const QList<TJournalEntry> entries = rows();
        return int(std::count_if(entries.begin(), entries.end(),
                                 [&](const TJournalEntry& entry) { return states.contains(entry.State); }));
    }
    // Nothing left to print or to follow.
    bool done() const {
        return QDir(Path.ToPrint + order()).entryList({QStringLiteral("*.bmp")}).isEmpty() &&
               QDir(Path.Data + QStringLiteral("Sent"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .isEmpty() &&
               rowsIn({QStringLiteral("sent"), QStringLiteral("sending")}) == 0;
    }
    // Each picture's completed rows, which the printers must have printed at least as often: nothing
    // counts as printed without the scheduler's word.
    void checkNoneSilentlyCompleted(int pictures) {
        QMap<int, int> completed;
        for (const TJournalEntry& entry : rows())
            if (entry.State == QStringLiteral("completed"))
                ++completed[entry.Picture.Picture.section(QLatin1Char('.'), 0, 0).toInt()];
        const QMap<int, int> counts = printed();
        for (int i = 1; i <= pictures; ++i) {
            QVERIFY2(counts.value(i) >= 1, qPrintable(QStringLiteral("picture %1 never printed").arg(i)));
            QVERIFY2(completed.value(i) <= counts.value(i),
                     qPrintable(QStringLiteral("picture %1 completed unprinted").arg(i)));
        }
        // Every row put back to print again was told.
        QCOMPARE(CountStarting(m_log, QStringLiteral("Файл будет напечатан снова (копий 1): ")),
                 rowsIn({QStringLiteral("aborted")}));
    }
    QString log() const { return m_log.join(QLatin1Char('\n')); }
    // An engine on this test's journal and scheduler, its worker running, not started.
    void newEngine() {
        m_engine = std::make_unique<TPrintEngine>(CreateCupsPrintSystem());
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->StartWorker(2);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(OpenToTheScheduler(m_dir.path()));
        m_cupsDir = m_dir.path() + QStringLiteral("/cups");
        m_ppdDir = m_dir.path() + QStringLiteral("/ppd");
        m_tally = m_dir.path() + QStringLiteral("/tally");
        QVERIFY(QDir().mkpath(m_ppdDir));
        // The printers' backends run as lp and write the tally.
        QFile tally(m_tally);
        QVERIFY(tally.open(QIODevice::WriteOnly));
        QVERIFY(tally.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                     QFileDevice::ReadOther | QFileDevice::WriteOther));
        for (const auto& [queue, seconds] : {std::pair{kFast, 0}, std::pair{kSlow, kSlowSeconds}}) {
            QVERIFY(QFile::copy(kTestPpds + QStringLiteral("/Photo_Alpha.ppd"),
                                m_ppdDir + QLatin1Char('/') + queue + QStringLiteral(".ppd")));
            QFile device(m_ppdDir + QLatin1Char('/') + queue + QStringLiteral(".device"));
            QVERIFY(device.open(QIODevice::WriteOnly));
            device.write(QStringLiteral("tally:%1?%2").arg(m_tally).arg(seconds).toUtf8());
        }
        QCOMPARE(start(), QString());
        qputenv("CUPS_SERVER", (m_cupsDir + QStringLiteral("/cups.sock")).toUtf8());
    }
    void cleanupTestCase() { StopPrivateScheduler(m_cupsDir); }
    void init() {
        m_work = std::make_unique<QTemporaryDir>();
        Path.Build(m_work->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_log.clear();
        newEngine();
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << QStringLiteral("log:\n") + log();
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine.reset();
        m_work.reset();
        RunCupsCommand(QStringLiteral("cancel"), {QStringLiteral("-a")});
    }

    // Killed 3 s after it took the first jobs, and 8 s after it took jobs again: the slow printer's
    // waiting jobs vanish below jobs that survive. Each picture prints at least once, none is taken as
    // printed without a word of it, each one put back is told.
    void aKilledSchedulerLosesNoPicture() {
        bind({kFast, kSlow});
        m_engine->Start();
        drop(8);
        QTRY_VERIFY_WITH_TIMEOUT(rowsIn({QStringLiteral("sent"), QStringLiteral("completed")}) >= 4, 30000);
        QTest::qWait(3000);
        restart(true);
        const int before = rows().size();
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() > before, 30000);
        QTest::qWait(8000);
        restart(true);
        QTRY_VERIFY_WITH_TIMEOUT(done(), 60000);
        checkNoneSilentlyCompleted(8);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
    }

    // Stopped and started again cleanly five times while pictures print: the spooler waits each time,
    // never stops, each picture prints, and none is sent twice. A scheduler stopping starts again the
    // jobs it was printing (a fast printer may have printed the page by then): such a picture may come
    // out twice, and the log says so.
    void cleanRestartsUnderLoadPrintEachOnce() {
        bind({kFast, kSlow});
        m_engine->Start();
        drop(6);
        QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), 30000);
        for (int round = 0; round < 5; ++round) {
            restart(false);
            QTest::qWait(1000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(done(), 60000);
        const QMap<int, int> counts = printed();
        for (int i = 1; i <= 6; ++i) {
            const QString picture = order() + QStringLiteral("/%1.bmp").arg(i);
            QVERIFY2(counts.value(i) == 1 ||
                         (counts.value(i) == 2 &&
                          log().contains(QStringLiteral("может быть напечатан повторно: ") + picture)),
                     qPrintable(QStringLiteral("%1 printed %2 times").arg(picture).arg(counts.value(i))));
        }
        QCOMPARE(rowsIn({QStringLiteral("completed")}), 6);
        QCOMPARE(rows().size(), 6 + rowsIn({QStringLiteral("cancelled"), QStringLiteral("aborted")}));
        QCOMPARE(CountStarting(m_log, QStringLiteral("Ошибка отправки в печать")), 0);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
    }

    // Someone holds one of our jobs waiting on the slow printer: told once while it stays held; let go,
    // it prints once.
    void aJobHeldBySomeoneIsToldOnce() {
        bind({kSlow});
        m_engine->Start();
        drop(2);
        QTRY_COMPARE_WITH_TIMEOUT(rowsIn({QStringLiteral("sent")}), 2, 30000);
        int job = 0;
        for (const TJournalEntry& entry : rows())
            if (entry.Picture.Picture == QStringLiteral("2.bmp"))
                job = entry.CupsJobId;
        QVERIFY(job > 0);
        QCOMPARE(RunCupsCommand(QStringLiteral("lp"), {QStringLiteral("-i"), QString::number(job),
                                                       QStringLiteral("-H"), QStringLiteral("hold")}),
                 QString());
        const QString held =
            QStringLiteral("Задание %1 удержано в CUPS: ").arg(job) + order() + QStringLiteral("/2.bmp");
        QTRY_COMPARE_WITH_TIMEOUT(int(m_log.count(held)), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(printed().value(1), 1, 20000);
        QTest::qWait(3000); // the follow-up looks again meanwhile
        QCOMPARE(m_log.count(held), 1);
        QCOMPARE(printed().value(2), 0);
        QCOMPARE(RunCupsCommand(QStringLiteral("lp"), {QStringLiteral("-i"), QString::number(job),
                                                       QStringLiteral("-H"), QStringLiteral("resume")}),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(done(), 30000);
        QCOMPARE(printed(), (QMap<int, int>{{1, 1}, {2, 1}}));
        QCOMPARE(m_log.count(held), 1);
    }

    // Killed seconds after a job completed, before it wrote that down (it writes its jobs' states up to
    // 30 s late): started again, the scheduler takes the job up as one still to print (a job it had
    // written down before, here at a clean restart while the job waited). The engine finds it after the
    // restart, cancels it while it can and otherwise tells that the picture may come out twice; it never
    // sends the picture again.
    void aCompletedJobTakenUpAgainIsCancelledOrTold() {
        bind({kSlow});
        m_engine->Start();
        drop(1);
        QTRY_COMPARE_WITH_TIMEOUT(rowsIn({QStringLiteral("sent")}), 1, 30000);
        restart(false);
        QTRY_COMPARE_WITH_TIMEOUT(rowsIn({QStringLiteral("completed")}), 1, 30000);
        QCOMPARE(printed().value(1), 1);
        restart(true);
        const QString picture = order() + QStringLiteral("/1.bmp");
        QTRY_COMPARE_WITH_TIMEOUT(
            CountStarting(
                m_log,
                QStringLiteral("Система печати перезапускалась и снова взялась за напечатанное задание")),
            1, 20000);
        QTest::qWait((kSlowSeconds + 1) * 1000); // a job not cancelled in time prints meanwhile
        const int times = printed().value(1);
        QVERIFY2(times == 1 || (times == 2 &&
                                log().contains(QStringLiteral("может быть напечатан повторно: ") + picture)),
                 qPrintable(QStringLiteral("printed %1 times").arg(times)));
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rowsIn({QStringLiteral("completed")}), 1);
        QVERIFY(m_engine->SpoolActive);
    }

    // The engine ends while its jobs wait and print on the slow printer, and the next one starts: it goes
    // on with the events the one before read, so a scheduler restarted in between (which prints again
    // what it was printing) is known, and each job it inherited still there is told as one that may come
    // out twice. Nothing is told when the scheduler ran on. Each picture prints, none is sent again.
    void theNextEngineKnowsTheSchedulerRestartedMeanwhile_data() {
        QTest::addColumn<bool>("restarted");
        QTest::newRow("restarted while no engine ran") << true;
        QTest::newRow("ran on") << false;
    }
    void theNextEngineKnowsTheSchedulerRestartedMeanwhile() {
        QFETCH(bool, restarted);
        bind({kSlow});
        m_engine->Start();
        drop(2);
        QTRY_COMPARE_WITH_TIMEOUT(rowsIn({QStringLiteral("sent")}), 2, 30000);
        QTest::qWait(3000); // the follow-up reads the events
        m_engine->Stop();
        m_engine.reset();
        if (restarted)
            restart(false);
        newEngine();
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(done(), 60000);
        // The second job waited behind the first (3 s each) while the scheduler restarted; the first may
        // have ended before.
        const QStringList told = m_log.filter(QStringLiteral("Система печати перезапускалась (задание"));
        QCOMPARE(told.filter(order() + QStringLiteral("/2.bmp")).size(), restarted ? 1 : 0);
        QVERIFY2(told.size() <= (restarted ? 2 : 0), qPrintable(log()));
        const QMap<int, int> counts = printed();
        for (int i = 1; i <= 2; ++i)
            QVERIFY2(counts.value(i) == 1 || (restarted && counts.value(i) == 2),
                     qPrintable(QStringLiteral("%1.bmp printed %2 times").arg(i).arg(counts.value(i))));
        QCOMPARE(rowsIn({QStringLiteral("completed")}), 2);
        QCOMPARE(rows().size(), 2);
    }

    // A scheduler that keeps no job history: a completed job is gone at once, and its completion event
    // is the only word of it. Each picture prints exactly once.
    void withoutJobHistoryEachPicturePrintsOnce() {
        const auto restored = qScopeGuard([this] {
            StopPrivateScheduler(m_cupsDir);
            QCOMPARE(start(), QString());
        });
        QVERIFY(StopPrivateScheduler(m_cupsDir));
        QCOMPARE(start({QStringLiteral("QARN_CUPS_HISTORY=No")}), QString());
        bind({kFast});
        m_engine->Start();
        drop(20);
        QTRY_VERIFY_WITH_TIMEOUT(done(), 60000);
        QTest::qWait(3000); // the follow-up looks again: nothing comes back
        QMap<int, int> once;
        for (int i = 1; i <= 20; ++i)
            once.insert(i, 1);
        QCOMPARE(printed(), once);
        QCOMPARE(rowsIn({QStringLiteral("completed")}), 20);
        QCOMPARE(rows().size(), 20);
        QVERIFY(m_engine->SpoolActive);
    }

private:
    QTemporaryDir m_dir;
    QString m_cupsDir;
    QString m_ppdDir;
    QString m_tally;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<TPrintEngine> m_engine;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");
    QStringList m_log;
};

QTEST_GUILESS_MAIN(TestSchedulerRestarts)
#include "test_schedulerrestarts.moc"
