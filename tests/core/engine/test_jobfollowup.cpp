// The follow-up's decisions on a fake print system, by what the scheduler said happened to a job: its
// own record, its job events when it keeps no history, a restart that lost it, a job that vanished with
// no word at all, and a job someone held.
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QtTest>
#include <functional>

namespace {
const QString kPrinter = QStringLiteral("Lab");
const QString kPicture = QStringLiteral("o/1.bmp");

// Time for the follow-up to look at the jobs again (it looks every two seconds).
constexpr int kOneLookMs = 3000;

// The states of the journal's rows, in alphabetical order.
QStringList JournalStates() {
    TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
    QStringList states;
    for (const TJournalEntry& entry : journal.Entries())
        states << entry.State;
    states.sort();
    return states;
}
} // namespace

class TestJobFollowUp : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrintEngine> m_engine;
    QStringList m_log;

    int logged(const QString& line) const { return int(m_log.count(line)); }
    int loggedContaining(const QString& part) const {
        return int(std::count_if(m_log.cbegin(), m_log.cend(),
                                 [&](const QString& line) { return line.contains(part); }));
    }
    // The engine printing one picture on a printer whose jobs wait until the test decides; its job
    // sent and looked at once.
    void sendOne() {
        TFakePrinter printer = PhotoPrinter(kPrinter);
        printer.KeepsJobsWaiting = true;
        m_system->AddPrinter(printer);
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("10x15"), 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, QStringLiteral("10x15"), kPrinter, true);
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->StartWorker(2);
        m_engine->Start();
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red,
                                QStringLiteral("10x15")));
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("sent")}, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_system->EventsSubscribed() >= 1, 10000);
        QTest::qWait(kOneLookMs);
    }

    // The engine of a server started after the one that ended, on the same journal and print system.
    void startNextServer() {
        m_engine = std::make_unique<TPrintEngine>(m_system);
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->StartWorker(2);
        m_engine->Start();
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        m_engine = std::make_unique<TPrintEngine>(m_system);
        m_log.clear();
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_log.join(QLatin1Char('\n'));
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine->WaitForWorkerEnd();
        m_engine.reset();
        m_system.reset();
        m_dir.reset();
    }

    void aJobIsSettledByWhatTheSchedulerSaid_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("states"); // the journal's rows at the end
        QTest::addColumn<QString>("line");       // the line telling what became of the job, or none
        const QString maybe =
            QStringLiteral("Задание 1 потеряно системой печати, файл может быть напечатан повторно: ") +
            kPicture;
        const QStringList printedAgain{QStringLiteral("aborted"), QStringLiteral("sent")};
        QTest::newRow("completed, kept in the history")
            << QStringLiteral("completed") << QStringList{QStringLiteral("completed")} << QString();
        QTest::newRow("completed, no history: the event tells")
            << QStringLiteral("completed, forgotten") << QStringList{QStringLiteral("completed")}
            << QString();
        // Seen waiting at the last look, it may still have gone to the printer before the restart.
        QTest::newRow("lost in a restart") << QStringLiteral("restart") << printedAgain << maybe;
        QTest::newRow("vanished with no restart and no word")
            << QStringLiteral("vanished") << printedAgain << maybe;
    }
    void aJobIsSettledByWhatTheSchedulerSaid() {
        QFETCH(QString, fault);
        QFETCH(QStringList, states);
        QFETCH(QString, line);
        sendOne();
        const QHash<QString, std::function<void()>> faults{
            {QStringLiteral("completed"), [&] { m_system->SetJobStatus(1, TJobStatus::Completed); }},
            {QStringLiteral("completed, forgotten"),
             [&] {
                 m_system->SetJobStatus(1, TJobStatus::Completed);
                 m_system->ForgetEndedJobs();
             }},
            {QStringLiteral("restart"), [&] { m_system->LoseJobs(); }},
            {QStringLiteral("vanished"), [&] { m_system->DropJob(1); }},
        };
        QVERIFY(faults.contains(fault));
        faults.value(fault)();
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), states, 30000);
        // Whatever it was, the picture is never taken as printed without a word of it, and a job that
        // printed is never printed again.
        QTest::qWait(kOneLookMs);
        QCOMPARE(JournalStates(), states);
        QCOMPARE(m_system->Jobs().size(), states.size());
        QCOMPARE(loggedContaining(QStringLiteral("потеряно системой печати")), line.isEmpty() ? 0 : 1);
        if (!line.isEmpty()) {
            QCOMPARE(logged(line), 1);
            QCOMPARE(logged(QStringLiteral("Файл будет напечатан снова (копий 1): ") + kPicture), 1);
        }
        QVERIFY(m_engine->SpoolActive);
    }

    // A scheduler killed and started again prints again the jobs it was printing, though their printer
    // may have finished the page: the job waiting at the last look before the restart is told as one that
    // may come out twice, once; it is not sent again by the server.
    void aJobThatSurvivedARestartIsToldAsMaybePrintedTwice() {
        sendOne();
        const QString told =
            QStringLiteral(
                "Система печати перезапускалась (задание 1), файл может быть напечатан повторно: ") +
            kPicture;
        m_system->RestartKeepingJobs();
        QTRY_COMPARE_WITH_TIMEOUT(logged(told), 1, 10000);
        m_system->SetJobStatus(1, TJobStatus::Completed);
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("completed")}, 10000);
        QTest::qWait(kOneLookMs);
        QCOMPARE(logged(told), 1);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // A scheduler killed before it wrote down that a job completed (it writes its jobs' states some
    // seconds late) takes the job up again when it starts: cancelled while it waits; told as possibly
    // printed twice once it began printing again; nothing when the scheduler had written it down. An
    // earlier break that left the job as it was (events dropped unread) does not make it forgotten.
    void aCompletedJobTakenUpAgainAfterARestartIsCancelledOrTold_data() {
        QTest::addColumn<int>("status"); // the job after the restart
        QTest::addColumn<int>("since");  // when it began printing, as the scheduler says after the restart
        QTest::addColumn<bool>("breakBefore"); // a break that left the job completed came first
        QTest::addColumn<int>("cancels");
        QTest::addColumn<QString>("line");
        const QString taken =
            QStringLiteral("Система печати перезапускалась и снова взялась за напечатанное задание 1");
        const QString cancelled = taken + QStringLiteral(", оно отменено: ") + kPicture;
        QTest::newRow("waiting again") << int(TJobStatus::Pending) << 100 << false << 1 << cancelled;
        QTest::newRow("waiting again after a harmless break")
            << int(TJobStatus::Pending) << 100 << true << 1 << cancelled;
        QTest::newRow("printing again")
            << int(TJobStatus::Pending) << 200 << false << 1
            << taken + QStringLiteral(", оно отменено, но файл может быть напечатан повторно: ") + kPicture;
        QTest::newRow("printed again")
            << int(TJobStatus::Completed) << 200 << false << 0
            << taken + QStringLiteral(", файл может быть напечатан повторно: ") + kPicture;
        QTest::newRow("written down before the restart")
            << int(TJobStatus::Completed) << 100 << false << 0 << QString();
    }
    void aCompletedJobTakenUpAgainAfterARestartIsCancelledOrTold() {
        QFETCH(int, status);
        QFETCH(int, since);
        QFETCH(bool, breakBefore);
        QFETCH(int, cancels);
        QFETCH(QString, line);
        sendOne();
        m_system->SetJobStatus(1, TJobStatus::Completed, 100);
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("completed")}, 10000);
        if (breakBefore) {
            const int subscribed = m_system->EventsSubscribed();
            m_system->RestartKeepingJobs();
            QTRY_VERIFY_WITH_TIMEOUT(m_system->EventsSubscribed() > subscribed, 10000);
            QTest::qWait(kOneLookMs);
        }
        m_system->RestartKeepingJobs();
        m_system->SetJobStatus(1, TJobStatus(status), since);
        if (!line.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(logged(line), 1, 10000);
        QTest::qWait(2 * kOneLookMs);
        QCOMPARE(loggedContaining(QStringLiteral("снова взялась")), line.isEmpty() ? 0 : 1);
        QCOMPARE(m_system->Jobs().value(0).CancelCalls, cancels);
        // The picture printed once as far as the journal goes: nothing is sent again.
        QCOMPARE(JournalStates(), QStringList{QStringLiteral("completed")});
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // A server that completed a job and ended: the one started after it remembers the job all the same,
    // whether the scheduler restarted while no server ran (the job waits again at the start) or after.
    void aCompletedJobTakenUpAgainIsFoundByTheNextServer_data() {
        QTest::addColumn<bool>("whileDown");
        QTest::newRow("the scheduler restarted while no server ran") << true;
        QTest::newRow("the scheduler restarted after the next server started") << false;
    }
    void aCompletedJobTakenUpAgainIsFoundByTheNextServer() {
        QFETCH(bool, whileDown);
        sendOne();
        m_system->SetJobStatus(1, TJobStatus::Completed, 100);
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("completed")}, 10000);
        m_engine->Stop();
        m_engine->WaitForWorkerEnd();
        const auto takenUp = [&] {
            m_system->RestartKeepingJobs();
            m_system->SetJobStatus(1, TJobStatus::Pending, 100);
        };
        if (whileDown)
            takenUp();
        startNextServer();
        if (!whileDown) {
            QTest::qWait(kOneLookMs); // it went on with the events the server before read
            takenUp();
        }
        const QString line =
            QStringLiteral("Система печати перезапускалась и снова взялась за напечатанное задание 1, оно "
                           "отменено: ") +
            kPicture;
        QTRY_COMPARE_WITH_TIMEOUT(logged(line), 1, 10000);
        QCOMPARE(m_system->Jobs().value(0).CancelCalls, 1);
        QCOMPARE(JournalStates(), QStringList{QStringLiteral("completed")});
    }

    // A server that ended while its job waited: the next one goes on with the events it read, so a
    // scheduler restarted meanwhile (which prints again what it was printing) is known, and the job told
    // as one that may come out twice; nothing is told when the scheduler ran on.
    void aJobLeftByTheServerBeforeIsToldWhenTheSchedulerRestartedMeanwhile_data() {
        QTest::addColumn<bool>("restarted");
        QTest::newRow("the scheduler restarted while no server ran") << true;
        QTest::newRow("the scheduler ran on") << false;
    }
    void aJobLeftByTheServerBeforeIsToldWhenTheSchedulerRestartedMeanwhile() {
        QFETCH(bool, restarted);
        sendOne();
        m_engine->Stop();
        m_engine->WaitForWorkerEnd();
        QCOMPARE(JournalStates(), QStringList{QStringLiteral("sent")});
        if (restarted)
            m_system->RestartKeepingJobs();
        startNextServer();
        const QString told =
            QStringLiteral(
                "Система печати перезапускалась (задание 1), файл может быть напечатан повторно: ") +
            kPicture;
        if (restarted)
            QTRY_COMPARE_WITH_TIMEOUT(logged(told), 1, 10000);
        QTest::qWait(kOneLookMs);
        m_system->SetJobStatus(1, TJobStatus::Completed);
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("completed")}, 10000);
        QCOMPARE(loggedContaining(QStringLiteral("может быть напечатан повторно")), restarted ? 1 : 0);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // The scheduler began printing a job again (its time-at-processing changed: it restarted between two
    // looks, unseen by the events): told once as one that may come out twice, not sent again.
    void aJobBegunAgainIsToldAsMaybePrintedTwice() {
        sendOne();
        const QString told =
            QStringLiteral(
                "Система печати перезапускалась (задание 1), файл может быть напечатан повторно: ") +
            kPicture;
        m_system->SetJobStatus(1, TJobStatus::Pending, 100);
        QTest::qWait(kOneLookMs);
        QCOMPARE(logged(told), 0);
        m_system->SetJobStatus(1, TJobStatus::Pending, 200);
        QTRY_COMPARE_WITH_TIMEOUT(logged(told), 1, 10000);
        m_system->SetJobStatus(1, TJobStatus::Completed, 200);
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("completed")}, 10000);
        QCOMPARE(logged(told), 1);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // Someone holds our job in the printing system: told once while it stays held, again when it is held
    // again after it was let go.
    void aJobHeldBySomeoneIsToldOncePerHold() {
        sendOne();
        const QString held = QStringLiteral("Задание 1 удержано в CUPS: ") + kPicture;
        m_system->SetJobStatus(1, TJobStatus::Held);
        QTRY_COMPARE_WITH_TIMEOUT(logged(held), 1, 10000);
        QTest::qWait(kOneLookMs);
        QCOMPARE(logged(held), 1);
        m_system->SetJobStatus(1, TJobStatus::Pending);
        QTest::qWait(kOneLookMs);
        m_system->SetJobStatus(1, TJobStatus::Held);
        QTRY_COMPARE_WITH_TIMEOUT(logged(held), 2, 10000);
        m_system->SetJobStatus(1, TJobStatus::Completed);
        QTRY_COMPARE_WITH_TIMEOUT(JournalStates(), QStringList{QStringLiteral("completed")}, 10000);
        QCOMPARE(m_system->Jobs().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestJobFollowUp)
#include "test_jobfollowup.moc"
