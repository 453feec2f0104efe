// The operator's actions on a printer through the engine, on a fake printing system that answers them
// as the scheduler would: carried out, they change the queue and the journal and are logged; refused for
// lack of rights, the error says so and how to grant them, naming the user the server runs as; refused
// otherwise, it says what was refused and why. A refused action changes nothing. A job the operator
// cancelled puts its picture back into its order, also when the worker had not yet marked its row sent;
// one someone else cancelled sends it to Errors/.
#include "FakePrintSystem.h"
#include "OrderFiles.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/engine/SentPictures.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QtTest>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace {
const QString kPrinter = QStringLiteral("Photo_Alpha");

QString UserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
} // namespace

class TestOperatorActions : public QObject {
    Q_OBJECT

private:
    // A job of ours waiting on the printer, its row as the print step leaves it before it marks the
    // row sent; the row.
    qint64 addWaitingJob(const QString& picture) {
        m_job = m_system->AddWaitingJob(kPrinter, QStringLiteral("1/") + picture);
        TJournalEntry entry;
        entry.Picture = {QStringLiteral("1"), picture, 10, 1000};
        entry.Printer = kPrinter;
        entry.Copies = 1;
        const qint64 row = m_engine->Journal()->Begin(entry);
        m_engine->Journal()->SetJob(row, m_job, m_system->Job(m_job).Uuid);
        return row;
    }
    // The rest of the print step: the row sent, the picture waiting in Data/Sent/<row>/.
    void finishStep(qint64 row, const QString& picture) {
        m_engine->Journal()->MarkSent(row, m_job);
        const QString folder = QString::number(row);
        m_engine->Journal()->SetSentFolder({row}, folder);
        QVERIFY(AddOrderPicture(Path.Data + QStringLiteral("Sent/"), folder, picture, Qt::red,
                                QStringLiteral("10x15")));
    }
    QString stateOf(qint64 row) const {
        for (const TJournalEntry& entry : m_engine->Journal()->Entries())
            if (entry.Id == row)
                return entry.State;
        return {};
    }

private Q_SLOTS:
    void init() {
        m_folder = std::make_unique<TTestFolder>();
        QVERIFY(m_folder->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        TFakePrinter printer;
        printer.Name = kPrinter;
        m_system->AddPrinter(printer);
        m_engine = std::make_unique<TPrintEngine>(m_system);
        m_log.clear();
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        QVERIFY(m_engine->Journal());
    }
    void cleanup() {
        m_engine.reset();
        m_folder.reset();
    }

    void actionsAreCarriedOutOrRefusedWithTheReason_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("refusal"); // %1: the request; empty: carried out
        QTest::addColumn<bool>("rights");
        const QString rights =
            QStringLiteral("Нет прав на управление принтером Photo_Alpha: добавьте пользователя "
                           "сервера в группу lpadmin (sudo usermod -aG lpadmin %1)")
                .arg(UserName());
        QTest::newRow("carried out") << int(IPP_STATUS_OK) << QString() << false;
        QTest::newRow("forbidden") << int(IPP_STATUS_ERROR_FORBIDDEN) << rights << true;
        QTest::newRow("not authorized") << int(IPP_STATUS_ERROR_NOT_AUTHORIZED) << rights << true;
        QTest::newRow("not authenticated") << int(IPP_STATUS_ERROR_NOT_AUTHENTICATED) << rights << true;
        QTest::newRow("password not given")
            << int(IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED) << rights << true;
        QTest::newRow("another refusal")
            << int(IPP_STATUS_ERROR_INTERNAL)
            << QStringLiteral("CUPS отказал (%1): refused by the fake system") << false;
        QTest::newRow("no scheduler")
            << int(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) << QStringLiteral("Нет связи с CUPS (%1)") << false;
    }
    void actionsAreCarriedOutOrRefusedWithTheReason() {
        QFETCH(int, status);
        QFETCH(QString, refusal);
        QFETCH(bool, rights);
        QVERIFY(!UserName().isEmpty());
        const qint64 row = addWaitingJob(QStringLiteral("1.bmp"));
        finishStep(row, QStringLiteral("1.bmp"));
        QCOMPARE(m_engine->WaitingJobCount(kPrinter), 1);

        m_system->AnswerOperatorRequests(ipp_status_t(status));
        const auto printerState = [&] { return m_system->Snapshot().Printers.value(0).State; };
        struct TAction {
            QString Request;
            std::function<void()> Run;
            TPrinterStatus::TState StateAfter;
        };
        const TAction actions[] = {
            {QStringLiteral("Pause-Printer для принтера «Photo_Alpha»"),
             [&] { m_engine->PausePrinter(kPrinter); }, TPrinterStatus::TState::Stopped},
            {QStringLiteral("Cancel-Job задания %1").arg(m_job),
             [&] { QCOMPARE(m_engine->CancelWaitingJobs(kPrinter), 1); }, TPrinterStatus::TState::Stopped},
            {QStringLiteral("Resume-Printer для принтера «Photo_Alpha»"),
             [&] { m_engine->ResumePrinter(kPrinter); }, TPrinterStatus::TState::Idle},
        };
        for (const TAction& action : actions) {
            try {
                action.Run();
                QVERIFY2(refusal.isEmpty(), qPrintable(action.Request + QStringLiteral(" was carried out")));
                QCOMPARE(printerState(), action.StateAfter);
            } catch (const TPrintRightsError& error) {
                QVERIFY2(rights, error.what());
                QCOMPARE(QString::fromUtf8(error.what()), refusal);
            } catch (const TPrintError& error) {
                QVERIFY2(!rights && !refusal.isEmpty(), error.what());
                QCOMPARE(QString::fromUtf8(error.what()), refusal.arg(action.Request));
            }
        }

        if (refusal.isEmpty()) {
            QCOMPARE(m_system->Job(m_job).Status, TJobStatus::Cancelled);
            QCOMPARE(stateOf(row), QStringLiteral("aborted")); // its picture goes back into its order
            QCOMPARE(m_log, (QStringList{QStringLiteral("Принтер Photo_Alpha приостановлен оператором"),
                                         QStringLiteral("Отменено заданий на принтере Photo_Alpha: 1"),
                                         QStringLiteral("Принтер Photo_Alpha возобновлён оператором")}));
        } else {
            QCOMPARE(printerState(), TPrinterStatus::TState::Idle);
            QCOMPARE(m_system->Job(m_job).Status, TJobStatus::Pending);
            QCOMPARE(stateOf(row), QStringLiteral("sent"));
            QCOMPARE(m_log, QStringList());
        }
    }

    // A job cancelled between its page going out and its row marked sent: the operator's goes back into
    // its order once the worker looks at the jobs, someone else's goes to Errors/ (beside a picture of
    // that name there, never over it).
    void aJobCancelledBeforeItsRowIsSentIsStillTold_data() {
        QTest::addColumn<bool>("byOperator");
        QTest::addColumn<bool>("nameTaken");
        QTest::newRow("by the operator") << true << false;
        QTest::newRow("by someone else") << false << false;
        QTest::newRow("by someone else, its name taken in Errors/") << false << true;
    }
    void aJobCancelledBeforeItsRowIsSentIsStillTold() {
        QFETCH(bool, byOperator);
        QFETCH(bool, nameTaken);
        const QString picture = QStringLiteral("1.bmp");
        const QString taken = Path.Self + QStringLiteral("Errors/1/1.bmp");
        if (nameTaken) {
            QVERIFY(QDir().mkpath(Path.Self + QStringLiteral("Errors/1")));
            QFile first(taken);
            QVERIFY(first.open(QIODevice::WriteOnly));
            first.write("the first customer's picture");
        }
        const qint64 row = addWaitingJob(picture);
        if (byOperator)
            QCOMPARE(m_engine->CancelWaitingJobs(kPrinter), 1);
        else
            QVERIFY(m_system->CancelJob(m_job));
        QCOMPARE(stateOf(row), QStringLiteral("sending")); // the worker's until it is done with it
        finishStep(row, picture);

        m_engine->Start();
        m_engine->RunPass();
        QCOMPARE(stateOf(row), byOperator ? QStringLiteral("aborted") : QStringLiteral("cancelled"));
        QCOMPARE(QFileInfo::exists(Path.ToPrint + QStringLiteral("1/") + picture), byOperator);
        const QString inErrors = nameTaken ? QStringLiteral("1 (2).bmp") : picture;
        QCOMPARE(QFileInfo::exists(Path.Self + QStringLiteral("Errors/1/") + inErrors), !byOperator);
        QCOMPARE(
            QFileInfo::exists(Path.Self + QStringLiteral("Errors/1/") + inErrors + QStringLiteral(".ini")),
            !byOperator);
        if (nameTaken) {
            QFile first(taken);
            QVERIFY(first.open(QIODevice::ReadOnly));
            QCOMPARE(first.readAll(), QByteArray("the first customer's picture"));
        }
        QVERIFY(!QFileInfo::exists(SentFolderPath(Path.Data, QString::number(row))));
        m_engine->Stop();
    }

private:
    std::unique_ptr<TTestFolder> m_folder;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrintEngine> m_engine;
    QStringList m_log;
    int m_job = 0;
};

QTEST_GUILESS_MAIN(TestOperatorActions)
#include "test_operatoractions.moc"
