// Printers as they are now, against a private scheduler of this test's own (queues are added, removed,
// stopped and the scheduler itself restarted): each fault, where the pictures went, and that every
// picture was printed exactly once. The engine runs as a server without a window runs it.
#include "CupsJobs.h"
#include "LogLines.h"
#include "OrderFiles.h"
#include "PrivateScheduler.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/formats/PrinterSetup.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <cups/cups.h>

namespace {
// The folder of test backends, passed to every scheduler this test starts. The device URIs below
// name those backends by scheme: gate, paperout, abort.
const QString kBackends = QStringLiteral(QARN_SOURCE_DIR "/tests/data/backend");
const QString kPhotoPpd = kTestPpds + QStringLiteral("/Photo_Alpha.ppd");

// The photo PPD with its "10x15" paper (choice 4x6) changed: "moved" puts a "9x13" paper before it, so
// the driver codes from 256 up shift; "gone" takes it out (its borderless twin of the same size stays).
QByteArray ChangedPhotoPpd(const QString& change) {
    // An unreadable PPD yields an empty result, so the lpadmin call that installs it fails its
    // comparison instead of going on with a half-built file.
    QFile file(kPhotoPpd);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray changed;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Only the line declaring the 4x6/10x15 choice is changed. Every other line is copied as
        // it stands, each given back its newline after the split.
        const bool paperLine = line.contains(" 4x6/10x15:");
        if (paperLine && change == u"moved") {
            // For "moved", a copy of the 4x6 line is written first with its name and size numbers
            // swapped for the smaller paper's. The original line follows unchanged, so the 10x15
            // paper keeps its name but no longer sits at the same place in the list.
            QByteArray smaller = line;
            smaller.replace("4x6/10x15", "3.5x5/9x13")
                .replace("288 432", "252 360")
                .replace("279.5 423.5", "243.5 351.5");
            changed += smaller + '\n';
        }
        // For "gone", the 4x6 line itself is dropped.
        if (paperLine && change == u"gone")
            continue;
        // With the choice gone, any *Default line naming 4x6 is pointed at A4, so the PPD's
        // defaults name no choice it lacks. The replace works on a copy, and in the other cases
        // the line passes through untouched.
        changed += (change == u"gone" && line.startsWith("*Default") ? QByteArray(line).replace("4x6", "A4")
                                                                     : line) +
                   '\n';
    }
    return changed;
}

// The titles of the jobs a scheduler reached through its socket knows.
QStringList JobTitlesAt(const QString& socket) {
    // The socket path is given as the host with port 0. The connection is unencrypted and
    // blocking, with a 10-second timeout.
    http_t* http = httpConnect2(socket.toUtf8().constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                10000, nullptr);
    QStringList titles;
    // No connection yields an empty list; the caller at the network test retries it inside a QTRY
    // loop.
    if (!http)
        return titles;
    cups_job_t* jobs = nullptr;
    // A null destination, 0 for "my jobs" and CUPS_WHICHJOBS_ALL ask for every user's jobs,
    // completed ones included, so a job that has already printed is still counted.
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        titles << QString::fromUtf8(jobs[i].title);
    // The job array and the connection are freed before returning; only the copied titles leave
    // the function.
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return titles;
}
} // namespace

// Drives the engine against a private CUPS scheduler reached through the socket in its own folder.
// Each test installs queues, binds them to the "10x15" format, drops numbered pictures into one
// order named after the run, and then compares the scheduler's jobs, the journal's rows and the
// engine's log lines with what each fault should leave behind.
class TestPrinterFaults : public QObject {
    Q_OBJECT

private:
    // CUPS_SERVER is set to this path in initTestCase, so every CUPS call in this process reaches
    // the private scheduler.
    QString socket() const { return m_cupsDir + QStringLiteral("/cups.sock"); }
    // Used both at the start and after the scheduler is stopped under a running engine. It returns
    // an empty string on success, as every caller compares it.
    QString startLocal() {
        return StartPrivateScheduler(m_cupsDir, kTestPpds,
                                     {QStringLiteral("QARN_CUPS_BACKENDS=") + kBackends});
    }
    // Each queue is recorded so cleanup can remove it with lpadmin -x, and the next test starts
    // with no queues of its own.
    void addQueue(const QString& name, const QString& device = QStringLiteral("file:///dev/null")) {
        QCOMPARE(AddSchedulerQueue(name, device, kPhotoPpd), QString());
        m_queues << name;
    }
    // Creates the format at 152 by 102 and marks each listed printer active for it. A test must
    // call this only once, since a second creation would not return Created.
    void bind(const QStringList& printers) {
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        for (const QString& printer : printers)
            WritePrinterActive(Path.Formats, m_format, printer, true);
    }
    // Pictures n .. m of the order, with a file beside them so the order stays open between drops.
    void drop(int from, int to) {
        // Every picture of a test goes into the same order folder, "<run>-o", so several drops add
        // to one order.
        const QString order = m_run + QStringLiteral("-o");
        for (int i = from; i <= to; ++i)
            QVERIFY(AddOrderPicture(Path.ToPrint, order, QStringLiteral("%1.bmp").arg(i),
                                    QColor(20 * i, 90, 160), m_format));
        // The note is written after the pictures and only opened, never filled.
        QFile note(Path.ToPrint + order + QStringLiteral("/note.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
    }
    // Done means the order holds no pictures and the scheduler has at least count jobs with the
    // run's name. The test uses "at least" because a picture that goes out again adds a second
    // job.
    bool printed(int count) const {
        return QDir(Path.ToPrint + m_run + QStringLiteral("-o"))
                   .entryList({QStringLiteral("*.bmp")})
                   .isEmpty() &&
               JobsNamed(m_run).size() >= count;
    }
    // Picture number -> the printer its job went to; each picture must have exactly one job.
    QMap<int, QString> wentTo() const {
        QMap<int, QString> printers;
        for (const TCupsJobInfo& job : JobsNamed(m_run)) {
            // A job title looks like "<run>-o/3.bmp". Taking the text after the slash and then the
            // text before the dot gives "3", so picture 3.
            const int picture = job.Name.section(QLatin1Char('/'), 1).section(QLatin1Char('.'), 0, 0).toInt();
            // A second job for the same picture replaces its printer with "<twice>", so any
            // comparison against a real printer name fails.
            if (printers.contains(picture))
                printers.insert(picture, QStringLiteral("<twice>"));
            else
                printers.insert(picture, job.Printer);
        }
        return printers;
    }
    // Picture number -> how many of its jobs printed.
    QMap<int, int> completedPerPicture() const {
        QMap<int, int> counts;
        for (const TCupsJobInfo& job : JobsNamed(m_run)) {
            const int picture = job.Name.section(QLatin1Char('/'), 1).section(QLatin1Char('.'), 0, 0).toInt();
            // Adding 0 still creates the key through operator[]. Every picture with any job
            // therefore appears, and one that never printed shows 0 rather than being absent.
            counts[picture] += job.State == IPP_JSTATE_COMPLETED ? 1 : 0;
        }
        return counts;
    }
    // The journal's rows in that state.
    int rowsIn(const QString& state) const {
        // A fresh journal object is opened on each call, so the count reflects what the engine has
        // written to disk so far.
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        const QList<TJournalEntry> entries = journal.Entries();
        return int(std::count_if(entries.begin(), entries.end(),
                                 [&](const TJournalEntry& entry) { return entry.State == state; }));
    }
    // The journal's row of that job (an empty row while there is none).
    TJournalEntry rowOfJob(int jobId) const {
        // An unknown job id returns a default entry with an empty State. The wait on the "sent"
        // state therefore keeps polling until the engine writes the row.
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        for (const TJournalEntry& entry : journal.Entries())
            if (entry.CupsJobId == jobId)
                return entry;
        return {};
    }
    bool sentFolderEmpty() const {
        return QDir(Path.Data + QStringLiteral("Sent"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
            .isEmpty();
    }
    // A queue whose printer holds its jobs while the gate file exists.
    QString addGatedQueue(const QString& name) {
        // One gate file per queue name, in this test's working folder. The backend holds jobs
        // while the file exists, and removing the file lets them through.
        const QString gate = m_work->path() + QStringLiteral("/gate-") + name;
        QFile file(gate);
        // An empty return means no gate could be made, and the callers check for it. The file is
        // closed when the QFile goes out of scope, so it stays empty.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        addQueue(name, QStringLiteral("gate:") + gate);
        return gate;
    }
    // Counts whole log lines equal to the text, unlike the prefix-based counts used for lines that
    // end in variable text.
    int logged(const QString& line) const { return int(m_log.count(line)); }
    QString log() const { return m_log.join(QLatin1Char('\n')); }

private Q_SLOTS:
    // The scheduler's folder is "local" under the test's temporary folder. The "remote" sibling is
    // only started by the network test.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The scheduler's helpers run as lp and must reach its folders.
        QVERIFY(OpenToTheScheduler(m_dir.path()));
        m_cupsDir = m_dir.path() + QStringLiteral("/local");
        QCOMPARE(startLocal(), QString());
        // This must follow a successful start. Every later CUPS call, including the engine's print
        // system and the helper commands, goes to this socket.
        qputenv("CUPS_SERVER", socket().toUtf8());
    }
    void cleanupTestCase() {
        // Both schedulers are stopped here, since the remote one started by the network test is
        // not stopped in that test.
        for (const QString& dir : {m_cupsDir, m_dir.path() + QStringLiteral("/remote")})
            StopPrivateScheduler(dir);
    }
    void init() {
        // Each test gets its own working folder, so orders, the journal and the Sent and Errors
        // folders never carry over between tests.
        m_work = std::make_unique<QTemporaryDir>();
        Path.Build(m_work->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        // Eight characters of a fresh UUID tag this test's jobs. JobsNamed(m_run) then ignores
        // jobs left over from earlier tests in the same scheduler.
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_log.clear();
        // The scheduler's backends (as lp) look at the gate files in the working folder.
        QVERIFY(OpenToTheScheduler(m_work->path()));
        // A new engine for each test, with its log captured line by line and its journal opened
        // before anything is printed. Each test still calls Start itself, after its queues are
        // bound.
        m_engine = std::make_unique<TPrintEngine>(CreateCupsPrintSystem());
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->StartWorker(2);
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << QStringLiteral("log:\n") + log();
        // The spool is stopped only if a failing test left it running, and the engine is destroyed
        // before the scheduler's jobs and queues are cleared.
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine.reset();
        m_work.reset();
        // cancel -a empties every queue so held or waiting jobs cannot print into the next test.
        // The recorded queues are then deleted.
        RunCupsCommand(QStringLiteral("cancel"), {QStringLiteral("-a")});
        for (const QString& queue : std::as_const(m_queues))
            RunCupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        m_queues.clear();
    }

    void aPrinterRemovedMidOrderLeavesItsTurnsToTheOthers() {
        // Three queues all bound to the format; picture 1 alone is printed first, so that it goes
        // to Lab_A, as checked below.
        for (const char* name : {"Lab_A", "Lab_B", "Lab_C"})
            addQueue(QString::fromLatin1(name));
        bind({QStringLiteral("Lab_A"), QStringLiteral("Lab_B"), QStringLiteral("Lab_C")});
        m_engine->Start();
        drop(1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(printed(1), 30000);
        // Lab_B is removed from the scheduler while the order is still open. Pictures 2 to 5 are
        // dropped only after this, so none of them can reach it.
        QCOMPARE(RunCupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Lab_B")}),
                 QString());
        drop(2, 5);
        QTRY_VERIFY_WITH_TIMEOUT(printed(5), 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        const QMap<int, QString> printers = wentTo();
        QCOMPARE(printers.value(1), QStringLiteral("Lab_A"));
        for (int i = 2; i <= 5; ++i)
            QVERIFY2(printers.value(i) == QStringLiteral("Lab_A") ||
                         printers.value(i) == QStringLiteral("Lab_C"),
                     qPrintable(printers.value(i)));
        // Five keys, each naming Lab_A or Lab_C and none "<twice>", show every picture got exactly
        // one job. The missing queue is reported in a single log line.
        QCOMPARE(printers.size(), 5);
        QCOMPARE(logged(QStringLiteral("Принтер Lab_B: не установлен")), 1);
    }

    void aStoppedOrRejectingQueueIsSkippedUntilItIsBack_data() {
        // Each row gives the command that takes Lab_B out of service, the one that brings it back,
        // and the text its log line must contain.
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("restart");
        QTest::addColumn<QString>("word");
        QTest::newRow("disabled") << QStringLiteral("cupsdisable") << QStringLiteral("cupsenable")
                                  << QStringLiteral("остановлен");
        QTest::newRow("rejecting") << QStringLiteral("cupsreject") << QStringLiteral("cupsaccept")
                                   << QStringLiteral("не принимает задания");
    }
    void aStoppedOrRejectingQueueIsSkippedUntilItIsBack() {
        QFETCH(QString, stop);
        QFETCH(QString, restart);
        QFETCH(QString, word);
        addQueue(QStringLiteral("Lab_A"));
        addQueue(QStringLiteral("Lab_B"));
        // Lab_B is listed first and taken out of service before the engine starts, so all of
        // pictures 1 to 3 fall to Lab_A.
        bind({QStringLiteral("Lab_B"), QStringLiteral("Lab_A")});
        QCOMPARE(RunCupsCommand(stop, {QStringLiteral("Lab_B")}), QString());
        m_engine->Start();
        drop(1, 3);
        QTRY_VERIFY_WITH_TIMEOUT(printed(3), 30000);
        // The values come in picture order 1, 2, 3, and each must be Lab_A, which also rules out
        // "<twice>".
        QCOMPARE(wentTo().values(), QStringList(3, QStringLiteral("Lab_A")));
        QCOMPARE(CountStarting(m_log, QStringLiteral("Принтер Lab_B: ") + word), 1);

        QCOMPARE(RunCupsCommand(restart, {QStringLiteral("Lab_B")}), QString());
        // The ready line is awaited before the next drop, so pictures 4 and 5 see both queues
        // usable. The set comparison then requires each queue to take one of them.
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("Принтер Lab_B: готов")), 1, 10000);
        drop(4, 5);
        QTRY_VERIFY_WITH_TIMEOUT(printed(5), 30000);
        const QMap<int, QString> printers = wentTo();
        QCOMPARE(QSet<QString>({printers.value(4), printers.value(5)}),
                 QSet<QString>({QStringLiteral("Lab_A"), QStringLiteral("Lab_B")}));
        QVERIFY(m_engine->SpoolActive);
    }

    void aPrinterOutOfPaperIsSkippedAndLoggedOnce() {
        // The paperout backend makes the printer report paper out on its first job, which stops
        // the queue.
        addQueue(QStringLiteral("Lab_Out"), QStringLiteral("paperout:/tray"));
        addQueue(QStringLiteral("Lab_A"));
        bind({QStringLiteral("Lab_Out"), QStringLiteral("Lab_A")});
        // The spy is created before Start so it catches every list the engine sends, including the
        // last one checked below.
        QSignalSpy states(m_engine.get(), &TPrintEngine::printerStatesChanged);
        m_engine->Start();
        drop(1, 1); // its job stops the queue: the printer reports paper out
        const QString paperOut = QStringLiteral("Принтер Lab_Out: нет бумаги (Out of paper)");
        QTRY_COMPARE_WITH_TIMEOUT(logged(paperOut), 1, 30000);
        drop(2, 4);
        QTRY_VERIFY_WITH_TIMEOUT(printed(4), 30000);
        const QMap<int, QString> printers = wentTo();
        // Picture 1's job stays queued in CUPS on the stopped printer rather than going out again.
        // The fault is logged once even though three more pictures follow.
        QCOMPARE(printers.value(1), QStringLiteral("Lab_Out")); // waits in CUPS for paper
        for (int i = 2; i <= 4; ++i)
            QCOMPARE(printers.value(i), QStringLiteral("Lab_A"));
        QCOMPARE(logged(paperOut), 1);
        // The queue page's list shows it, with the job waiting in its queue.
        QVERIFY(!states.isEmpty());
        // The first argument of the last emission, as the queue page would last have drawn it.
        // Lab_Out comes first, with one queued job, and is not usable.
        const auto views = states.last().at(0).value<QList<TPrinterView>>();
        QCOMPARE(views.size(), 2);
        QCOMPARE(views.at(0).Name, QStringLiteral("Lab_Out"));
        QCOMPARE(views.at(0).State, QStringLiteral("нет бумаги"));
        QCOMPARE(views.at(0).Message, QStringLiteral("Out of paper"));
        QCOMPARE(views.at(0).QueuedJobs, 1);
        QVERIFY(!views.at(0).Usable);
    }

    void everyPrinterStoppedWaitsThenPrintsWhenOneIsBack() {
        addQueue(QStringLiteral("Lab_A"));
        addQueue(QStringLiteral("Lab_B"));
        bind({QStringLiteral("Lab_A"), QStringLiteral("Lab_B")});
        // Both queues are disabled before the engine starts, so no printer of the format is ready
        // from the start.
        for (const char* name : {"Lab_A", "Lab_B"})
            QCOMPARE(RunCupsCommand(QStringLiteral("cupsdisable"), {QString::fromLatin1(name)}), QString());
        QSignalSpy words(m_engine.get(), &TPrintEngine::statusWord);
        m_engine->Start();
        drop(1, 2);
        const QString waiting = QStringLiteral("Нет готового принтера для формата «10x15»: ожидание");
        QTRY_COMPARE_WITH_TIMEOUT(logged(waiting), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !words.isEmpty() && words.last().at(0) == QStringLiteral("ОЖИДАНИЕ ПРИНТЕРА"), 10000);
        // For 1.5 seconds after the waiting line, no job may reach the scheduler and the spool
        // must still be running. Waiting is not an error.
        QTest::qWait(1500);
        QVERIFY(JobsNamed(m_run).isEmpty());
        QVERIFY(m_engine->SpoolActive);

        QCOMPARE(RunCupsCommand(QStringLiteral("cupsenable"), {QStringLiteral("Lab_B")}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(printed(2), 30000);
        QCOMPARE(wentTo().values(), QStringList(2, QStringLiteral("Lab_B")));
        // Enabling Lab_B releases both pictures to it. The waiting line and the resume line each
        // appear once, not once per picture.
        QCOMPARE(logged(waiting), 1);
        QCOMPARE(logged(QStringLiteral("Принтер для формата «10x15» готов: печать продолжается")), 1);
    }

    void aPrinterAddedAfterStartIsUsed() {
        // The format is bound to a queue that does not yet exist, so the first picture waits until
        // addQueue installs it.
        bind({QStringLiteral("Lab_New")});
        m_engine->Start();
        drop(1, 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            logged(QStringLiteral("Нет готового принтера для формата «10x15»: ожидание")), 1, 10000);
        addQueue(QStringLiteral("Lab_New"));
        QTRY_VERIFY_WITH_TIMEOUT(printed(1), 30000);
        QCOMPARE(wentTo().value(1), QStringLiteral("Lab_New"));
    }

    // The scheduler stopped and started again under a running server: the pictures wait, then print.
    void cupsGoneAndBackIsAWaitNotAStop() {
        bind({QStringLiteral("Photo_Alpha")});
        m_engine->Start();
        // The engine's printer list must already hold the queue before the scheduler is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Printer().IndexOf(QStringLiteral("Photo_Alpha")) >= 0, 10000);
        QVERIFY(StopPrivateScheduler(m_cupsDir));
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("Нет связи с CUPS: печать ждёт принтеров")), 1,
                                  10000);
        drop(1, 2);
        // With no scheduler for 2.5 seconds the spool stays active and picture 1 stays in its
        // order. Nothing is sent while CUPS is gone.
        QTest::qWait(2500);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QVERIFY(QFileInfo::exists(Path.ToPrint + m_run + QStringLiteral("-o/1.bmp")));

        QCOMPARE(startLocal(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(printed(2), 30000);
        QCOMPARE(wentTo().values(), QStringList(2, QStringLiteral("Photo_Alpha")));
        QTRY_COMPARE(logged(QStringLiteral("Связь с CUPS восстановлена")), 1);
        QVERIFY(m_engine->SpoolActive);
    }

    // The scheduler killed seconds after it took five jobs of a busy printer, before it wrote its job
    // records, then started again: it knows none of them and gives their numbers to new jobs. Each
    // picture waited in Data/Sent/, goes out again and prints exactly once.
    void jobsTheSchedulerLostPrintAgainOnce() {
        // The gated queue holds all five jobs, so they are still in the scheduler, and not
        // printed, when it is killed.
        const QString gate = addGatedQueue(QStringLiteral("Lab_Gate"));
        QVERIFY(!gate.isEmpty());
        bind({QStringLiteral("Lab_Gate")});
        m_engine->Start();
        drop(1, 5);
        // Five "sent" rows, an empty order and a non-empty Sent folder show the pictures left the
        // order and wait in Data/Sent/ for their jobs.
        QTRY_VERIFY_WITH_TIMEOUT(rowsIn(QStringLiteral("sent")) == 5, 30000);
        QVERIFY(
            QDir(Path.ToPrint + m_run + QStringLiteral("-o")).entryList({QStringLiteral("*.bmp")}).isEmpty());
        QVERIFY(!sentFolderEmpty());

        // Killed with its printer's backend, as by a power cut.
        const int pid = PrivateSchedulerPid(m_cupsDir);
        QVERIFY(pid > 0);
        // SIGKILL gives the scheduler no chance to save its state, and the held gate backends are
        // killed with it.
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QProcess::execute(QStringLiteral("pkill"),
                          {QStringLiteral("-KILL"), QStringLiteral("-f"), QStringLiteral("backend/gate")});
        // The gate is removed before the restart, so jobs sent again are not held.
        QFile::remove(gate);
        QCOMPARE(StartPrivateScheduler(m_cupsDir, kTestPpds,
                                       {QStringLiteral("QARN_CUPS_BACKENDS=") + kBackends,
                                        QStringLiteral("QARN_CUPS_KEEP_JOBS=1")}),
                 QString());
        // The queue as it was configured (the scheduler may not have written it either).
        QCOMPARE(RunCupsCommand(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), QStringLiteral("Lab_Gate"), QStringLiteral("-E"),
                                 QStringLiteral("-v"), QStringLiteral("gate:") + gate, QStringLiteral("-P"),
                                 kPhotoPpd}),
                 QString());
        // The queue is told to accept jobs again after being redefined.
        QCOMPARE(RunCupsCommand(QStringLiteral("cupsaccept"), {QStringLiteral("Lab_Gate")}), QString());

        // Exactly one completed job per picture, for pictures 1 to 5 and no others. A lost job
        // that somehow printed as well would show 2.
        const QMap<int, int> once{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
        QTRY_COMPARE_WITH_TIMEOUT(completedPerPicture(), once, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(sentFolderEmpty() && rowsIn(QStringLiteral("sent")) == 0, 30000);
        // The journal keeps the five lost sends as "aborted" rows beside the five "completed"
        // ones, and logs one resend line for each picture.
        QCOMPARE(rowsIn(QStringLiteral("aborted")), 5);
        QCOMPARE(rowsIn(QStringLiteral("completed")), 5);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Файл будет напечатан снова (копий 1): ")), 5);
        QVERIFY(m_engine->SpoolActive);
    }

    // A printer that gives up its jobs: each picture goes out again, on the next printer in turn, and
    // prints once; one whose job someone cancelled in the printing system goes to Errors/<order>/.
    void abortedJobsPrintAgainAndCancelledOnesGoToErrors() {
        addQueue(QStringLiteral("Lab_Abort"), QStringLiteral("abort:/jam"));
        // With the abort-job error policy, a backend failure aborts the job and leaves the queue
        // running, so Lab_Abort keeps giving up jobs instead of stopping.
        QCOMPARE(RunCupsCommand(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), QStringLiteral("Lab_Abort"), QStringLiteral("-o"),
                                 QStringLiteral("printer-error-policy=abort-job")}),
                 QString());
        const QString gate = addGatedQueue(QStringLiteral("Lab_Gate"));
        QVERIFY(!gate.isEmpty());
        bind({QStringLiteral("Lab_Abort"), QStringLiteral("Lab_Gate")});
        m_engine->Start();
        drop(1, 2);
        // Picture 2 waits behind the gate; someone cancels it there.
        int cancelled = 0;
        // The lambda runs on every poll, storing the id of picture 2's job once it appears on
        // Lab_Gate.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const TCupsJobInfo& job : JobsNamed(m_run))
                    if (job.Printer == QStringLiteral("Lab_Gate") &&
                        job.Name.endsWith(QStringLiteral("/2.bmp")))
                        cancelled = job.Id;
                return cancelled > 0;
            }(),
            30000);
        // Cancelled once its page went out whole: a job cancelled while the page streams stops the
        // server with a send error instead (the picture stays in its order).
        QTRY_VERIFY_WITH_TIMEOUT(rowOfJob(cancelled).State == QStringLiteral("sent"), 30000);
        // The job is cancelled by its number, the way an operator would in the printing system.
        // The gate is then removed so the queue moves on.
        QCOMPARE(RunCupsCommand(QStringLiteral("cancel"), {QString::number(cancelled)}), QString());
        QFile::remove(gate);

        const QString order = m_run + QStringLiteral("-o");
        // The cancelled picture ends up under Errors/<order>/ together with its .ini file, rather
        // than being sent again.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(Path.Self + QStringLiteral("Errors/") + order + QStringLiteral("/2.bmp")),
            30000);
        QVERIFY(
            QFileInfo::exists(Path.Self + QStringLiteral("Errors/") + order + QStringLiteral("/2.bmp.ini")));
        // Picture 1, aborted on Lab_Abort, must in the end print exactly once, while picture 2
        // never prints.
        QTRY_COMPARE_WITH_TIMEOUT(completedPerPicture().value(1), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(sentFolderEmpty(), 30000);
        QCOMPARE(completedPerPicture().value(2), 0);
        QVERIFY(CountStarting(m_log, QStringLiteral("Принтер прервал задание ")) >= 1);
        QCOMPARE(logged(QStringLiteral("Задание %1 отменено в системе печати: ").arg(cancelled) + order +
                        QStringLiteral("/2.bmp")),
                 1);
        QVERIFY(m_engine->SpoolActive);
    }

    // Settings saved for the queue's "10x15" paper, then the queue's paper list changed and the server
    // started again: the picture goes out on that paper, or not at all when the queue has it no more.
    void aSavedPaperIsFoundByItsOwnName_data() {
        // "change" selects the PPD edit. "media" is the paper the finished job must report, and it
        // is empty when the picture must not print at all.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("media");
        QTest::newRow("another paper before it") << QStringLiteral("moved") << QStringLiteral("4x6");
        QTest::newRow("the paper taken out") << QStringLiteral("gone") << QString();
    }
    void aSavedPaperIsFoundByItsOwnName() {
        QFETCH(QString, change);
        QFETCH(QString, media);
        const QString queue = QStringLiteral("Lab_Paper");
        addQueue(queue);
        bind({queue});
        {
            // The printer object is scoped so its settings are saved, and it is destroyed before
            // the queue's PPD is replaced.
            TPrinter printer(CreateCupsPrintSystem());
            printer.SetPrinterIndex(printer.IndexOf(queue));
            QVERIFY(printer.CurrentDriver());
            const QList<TPaper> papers = printer.CurrentDriver()->Papers();
            const auto paper = std::find_if(papers.cbegin(), papers.cend(),
                                            [](const TPaper& p) { return p.Name == u"10x15"; });
            QVERIFY(paper != papers.cend());
            // The saved setting stores driver code 256. After the "moved" edit that code belongs
            // to the inserted paper, so only a lookup by the paper's name finds 10x15 again.
            QCOMPARE(paper->Code, 256);
            SetSettingsBlockPaperSize(printer, qint16(paper->Code));
            TPrinterSetup(printer).SaveSetup(PrinterSetupFile(Path.Formats, m_format, queue));
        }
        const QString ppd = m_work->filePath(QStringLiteral("changed.ppd"));
        QFile changed(ppd);
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write(ChangedPhotoPpd(change));
        changed.close();
        // The changed PPD is installed on the queue before the engine starts and reads the saved
        // settings.
        QCOMPARE(RunCupsCommand(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), queue, QStringLiteral("-P"), ppd}),
                 QString());

        m_engine->Start();
        drop(1, 1);
        const QString picture = Path.ToPrint + m_run + QStringLiteral("-o/1.bmp");
        if (!media.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(printed(1), 30000);
            const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
            QCOMPARE(jobs.size(), 1);
            // The finished job's media must be "4x6", the saved paper's own choice, and not the
            // paper now holding its old code.
            const auto job = WaitForJobEnd(jobs.first().Id);
            QVERIFY(job);
            QCOMPARE(job->Media, media);
            QVERIFY(m_engine->SpoolActive);
            return;
        }
        // When the saved paper is gone, the spool stops. It logs the send error and its reason,
        // leaves the picture in its order and creates no job.
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->SpoolActive, 30000);
        QCOMPARE(logged(QStringLiteral("Ошибка отправки в печать: ") + m_run + QStringLiteral("-o/1.bmp")),
                 1);
        QCOMPARE(logged(QStringLiteral("Причина: принтер «Lab_Paper» больше не предлагает бумагу «4x6» "
                                       "из сохранённых настроек")),
                 1);
        QVERIFY(QFileInfo::exists(picture));
        QVERIFY(JobsNamed(m_run).isEmpty());
    }

    // A queue whose printer is another machine's CUPS queue: the picture arrives there.
    void aNetworkPrinterPrintsAsALocalOne() {
        // The probe binds a free localhost port only to learn its number, then releases it for the
        // remote scheduler to listen on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        const QString remote = m_dir.path() + QStringLiteral("/remote");
        QCOMPARE(StartPrivateScheduler(remote, kTestPpds, {QStringLiteral("QARN_CUPS_PORT=%1").arg(port)}),
                 QString());
        // The local queue points over IPP at the remote scheduler's Photo_Beta queue, so a job
        // passes through both schedulers.
        addQueue(QStringLiteral("Lab_Remote"),
                 QStringLiteral("ipp://127.0.0.1:%1/printers/Photo_Beta").arg(port));
        bind({QStringLiteral("Lab_Remote")});
        m_engine->Start();
        drop(1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(printed(1), 30000);
        QCOMPARE(wentTo().value(1), QStringLiteral("Lab_Remote"));
        const QString title = m_run + QStringLiteral("-o/1.bmp");
        // The remote scheduler must hold exactly one job with the picture's title, so the picture
        // arrived there once.
        QTRY_COMPARE_WITH_TIMEOUT(JobTitlesAt(remote + QStringLiteral("/cups.sock")).count(title), 1, 30000);
    }

private:
    // Schedulers, queues' gate files and working folders all live under this folder, which is
    // removed when the test object is destroyed.
    QTemporaryDir m_dir{QStringLiteral("/tmp/qarn-faults-XXXXXX")};
    QString m_cupsDir;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<TPrintEngine> m_engine;
    QStringList m_queues;
    QStringList m_log;
    QString m_run;
    // The one format every test binds its queues to.
    const QString m_format = QStringLiteral("10x15");
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestPrinterFaults)
#include "test_printerfaults.moc"
