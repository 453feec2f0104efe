// A scheduler that takes requests and answers none (frozen with SIGSTOP, as a hung cupsd or a network
// link that carries nothing any more), under a private scheduler of this test's own: every kind of
// request of the print system gives up in time with TPrintSystemTimeout, and the engine, frozen out
// just as a picture is about to print, waits without stopping and prints the picture once when the
// scheduler answers again. The timeout is shortened for the test.
#include "CupsJobs.h"
#include "LogLines.h"
#include "OrderFiles.h"
#include "PrivateScheduler.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <random>
#include <vector>

namespace {
const QString kQueue = QStringLiteral("Photo_Alpha");
constexpr int kTimeoutMs = 1500;

// The whole page as rows of noise, which no compression of the raster shrinks: far more than the
// socket holds while nobody reads it.
void WriteNoise(IPageSink& page) {
    std::mt19937 random(7);
    const qsizetype stride = qsizetype(page.Width()) * 3;
    std::vector<unsigned char> rows(size_t(stride) * 32);
    for (int y = 0; y < page.Height(); y += 32) {
        std::generate(rows.begin(), rows.end(), [&] { return static_cast<unsigned char>(random()); });
        page.WriteRows(rows.data(), stride, std::min(32, page.Height() - y));
    }
}

// Whether the process is stopped, waiting for it a while: from then on it answers nothing.
bool Stopped(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QDeadlineTimer deadline(10000);
    do {
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (comm) state ...": the state follows the closing parenthesis.
        const QByteArray line = stat.readAll();
        stat.close();
        if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
            return true;
        QThread::msleep(10);
    } while (!deadline.hasExpired());
    return false;
}
} // namespace

class TestFrozenScheduler : public QObject {
    Q_OBJECT

private:
    void freeze() {
        QCOMPARE(::kill(m_pid, SIGSTOP), 0);
        m_frozen = true;
        QVERIFY2(Stopped(m_pid), "the scheduler did not stop");
    }
    void thaw() {
        if (m_frozen)
            ::kill(m_pid, SIGCONT);
        m_frozen = false;
    }
    int logged(const QString& line) const { return int(m_log.count(line)); }
    QString log() const { return m_log.join(QLatin1Char('\n')); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The scheduler's helpers run as lp and must reach its folders.
        QVERIFY(OpenToTheScheduler(m_dir.path()));
        m_cupsDir = m_dir.path() + QStringLiteral("/cups");
        QCOMPARE(StartPrivateScheduler(m_cupsDir), QString());
        m_pid = PrivateSchedulerPid(m_cupsDir);
        QVERIFY(m_pid > 0);
        qputenv("CUPS_SERVER", (m_cupsDir + QStringLiteral("/cups.sock")).toUtf8());
        // Read at the first request.
        qputenv("QARN_CUPS_TIMEOUT_MS", QByteArray::number(kTimeoutMs));
        QCOMPARE(CupsTimeoutMs(), kTimeoutMs);
    }
    void cleanupTestCase() {
        thaw();
        StopPrivateScheduler(m_cupsDir);
    }
    void cleanup() {
        if (QTest::currentTestFailed() && !m_log.isEmpty())
            qWarning().noquote() << QStringLiteral("log:\n") + log();
        thaw();
    }

    void everyKindOfRequestGivesUpInTime_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("request"); // how the timeout names what was asked
        QTest::newRow("printers' states")
            << QStringLiteral("Snapshot") << QStringLiteral("CUPS-Get-Printers");
        QTest::newRow("printer list")
            << QStringLiteral("PrinterNames") << QStringLiteral("CUPS-Get-Printers");
        QTest::newRow("default printer")
            << QStringLiteral("DefaultPrinterName") << QStringLiteral("CUPS-Get-Printers");
        QTest::newRow("printer opened") << QStringLiteral("OpenPrinter")
                                        << QStringLiteral("Get-Printer-Attributes принтера «Photo_Alpha»");
        QTest::newRow("job record") << QStringLiteral("Job") << QStringLiteral("Get-Job-Attributes задания");
        QTest::newRow("active jobs") << QStringLiteral("ActiveJobs") << QStringLiteral("Get-Jobs");
        QTest::newRow("job events subscribed")
            << QStringLiteral("SubscribeToJobs") << QStringLiteral("Create-Printer-Subscriptions");
        QTest::newRow("job events read")
            << QStringLiteral("JobEvents") << QStringLiteral("Get-Notifications");
        QTest::newRow("job events renewed")
            << QStringLiteral("RenewJobSubscription") << QStringLiteral("Renew-Subscription");
        QTest::newRow("job cancelled") << QStringLiteral("CancelJob") << QStringLiteral("Cancel-Job задания");
        QTest::newRow("printer paused")
            << QStringLiteral("PausePrinter") << QStringLiteral("Pause-Printer для принтера «Single_Delta»");
        QTest::newRow("printer resumed") << QStringLiteral("ResumePrinter")
                                         << QStringLiteral("Resume-Printer для принтера «Single_Delta»");
        QTest::newRow("operator's cancel")
            << QStringLiteral("CancelPrinterJob") << QStringLiteral("Cancel-Job задания");
        QTest::newRow("job opened") << QStringLiteral("StartJob")
                                    << QStringLiteral("Get-Printer-Attributes принтера «Photo_Alpha»");
        QTest::newRow("page data stalled")
            << QStringLiteral("WriteRows") << QStringLiteral("(данные страницы)");
        QTest::newRow("page's end unanswered")
            << QStringLiteral("Finish") << QStringLiteral("(конец документа)");
    }
    // Each call is answered while the scheduler runs; frozen, it gives up with the timeout, which names
    // the request and the time.
    void everyKindOfRequestGivesUpInTime() {
        QFETCH(QString, call);
        QFETCH(QString, request);
        const std::shared_ptr<IPrintSystem> system = CreateCupsPrintSystem();
        const std::unique_ptr<IPrinterDriver> printer = system->OpenPrinter(kQueue);
        QVERIFY(printer);
        const TJobTicket ticket = TPrinter::TicketFor(*printer, TPrinter::DefaultSettingsBlockFor(*printer));
        std::unique_ptr<IPrintJob> job; // open before the freeze, for the calls on a job
        const bool onJob = call == u"WriteRows" || call == u"Finish";
        if (onJob)
            job = printer->StartJob(ticket);
        constexpr int noSuchJob = 999999;
        const int subscription = system->SubscribeToJobs(60).value_or(0);
        QVERIFY(subscription > 0);
        const QHash<QString, std::function<void()>> calls{
            {QStringLiteral("Snapshot"), [&] { QVERIFY(system->Snapshot().Reachable); }},
            {QStringLiteral("PrinterNames"), [&] { QVERIFY(system->PrinterNames().contains(kQueue)); }},
            {QStringLiteral("DefaultPrinterName"), [&] { QVERIFY(!system->DefaultPrinterName().isEmpty()); }},
            {QStringLiteral("OpenPrinter"), [&] { QVERIFY(system->OpenPrinter(kQueue)); }},
            {QStringLiteral("Job"), [&] { QCOMPARE(system->Job(noSuchJob).Status, TJobStatus::Unknown); }},
            {QStringLiteral("ActiveJobs"), [&] { QVERIFY(system->ActiveJobs().has_value()); }},
            {QStringLiteral("SubscribeToJobs"), [&] { QVERIFY(system->SubscribeToJobs(60).has_value()); }},
            {QStringLiteral("JobEvents"),
             [&] { QCOMPARE(system->JobEvents(subscription, 1).Result, TEventsAnswer::TResult::Answered); }},
            {QStringLiteral("RenewJobSubscription"),
             [&] {
                 QCOMPARE(system->RenewJobSubscription(subscription, 60).Result,
                          TEventsAnswer::TResult::Answered);
             }},
            {QStringLiteral("CancelJob"), [&] { QVERIFY(!system->CancelJob(noSuchJob)); }},
            // A queue the engine's test below does not print on (a pause sent as the scheduler froze
            // may still be carried out once it is thawed).
            {QStringLiteral("PausePrinter"), [&] { system->PausePrinter(QStringLiteral("Single_Delta")); }},
            {QStringLiteral("ResumePrinter"), [&] { system->ResumePrinter(QStringLiteral("Single_Delta")); }},
            {QStringLiteral("CancelPrinterJob"),
             [&] { QVERIFY(!system->CancelPrinterJob(kQueue, noSuchJob)); }},
            {QStringLiteral("StartJob"), [&] { QVERIFY(printer->StartJob(ticket)); }},
            {QStringLiteral("WriteRows"), [&] { WriteNoise(job->Page()); }},
            {QStringLiteral("Finish"), [&] { job->Finish(); }},
        };
        QVERIFY(calls.contains(call));
        if (!onJob) {
            calls.value(call)();
            if (QTest::currentTestFailed())
                return;
        } else {
            QVERIFY(job);
        }

        // Thawed again before the job (cancelled as it goes) or anything else needs the scheduler.
        const auto thawed = qScopeGuard([this] { thaw(); });
        freeze();
        QString message;
        QString asked;
        try {
            calls.value(call)();
        } catch (const TPrintSystemTimeout& timeout) {
            message = QString::fromUtf8(timeout.what());
            asked = timeout.Request();
            QVERIFY2(asked.contains(request), qPrintable(message));
        }
        QVERIFY2(message.contains(request), qPrintable(QStringLiteral("no timeout: ") + message));
        QCOMPARE(message, QStringLiteral("CUPS не ответил за 1,5 с на ") + asked);
    }

    // The scheduler freezes as the picture's printer is chosen, before its job is opened: the log says
    // so, the spooler keeps running and waits; thawed, the picture prints exactly once and leaves ToPrint.
    void theEngineWaitsForAFrozenSchedulerAndPrintsOnce() {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        Path.Build(work.path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        const QString format = QStringLiteral("10x15");
        QCOMPARE(CreateFormatFiles(Path.Formats, format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, format, kQueue, true);
        const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QString order = run + QStringLiteral("-o");
        const QString job = order + QStringLiteral("/1.bmp");

        m_log.clear();
        std::atomic<bool> frozeOnce{false};
        std::atomic<bool> frozen{false};
        TPrintEngine engine(CreateCupsPrintSystem());
        connect(&engine, &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        // On the worker, at the moment the picture's printer is ready.
        connect(
            &engine, &TPrintEngine::pictureInHand, this,
            [&](const QString&, const QString&) {
                if (!frozeOnce.exchange(true) && ::kill(m_pid, SIGSTOP) == 0)
                    frozen = Stopped(m_pid);
            },
            Qt::DirectConnection);
        QSignalSpy passes(&engine, &TPrintEngine::statusWord);
        engine.OpenJournal(TPrintJournal::FileIn(Path.Data));
        engine.StartWorker(2);
        engine.Start();
        QVERIFY(AddOrderPicture(Path.ToPrint, order, QStringLiteral("1.bmp"), QColor(200, 40, 90), format));

        QTRY_VERIFY_WITH_TIMEOUT(frozeOnce.load(), 30000);
        m_frozen = true;
        QTRY_VERIFY_WITH_TIMEOUT(frozen.load(), 30000);
        const QString silent =
            QStringLiteral("Система печати не отвечает: CUPS не ответил за 1,5 с на Get-Printer-Attributes "
                           "принтера «Photo_Alpha»");
        QTRY_COMPARE_WITH_TIMEOUT(logged(silent), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("Файл будет напечатан позже: ") + job), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("Нет связи с CUPS: печать ждёт принтеров")), 1,
                                  30000);
        // The passes go on while it stays frozen; nothing stops, nothing is logged twice.
        passes.clear();
        QTRY_VERIFY_WITH_TIMEOUT(passes.size() >= 2, 30000);
        QVERIFY(engine.SpoolActive);
        QVERIFY(QFileInfo::exists(Path.ToPrint + job));
        QCOMPARE(CountStarting(m_log, QStringLiteral("Система печати не отвечает: ")), 1);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Ошибка")), 0);

        thaw();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + job) && !JobsNamed(run).isEmpty(), 60000);
        const QList<TCupsJobInfo> jobs = JobsNamed(run);
        QCOMPARE(jobs.size(), 1);
        QString error;
        const std::optional<TCupsJobInfo> printed = WaitForJobEnd(jobs.first().Id, &error);
        QVERIFY2(printed, qPrintable(error));
        QCOMPARE(printed->State, int(IPP_JSTATE_COMPLETED));
        QCOMPARE(JobsNamed(run).size(), 1);
        QCOMPARE(logged(QStringLiteral("Связь с CUPS восстановлена")), 1);
        // The attempt that went unanswered was settled by the journal before the picture went out again.
        QCOMPARE(
            logged(QStringLiteral("Незавершённая отправка отменена, файл будет напечатан снова: ") + job), 1);
        QVERIFY(engine.SpoolActive);
        engine.Stop();
        engine.WaitForWorkerEnd();
    }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/qarn-frozen-XXXXXX")};
    QString m_cupsDir;
    int m_pid = 0;
    bool m_frozen = false;
    QStringList m_log;
};

QTEST_GUILESS_MAIN(TestFrozenScheduler)
#include "test_frozenscheduler.moc"
