// The engine's news as webhook events, from the engine's own signals on the fake print system, to a
// receiver on loopback: a printer needing attention holds the queue and comes back (attention, wait
// begun, back, wait ended, the order finished), an error stop with its picture and why, every way a
// picture goes to Errors/ with its reason, low media told once each time it turns low; and a receiver
// that hangs never holds up the printing, its events delivered in order once it answers.
#include "FakePrintSystem.h"
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "WebhookReceiver.h"
#include "core/alerts/AlertNotifier.h"
#include "core/alerts/WebhookSecret.h"
#include "core/engine/ErrorsFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/engine/SentPictures.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QJsonArray>
#include <QtTest>

namespace {
const QString kFormat = QStringLiteral("10x15");
const QString kPrinter = QStringLiteral("Lab");

// How a picture reaches Errors/.
enum class TToErrors { BrokenPicture, OperatorAction, CancelledJob };
} // namespace
Q_DECLARE_METATYPE(TToErrors)

class TestAlertNotifier : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TWebhookReceiver> m_receiver;
    std::unique_ptr<TPrintEngine> m_engine;
    std::unique_ptr<TAlertNotifier> m_notifier;
    QStringList m_log;

    void startNotifier() {
        TAlertSettings settings;
        settings.Webhooks = {m_receiver->Url()};
        settings.SecretFile = TWebhookSecret::FileIn(Path.Data);
        m_notifier = std::make_unique<TAlertNotifier>(*m_engine, settings,
                                                      [this](const QString& line) { m_log << line; });
    }
    // The events delivered of that kind, in order.
    QList<QJsonObject> delivered(const QString& kind) const {
        QList<QJsonObject> events;
        for (const QJsonObject& event : m_receiver->DeliveredJson())
            if (event.value(QStringLiteral("event")).toString() == kind)
                events << event;
        return events;
    }
    QStringList deliveredKinds() const { return m_receiver->Delivered(); }
    void runWorker() {
        m_engine->SetIdlePause(100);
        m_engine->StartWorker(2);
        m_engine->Start();
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(kPrinter));
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, kFormat, kPrinter, true);
        m_receiver = std::make_unique<TWebhookReceiver>();
        QVERIFY(m_receiver->Listen());
        m_engine = std::make_unique<TPrintEngine>(m_system);
        m_log.clear();
        startNotifier();
    }
    void cleanup() {
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine->WaitForWorkerEnd();
        m_notifier.reset();
        m_engine.reset();
        m_receiver.reset();
        m_dir.reset();
    }

    // Out of paper: the printer is told of and the queue waits; paper put in, the printer is back, the
    // wait ends and the order prints. Each is told once, signed with the secret of Data/WebhookSecret.
    void aPrinterNeedingAttentionIsToldAndItsReturnToo() {
        m_system->UpdatePrinter(kPrinter, [](TFakePrinter& printer) {
            printer.Reasons = {QStringLiteral("media-empty-error")};
            printer.Message = QStringLiteral("Paper out");
        });
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        runWorker();
        QTRY_VERIFY_WITH_TIMEOUT(deliveredKinds().contains(QStringLiteral("printer_attention")) &&
                                     deliveredKinds().contains(QStringLiteral("printer_wait_began")),
                                 30000);
        const QJsonObject attention = delivered(QStringLiteral("printer_attention")).first();
        QCOMPARE(attention.value(QStringLiteral("printer")).toString(), kPrinter);
        QCOMPARE(attention.value(QStringLiteral("state")).toString(), QStringLiteral("нет бумаги"));
        QCOMPARE(attention.value(QStringLiteral("message")).toString(), QStringLiteral("Paper out"));
        QVERIFY(m_system->Jobs().isEmpty());

        m_system->UpdatePrinter(kPrinter, [](TFakePrinter& printer) {
            printer.Reasons.clear();
            printer.Message.clear();
        });
        QTRY_VERIFY_WITH_TIMEOUT(deliveredKinds().contains(QStringLiteral("order_finished")) &&
                                     deliveredKinds().contains(QStringLiteral("printer_ok")) &&
                                     deliveredKinds().contains(QStringLiteral("printer_wait_ended")),
                                 30000);
        QCOMPARE(m_system->Jobs().size(), 1);
        const QStringList kinds = deliveredKinds();
        for (const char* kind : {"printer_attention", "printer_ok", "printer_wait_began",
                                 "printer_wait_ended", "order_finished"})
            QVERIFY2(kinds.count(QString::fromLatin1(kind)) == 1, qPrintable(kinds.join(u' ')));
        QVERIFY(kinds.indexOf(QStringLiteral("printer_attention")) <
                kinds.indexOf(QStringLiteral("printer_ok")));
        QVERIFY(kinds.indexOf(QStringLiteral("printer_wait_began")) <
                kinds.indexOf(QStringLiteral("printer_wait_ended")));
        const QJsonObject back = delivered(QStringLiteral("printer_ok")).first();
        QCOMPARE(back.value(QStringLiteral("printer")).toString(), kPrinter);
        QCOMPARE(back.value(QStringLiteral("was")).toString(), QStringLiteral("нет бумаги"));
        QCOMPARE(
            delivered(QStringLiteral("order_finished")).first().value(QStringLiteral("order")).toString(),
            QStringLiteral("o"));

        const QByteArray secret = TWebhookSecret(TWebhookSecret::FileIn(Path.Data)).ReadOrCreate();
        for (const TWebhookReceiver::TRequest& request : m_receiver->Requests())
            QVERIFY2(request.SignedWith(secret), request.Body.constData());
        QVERIFY(m_log.isEmpty());
    }

    // A picture whose format does not exist stops the spooler: the event names the picture and the
    // lines that tell why.
    void anErrorStopTellsItsPictureAndWhy() {
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("e"), QStringLiteral("1.bmp"), Qt::red,
                                QStringLiteral("9x13")));
        runWorker();
        QTRY_COMPARE_WITH_TIMEOUT(delivered(QStringLiteral("error_stop")).size(), 1, 30000);
        QCOMPARE(m_engine->State(), TServerState::StoppedByError);
        const QJsonObject stop = delivered(QStringLiteral("error_stop")).first();
        QCOMPARE(stop.value(QStringLiteral("order")).toString(), QStringLiteral("e"));
        QCOMPARE(stop.value(QStringLiteral("picture")).toString(), QStringLiteral("1.bmp"));
        QStringList lines;
        for (const QJsonValue& line : stop.value(QStringLiteral("lines")).toArray())
            lines << line.toString();
        QCOMPARE(lines, m_engine->ErrorStop().Lines);
        QVERIFY2(lines.contains(QStringLiteral("Причина: формат «9x13» не найден")),
                 qPrintable(lines.join(u'|')));
    }

    void everyPictureMovedToErrorsIsTold_data() {
        QTest::addColumn<TToErrors>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("broken picture, the queue goes on")
            << TToErrors::BrokenPicture << QStringLiteral("формат «9x13» не найден");
        QTest::newRow("the operator's order action")
            << TToErrors::OperatorAction << QStringLiteral("брак бумаги");
        QTest::newRow("a job cancelled in the printing system")
            << TToErrors::CancelledJob << QStringLiteral("задание отменено в системе печати");
    }
    void everyPictureMovedToErrorsIsTold() {
        QFETCH(TToErrors, how);
        QFETCH(QString, reason);
        const QString order = QStringLiteral("b");
        const QString picture = QStringLiteral("1.bmp");
        switch (how) {
        case TToErrors::BrokenPicture: {
            TEngineSettings settings;
            settings.ContinueOnFileError = true;
            m_engine->SetSettings(settings);
            QVERIFY(AddOrderPicture(Path.ToPrint, order, picture, Qt::red, QStringLiteral("9x13")));
            runWorker();
            break;
        }
        case TToErrors::OperatorAction:
            QVERIFY(AddOrderPicture(Path.ToPrint, order, picture, Qt::red, kFormat));
            m_engine->ActOnOrder(order, TPrintEngine::TOrderAction::ToErrors, reason);
            break;
        case TToErrors::CancelledJob: {
            // Our job, sent whole and waiting on the printer, cancelled there by someone else; its
            // picture waits in Data/Sent/<row>/.
            m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
            TPrintJournal& journal = *m_engine->Journal();
            const int job = m_system->AddWaitingJob(kPrinter, order + QLatin1Char('/') + picture);
            TJournalEntry entry;
            entry.Picture = {order, picture, 10, 1000};
            entry.Printer = kPrinter;
            entry.Copies = 1;
            const qint64 row = journal.Begin(entry);
            journal.SetJob(row, job, m_system->Job(job).Uuid);
            QVERIFY(m_system->CancelJob(job));
            journal.MarkSent(row, job);
            journal.SetSentFolder({row}, QString::number(row));
            QVERIFY(AddOrderPicture(Path.Data + QStringLiteral("Sent/"), QString::number(row), picture,
                                    Qt::red, kFormat));
            m_engine->Start();
            m_engine->RunPass();
            break;
        }
        }
        QTRY_COMPARE_WITH_TIMEOUT(delivered(QStringLiteral("picture_to_errors")).size(), 1, 30000);
        const QJsonObject event = delivered(QStringLiteral("picture_to_errors")).first();
        QCOMPARE(event.value(QStringLiteral("order")).toString(), order);
        QCOMPARE(event.value(QStringLiteral("picture")).toString(), picture);
        QCOMPARE(event.value(QStringLiteral("reason")).toString(), reason);
        // The event tells what the note beside the picture says.
        const QList<TErrorPicture> errors = ErrorsFolder::List();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().Order, order);
        QCOMPARE(errors.first().Reason, reason);
        QVERIFY(delivered(QStringLiteral("order_finished")).isEmpty());
    }

    // The operator loaded 21 prints (warned at 20): the first picture printed leaves 20 and the media
    // is told low, with what is left.
    void lowMediaIsToldWhenThePrintsLeftReachTheThreshold() {
        m_engine->SetMediaLoaded(kPrinter, 21);
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("m"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        runWorker();
        QTRY_COMPARE_WITH_TIMEOUT(delivered(QStringLiteral("media_low")).size(), 1, 30000);
        const QJsonObject low = delivered(QStringLiteral("media_low")).first();
        QCOMPARE(low.value(QStringLiteral("printer")).toString(), kPrinter);
        QCOMPARE(low.value(QStringLiteral("remaining")).toInt(), 20);
        QCOMPARE(low.value(QStringLiteral("threshold")).toInt(), 20);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // Low media is told when it turns low, once while it stays low, again after it was refilled (the
    // engine's signal with the views a refill gives).
    void lowMediaIsToldEachTimeItTurnsLow() {
        const auto view = [](bool low, int remaining) {
            TPrinterView printer;
            printer.Name = kPrinter;
            printer.State = QStringLiteral("готов");
            printer.Usable = true;
            printer.Remaining = remaining;
            printer.Threshold = 20;
            printer.Low = low;
            return QList<TPrinterView>{printer};
        };
        for (const auto& [low, remaining] :
             {std::pair{false, 40}, {true, 20}, {true, 12}, {false, 300}, {true, 5}})
            Q_EMIT m_engine->printerStatesChanged(view(low, remaining));
        QTRY_COMPARE_WITH_TIMEOUT(delivered(QStringLiteral("media_low")).size(), 2, 30000);
        QCOMPARE(m_receiver->Delivered(), QStringList(2, QStringLiteral("media_low")));
        const QList<QJsonObject> events = delivered(QStringLiteral("media_low"));
        QCOMPARE(events.at(0).value(QStringLiteral("remaining")).toInt(), 20);
        QCOMPARE(events.at(1).value(QStringLiteral("remaining")).toInt(), 5);
        QCOMPARE(events.at(1).value(QStringLiteral("threshold")).toInt(), 20);
        QCOMPARE(events.at(1).value(QStringLiteral("printer")).toString(), kPrinter);
    }

    // The receiver accepts and never answers: both orders print all the same, their events wait in
    // order, and once it answers they are delivered in the order the orders finished.
    void aHangingReceiverNeverHoldsUpThePrinting() {
        m_receiver->Hold(true);
        m_notifier->Sender().SetTiming({10000, {100, 100, 100}});
        for (const QString& order : {QStringLiteral("a"), QStringLiteral("b")})
            QVERIFY(AddOrderPicture(Path.ToPrint, order, QStringLiteral("1.bmp"), Qt::red, kFormat));
        runWorker();
        QTRY_VERIFY_WITH_TIMEOUT(m_system->Jobs().size() == 2 &&
                                     !QFileInfo::exists(Path.ToPrint + QStringLiteral("a")) &&
                                     !QFileInfo::exists(Path.ToPrint + QStringLiteral("b")),
                                 30000);
        // Both events wait, the first one's request held by the receiver.
        QTRY_COMPARE_WITH_TIMEOUT(m_notifier->Sender().Waiting(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_receiver->Requests().isEmpty(), 30000);
        QVERIFY(m_receiver->Delivered().isEmpty());
        QStringList printed;
        for (const TFakeJob& job : m_system->Jobs())
            printed << job.Ticket.Title.section(QLatin1Char('/'), 0, 0);

        m_receiver->Hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_receiver->Delivered(), QStringList(2, QStringLiteral("order_finished")),
                                  60000);
        QStringList told;
        for (const QJsonObject& event : m_receiver->DeliveredJson())
            told << event.value(QStringLiteral("order")).toString();
        QCOMPARE(told, printed);
        QTRY_COMPARE(m_notifier->Sender().Waiting(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAlertNotifier)
#include "test_alertnotifier.moc"
