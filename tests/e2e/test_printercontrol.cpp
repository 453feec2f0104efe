// The operator's actions on a printer against a private scheduler of this test's own (its queues are
// paused and resumed, one given a policy that refuses the server's user): the queue's state as the
// scheduler reports it, the refusal for lack of rights, and this server's jobs waiting on
// a paused printer cancelled, their pictures back in their orders and each printed exactly once, while
// a job of someone else on that printer is left alone. The engine runs as a server without a window
// runs it.
#include "CupsJobs.h"
#include "LogLines.h"
#include "OrderFiles.h"
#include "PrivateScheduler.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/system/Path.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <cups/cups.h>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace {
const QString kBackends = QStringLiteral(QARN_SOURCE_DIR "/tests/data/backend");
const QString kPhotoPpd = kTestPpds + QStringLiteral("/Photo_Alpha.ppd");

// The queue as the print system's snapshot tells it; an empty name when it is not listed.
TPrinterStatus StatusOf(const IPrintSystem& system, const QString& name) {
    for (const TPrinterStatus& status : system.Snapshot().Printers)
        if (status.Name == name)
            return status;
    return {};
}
} // namespace

class TestPrinterControl : public QObject {
    Q_OBJECT

private:
    void addQueue(const QString& name, const QString& device) {
        QCOMPARE(AddSchedulerQueue(name, device, kPhotoPpd), QString());
        m_queues << name;
    }
    QString order() const { return m_run + QStringLiteral("-o"); }
    QStringList picturesInOrder() const {
        return QDir(Path.ToPrint + order()).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    }
    // Picture name -> the states of its jobs in the scheduler, oldest first.
    QMap<QString, QList<int>> jobStates() const {
        QMap<QString, QList<int>> states;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            states[job.Name.section(QLatin1Char('/'), 1)] << job.State;
        return states;
    }
    int rowsIn(const QString& state) const {
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        const QList<TJournalEntry> entries = journal.Entries();
        return int(std::count_if(entries.begin(), entries.end(),
                                 [&](const TJournalEntry& entry) { return entry.State == state; }));
    }
    bool sentFolderEmpty() const {
        return QDir(Path.Data + QStringLiteral("Sent"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
            .isEmpty();
    }
    QString log() const { return m_log.join(QLatin1Char('\n')); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The scheduler's helpers run as lp and must reach its folders and the gate files.
        QVERIFY(OpenToTheScheduler(m_dir.path()));
        m_cupsDir = m_dir.path() + QStringLiteral("/cups");
        QCOMPARE(
            StartPrivateScheduler(m_cupsDir, kTestPpds, {QStringLiteral("QARN_CUPS_BACKENDS=") + kBackends}),
            QString());
        qputenv("CUPS_SERVER", (m_cupsDir + QStringLiteral("/cups.sock")).toUtf8());
    }
    void cleanupTestCase() { StopPrivateScheduler(m_cupsDir); }
    void init() {
        m_work = std::make_unique<QTemporaryDir>(m_dir.path() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(m_work->isValid());
        QVERIFY(OpenToTheScheduler(m_work->path()));
        Path.Build(m_work->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_log.clear();
        m_engine = std::make_unique<TPrintEngine>(CreateCupsPrintSystem());
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        connect(m_engine.get(), &TPrintEngine::printerStatesChanged, this,
                [this](const QList<TPrinterView>& views) { m_views = views; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << QStringLiteral("log:\n") + log();
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine.reset();
        RunCupsCommand(QStringLiteral("cancel"), {QStringLiteral("-a")});
        for (const QString& queue : std::as_const(m_queues))
            RunCupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        m_queues.clear();
        m_work.reset();
    }

    // Each request changes the queue as the scheduler reports it; asking twice is no error. A queue
    // that is not installed is refused as such, not for lack of rights.
    void pauseAndResumeChangeTheQueue() {
        addQueue(QStringLiteral("Lab_A"), QStringLiteral("file:///dev/null"));
        const std::shared_ptr<IPrintSystem> system = CreateCupsPrintSystem();
        struct TStep {
            void (IPrintSystem::*Request)(const QString&) const;
            TPrinterStatus::TState State;
            bool Paused;
        };
        const TStep steps[] = {
            {&IPrintSystem::PausePrinter, TPrinterStatus::TState::Stopped, true},
            {&IPrintSystem::PausePrinter, TPrinterStatus::TState::Stopped, true},
            {&IPrintSystem::ResumePrinter, TPrinterStatus::TState::Idle, false},
            {&IPrintSystem::ResumePrinter, TPrinterStatus::TState::Idle, false},
        };
        QCOMPARE(StatusOf(*system, QStringLiteral("Lab_A")).State, TPrinterStatus::TState::Idle);
        for (const TStep& step : steps) {
            (system.get()->*step.Request)(QStringLiteral("Lab_A"));
            const TPrinterStatus status = StatusOf(*system, QStringLiteral("Lab_A"));
            QCOMPARE(status.Name, QStringLiteral("Lab_A"));
            QCOMPARE(status.State, step.State);
            QCOMPARE(status.Reasons.contains(QStringLiteral("paused")), step.Paused);
            QVERIFY(status.Accepting); // a paused queue still takes jobs: they wait there
        }
        for (const QString& name : {QStringLiteral("No_Such_Queue"), QString()}) {
            try {
                system->PausePrinter(name);
                QFAIL("a queue that is not installed was paused");
            } catch (const TPrintRightsError& error) {
                QFAIL(error.what());
            } catch (const TPrintError& error) {
                QCOMPARE(QString::fromUtf8(error.what()),
                         QStringLiteral("Принтер %1 не найден в системе печати").arg(name));
            }
        }
    }

    // A queue whose policy lets only a user that does not exist pause, resume or cancel on it: the
    // scheduler refuses the server's user by its HTTP status, and each request says so and how to
    // grant the rights, naming the user. Nothing changes on the queue.
    void aQueueRefusingTheServersUserSaysHowToGrantTheRights() {
        addQueue(QStringLiteral("Lab_Strict"), QStringLiteral("file:///dev/null"));
        const QString title = QStringLiteral("held-") + m_run;
        QCOMPARE(RunCupsCommand(QStringLiteral("lp"),
                                {QStringLiteral("-d"), QStringLiteral("Lab_Strict"), QStringLiteral("-H"),
                                 QStringLiteral("indefinite"), QStringLiteral("-o"), QStringLiteral("raw"),
                                 QStringLiteral("-t"), title, kPhotoPpd}),
                 QString());
        const QList<TCupsJobInfo> jobs = JobsNamed(title);
        QCOMPARE(jobs.size(), 1);
        {
            QFile conf(m_cupsDir + QStringLiteral("/cupsd.conf"));
            QVERIFY(conf.open(QIODevice::Append));
            conf.write("<Policy qarn-refuse>\n"
                       "  <Limit Pause-Printer Resume-Printer Cancel-Job>\n"
                       "    AuthType Default\n"
                       "    Require user qarn-no-such-user\n"
                       "    Order deny,allow\n"
                       "  </Limit>\n"
                       "  <Limit All>\n"
                       "    Order deny,allow\n"
                       "  </Limit>\n"
                       "</Policy>\n");
        }
        QCOMPARE(::kill(PrivateSchedulerPid(m_cupsDir), SIGHUP), 0);
        // Taken once the scheduler has read its configuration again.
        QTRY_COMPARE_WITH_TIMEOUT(
            RunCupsCommand(QStringLiteral("lpadmin"),
                           {QStringLiteral("-p"), QStringLiteral("Lab_Strict"), QStringLiteral("-o"),
                            QStringLiteral("printer-op-policy=qarn-refuse")}),
            QString(), 30000);

        const passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString refusal =
            QStringLiteral("Нет прав на управление принтером Lab_Strict: добавьте пользователя "
                           "сервера в группу lpadmin (sudo usermod -aG lpadmin %1)")
                .arg(QString::fromLocal8Bit(user->pw_name));
        const std::shared_ptr<IPrintSystem> system = CreateCupsPrintSystem();
        const std::function<void()> requests[] = {
            [&] { system->PausePrinter(QStringLiteral("Lab_Strict")); },
            [&] { system->ResumePrinter(QStringLiteral("Lab_Strict")); },
            [&] { system->CancelPrinterJob(QStringLiteral("Lab_Strict"), jobs.first().Id); },
        };
        for (const auto& request : requests) {
            try {
                request();
                QFAIL("carried out without the rights");
            } catch (const TPrintRightsError& error) {
                QCOMPARE(QString::fromUtf8(error.what()), refusal);
            } catch (const std::exception& error) {
                QFAIL(error.what()); // refused, but not for lack of rights
            }
        }
        QVERIFY(StatusOf(*system, QStringLiteral("Lab_Strict")).State != TPrinterStatus::TState::Stopped);
        QCOMPARE(JobsNamed(title).value(0).State, int(IPP_JSTATE_HELD));
    }

    // Three pictures sent to a printer that holds its jobs, then the printer paused, and this server's
    // jobs there cancelled: the pictures come back into their order and wait; the printer resumed, each
    // prints exactly once. Another user's job on that printer is not touched.
    void cancelledWaitingJobsComeBackAndPrintOnce() {
        const QString gate = m_work->path() + QStringLiteral("/gate");
        {
            QFile file(gate);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString printer = QStringLiteral("Lab_Gate");
        addQueue(printer, QStringLiteral("gate:") + gate);
        const QString format = QStringLiteral("10x15");
        QCOMPARE(CreateFormatFiles(Path.Formats, format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, format, printer, true);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(AddOrderPicture(Path.ToPrint, order(), QStringLiteral("%1.bmp").arg(i),
                                    QColor(40 * i, 90, 160), format));
        {
            QFile note(Path.ToPrint + order() + QStringLiteral("/note.txt")); // the order stays open
            QVERIFY(note.open(QIODevice::WriteOnly));
        }
        m_engine->StartWorker(2);
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(rowsIn(QStringLiteral("sent")) == 3 && picturesInOrder().isEmpty(), 30000);
        const QString foreignTitle = QStringLiteral("foreign-") + m_run;
        QCOMPARE(RunCupsCommand(QStringLiteral("lp"),
                                {QStringLiteral("-d"), printer, QStringLiteral("-o"), QStringLiteral("raw"),
                                 QStringLiteral("-t"), foreignTitle, kPhotoPpd}),
                 QString());

        m_engine->PausePrinter(printer);
        QCOMPARE(StatusOf(*CreateCupsPrintSystem(), printer).State, TPrinterStatus::TState::Stopped);
        QCOMPARE(m_engine->WaitingJobCount(printer), 3);
        QCOMPARE(m_engine->CancelWaitingJobs(printer), 3);
        QCOMPARE(m_engine->WaitingJobCount(printer), 0);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Принтер Lab_Gate приостановлен оператором")), 1);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Отменено заданий на принтере Lab_Gate: 3")), 1);

        // Back in the order, waiting for the paused printer.
        const QStringList all{QStringLiteral("1.bmp"), QStringLiteral("2.bmp"), QStringLiteral("3.bmp")};
        QTRY_COMPARE_WITH_TIMEOUT(picturesInOrder(), all, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sentFolderEmpty(), 10000);
        QCOMPARE(rowsIn(QStringLiteral("aborted")), 3);
        QCOMPARE(rowsIn(QStringLiteral("cancelled")), 0);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Файл будет напечатан снова (копий 1): ")), 3);
        const QList<TCupsJobInfo> foreign = JobsNamed(foreignTitle);
        QCOMPARE(foreign.size(), 1);
        QCOMPARE(foreign.first().State, int(IPP_JSTATE_PENDING));

        QVERIFY(QFile::remove(gate));
        m_engine->ResumePrinter(printer);
        QVERIFY(StatusOf(*CreateCupsPrintSystem(), printer).State != TPrinterStatus::TState::Stopped);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Принтер Lab_Gate возобновлён оператором")), 1);
        // Each picture: its cancelled job and one that printed, nothing more.
        const QList<int> once{IPP_JSTATE_CANCELED, IPP_JSTATE_COMPLETED};
        const QMap<QString, QList<int>> expected{{all.at(0), once}, {all.at(1), once}, {all.at(2), once}};
        QTRY_COMPARE_WITH_TIMEOUT(jobStates(), expected, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rowsIn(QStringLiteral("completed")) == 3 && sentFolderEmpty(), 30000);
        QCOMPARE(rowsIn(QStringLiteral("aborted")), 3);
        QCOMPARE(rowsIn(QStringLiteral("sent")), 0);
        QVERIFY(picturesInOrder().isEmpty());
        QVERIFY(!QFileInfo::exists(Path.Self + QStringLiteral("Errors/") + order()));
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
    }

    // The prints left on each printer: a picture of 5 copies passes over the printer in turn with 3
    // left for the next one of the format with enough, one of 2 copies still prints there; each job
    // counts its copies down, the low count is told, and the counts outlive the engine.
    void aPrinterShortOfPrintsIsPassedOverForAPictureItCannotTake() {
        for (const QString& name : {QStringLiteral("Lab_A"), QStringLiteral("Lab_B")})
            addQueue(name, QStringLiteral("file:///dev/null"));
        const QString format = QStringLiteral("10x15");
        QCOMPARE(CreateFormatFiles(Path.Formats, format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, format, QStringLiteral("Lab_A"), true);
        WritePrinterActive(Path.Formats, format, QStringLiteral("Lab_B"), true);
        m_engine->SetMediaLoaded(QStringLiteral("Lab_A"), 3);
        m_engine->SetMediaLoaded(QStringLiteral("Lab_B"), 100);
        QVERIFY(
            AddOrderPicture(Path.ToPrint, order(), QStringLiteral("1.bmp"), QColor(200, 0, 0), format, 5));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, order(), QStringLiteral("2.bmp"), QColor(0, 200, 0), format, 2));
        m_engine->StartWorker(2);
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(picturesInOrder().isEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));

        QMap<QString, QString> wentTo;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            wentTo.insert(job.Name.section(QLatin1Char('/'), 1), job.Printer);
        QCOMPARE(wentTo, (QMap<QString, QString>{{QStringLiteral("1.bmp"), QStringLiteral("Lab_B")},
                                                 {QStringLiteral("2.bmp"), QStringLiteral("Lab_A")}}));
        QCOMPARE(
            CountStarting(m_log, QStringLiteral("Мало отпечатков для 5 копий: пропущен Lab_A (осталось 3); "
                                                "печать на Lab_B - ") +
                                     order() + QStringLiteral("/1.bmp")),
            1);
        QCOMPARE(m_engine->Turn().Media().Counted(QStringLiteral("Lab_A")), 1);
        QCOMPARE(m_engine->Turn().Media().Counted(QStringLiteral("Lab_B")), 95);
        // The printers list shows the counts; the low one is told once, when it fell to the threshold.
        const auto viewOf = [&](const QString& name) {
            for (const TPrinterView& view : m_views)
                if (view.Name == name)
                    return view;
            return TPrinterView{};
        };
        QTRY_COMPARE_WITH_TIMEOUT(viewOf(QStringLiteral("Lab_A")).Remaining, 1, 10000);
        QVERIFY(viewOf(QStringLiteral("Lab_A")).Low);
        QCOMPARE(viewOf(QStringLiteral("Lab_B")).Remaining, 95);
        QVERIFY(!viewOf(QStringLiteral("Lab_B")).Low);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Принтер Lab_A: осталось мало отпечатков (3)")), 1);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Принтер Lab_A: осталось мало")), 1);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Принтер Lab_B: осталось мало")), 0);

        m_engine.reset();
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        QCOMPARE(journal.MediaRecords(),
                 (QList<TMediaRecord>{{QStringLiteral("Lab_A"), 1, 20}, {QStringLiteral("Lab_B"), 95, 20}}));
        m_engine = std::make_unique<TPrintEngine>(CreateCupsPrintSystem());
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        QCOMPARE(m_engine->Turn().Media().Counted(QStringLiteral("Lab_A")), 1);
    }

    // A printer whose driver counts its prints: the count comes from its marker levels; with no other
    // printer of the format, a picture of more copies than are left still goes to it.
    void theDriversOwnCountIsTakenAndTheOnlyPrinterStillPrints() {
        const QString printer = QStringLiteral("Lab_Ribbon");
        addQueue(printer, QStringLiteral("ribbon:/35"));
        const QString format = QStringLiteral("10x15");
        QCOMPARE(CreateFormatFiles(Path.Formats, format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, format, printer, true);
        QVERIFY(
            AddOrderPicture(Path.ToPrint, order(), QStringLiteral("1.bmp"), QColor(10, 10, 10), format, 1));
        m_engine->StartWorker(2);
        m_engine->Start();
        // The driver reports its count once it printed a job.
        QTRY_COMPARE_WITH_TIMEOUT(
            TMediaCounters::DriverRemaining(StatusOf(*CreateCupsPrintSystem(), printer)), 35, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->Turn().RemainingOn(printer), 35, 10000);

        QVERIFY(
            AddOrderPicture(Path.ToPrint, order(), QStringLiteral("2.bmp"), QColor(10, 10, 10), format, 50));
        QTRY_COMPARE_WITH_TIMEOUT(JobsNamed(m_run).size(), 2, 30000);
        QCOMPARE(JobsNamed(m_run).last().Printer, printer);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Мало отпечатков")), 0);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
    }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/qarn-control-XXXXXX")};
    QString m_cupsDir;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<TPrintEngine> m_engine;
    QStringList m_queues;
    QStringList m_log;
    QList<TPrinterView> m_views; // as the engine last sent them
    QString m_run;
};

QTEST_GUILESS_MAIN(TestPrinterControl)
#include "test_printercontrol.moc"
