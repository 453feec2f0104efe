// Delivery of the events to webhooks, against receivers on loopback: the JSON and its signature with
// the secret of Data/WebhookSecret, every URL getting the events in order; a URL that refuses the
// connection at first is tried again and gets the event once it listens; a receiver that accepts and
// never answers is given up after its attempts, each told once in the log; a URL failing for long keeps
// a bounded queue.
#include "TestFolder.h"
#include "WebhookReceiver.h"
#include "core/alerts/AlertEvent.h"
#include "core/alerts/AlertSettings.h"
#include "core/alerts/WebhookSecret.h"
#include "core/alerts/WebhookSender.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

namespace {
// A port nothing listens on now.
quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
} // namespace

class TestWebhookDelivery : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    QStringList m_log;

    TWebhookSender::TLog log() {
        return [this](const QString& line) { m_log << line; };
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_log.clear();
    }

    // Three events to two receivers: each gets all three in order, as signed JSON with the event's
    // name in its header, the time with its offset and this machine's name.
    void eachUrlGetsSignedJsonInOrder() {
        TWebhookReceiver first, second;
        QVERIFY(first.Listen());
        QVERIFY(second.Listen());
        const QByteArray secret = TWebhookSecret(TWebhookSecret::FileIn(Path.Data)).ReadOrCreate();
        TWebhookSender sender(log());
        sender.SetTargets({first.Url(), second.Url(QStringLiteral("/other?token=1"))});
        const QList<TAlertEvent> events = {OrderFinishedEvent(QStringLiteral("Заказ 1")),
                                           PictureToErrorsEvent(QStringLiteral("2"), QStringLiteral("a.bmp"),
                                                                QStringLiteral("файл повреждён")),
                                           OrderFinishedEvent(QStringLiteral("3"))};
        for (const TAlertEvent& event : events)
            sender.Send(AlertKindName(event.Kind), event.Body(QSysInfo::machineHostName()), secret);

        const QStringList expected = {QStringLiteral("order_finished"), QStringLiteral("picture_to_errors"),
                                      QStringLiteral("order_finished")};
        for (TWebhookReceiver* receiver : {&first, &second}) {
            QTRY_COMPARE_WITH_TIMEOUT(receiver->Delivered(), expected, 20000);
            QCOMPARE(receiver->Requests().size(), 3);
            for (const TWebhookReceiver::TRequest& request : receiver->Requests()) {
                QCOMPARE(request.Method, QByteArray("POST"));
                QCOMPARE(request.Headers.value("content-type"), QByteArray("application/json"));
                QCOMPARE(request.Headers.value("x-qarn-event"), request.Event().toUtf8());
                QVERIFY(request.SignedWith(secret));
                QVERIFY(!request.SignedWith(secret + "x"));
                const QJsonObject json = request.Json();
                QCOMPARE(json.value(QStringLiteral("server")).toString(), QSysInfo::machineHostName());
                const QString time = json.value(QStringLiteral("time")).toString();
                QVERIFY2(QRegularExpression(
                             QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                             .match(time)
                             .hasMatch(),
                         qPrintable(time));
                QVERIFY(QDateTime::fromString(time, Qt::ISODate).isValid());
            }
        }
        QCOMPARE(second.Requests().first().Path, QByteArray("/other?token=1"));
        const QJsonObject toErrors = first.DeliveredJson().at(1);
        QCOMPARE(toErrors.value(QStringLiteral("order")).toString(), QStringLiteral("2"));
        QCOMPARE(toErrors.value(QStringLiteral("picture")).toString(), QStringLiteral("a.bmp"));
        QCOMPARE(toErrors.value(QStringLiteral("reason")).toString(), QStringLiteral("файл повреждён"));
        QCOMPARE(first.DeliveredJson().at(0).value(QStringLiteral("order")).toString(),
                 QStringLiteral("Заказ 1"));
        // The receiver has the last event before the sender reads its answer.
        QTRY_COMPARE_WITH_TIMEOUT(sender.Waiting(), 0, 10000);
        QVERIFY(m_log.isEmpty());
    }

    // Nothing listens on the port at first: the failure is logged once, the event is tried again, and
    // once a receiver listens there it gets the event; that the URL answers again is logged once.
    void aRefusedConnectionIsTriedAgainUntilDelivered() {
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/hook").arg(port));
        TWebhookSender sender(log());
        // The later pauses leave the receiver ample time to start.
        sender.SetTiming({5000, {100, 5000, 20000}});
        sender.SetTargets({url});
        QSignalSpy delivered(&sender, &TWebhookSender::delivered);
        sender.Send(QStringLiteral("order_finished"),
                    OrderFinishedEvent(QStringLiteral("7")).Body(QStringLiteral("h")), "secret");
        const QString failing = QStringLiteral("Webhook http://127.0.0.1:%1/hook не отвечает: ").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(!m_log.isEmpty(), 20000);
        QVERIFY2(m_log.first().startsWith(failing), qPrintable(m_log.first()));

        TWebhookReceiver receiver;
        QVERIFY(receiver.Listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Delivered(), QStringList{QStringLiteral("order_finished")}, 60000);
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(delivered.first().at(0).toUrl(), url);
        QCOMPARE(m_log,
                 (QStringList{m_log.first(),
                              QStringLiteral("Webhook http://127.0.0.1:%1/hook снова отвечает").arg(port)}));
    }

    // A receiver that accepts and never answers: each attempt ends at its time, the event is tried again
    // after each pause and then given up, told once in the log; the next event, answered, is delivered and
    // the log says the URL answers again and how many events it missed.
    void aReceiverThatNeverAnswersIsGivenUpAfterItsAttempts() {
        TWebhookReceiver receiver;
        QVERIFY(receiver.Listen());
        receiver.Hold(true);
        TWebhookSender sender(log());
        sender.SetTiming({300, {50, 100, 150}});
        sender.SetTargets({receiver.Url(QStringLiteral("/a?key=hidden"))});
        QSignalSpy givenUp(&sender, &TWebhookSender::givenUp);
        sender.Send(QStringLiteral("order_finished"),
                    OrderFinishedEvent(QStringLiteral("1")).Body(QStringLiteral("h")), "s");
        QTRY_COMPARE_WITH_TIMEOUT(givenUp.size(), 1, 30000);
        QCOMPARE(givenUp.first().at(1).toString(), QStringLiteral("order_finished"));
        QCOMPARE(givenUp.first().at(2).toString(), QStringLiteral("нет ответа за 0.3 с"));
        // The first attempt and three more, each the same request.
        QTRY_COMPARE(receiver.Requests().size(), 4);
        for (const TWebhookReceiver::TRequest& request : receiver.Requests())
            QCOMPARE(request.Body, receiver.Requests().first().Body);
        const QString url = QStringLiteral("http://127.0.0.1:%1/a").arg(receiver.Port());
        QCOMPARE(m_log, QStringList{QStringLiteral("Webhook ") + url +
                                    QStringLiteral(" не отвечает: нет ответа за 0.3 с")});

        // The abandoned connections closed, the receiver answers again.
        QTRY_COMPARE(receiver.HeldOpen(), 0);
        receiver.Hold(false);
        sender.Send(QStringLiteral("order_finished"),
                    OrderFinishedEvent(QStringLiteral("2")).Body(QStringLiteral("h")), "s");
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Delivered(), QStringList{QStringLiteral("order_finished")}, 20000);
        QCOMPARE(receiver.DeliveredJson().first().value(QStringLiteral("order")).toString(),
                 QStringLiteral("2"));
        QTRY_COMPARE(m_log.size(), 2);
        QCOMPARE(m_log.last(), QStringLiteral("Webhook ") + url +
                                   QStringLiteral(" снова отвечает (не доставлено событий: 1)"));
    }

    // Answers other than 2xx, and redirects, are no delivery.
    void anAnswerOtherThanSuccessIsNoDelivery_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("not found") << 404;
        QTest::newRow("redirect") << 302;
    }
    void anAnswerOtherThanSuccessIsNoDelivery() {
        QFETCH(int, status);
        TWebhookReceiver receiver;
        QVERIFY(receiver.Listen());
        receiver.SetStatus(status);
        TWebhookSender sender(log());
        sender.SetTiming({5000, {10}});
        sender.SetTargets({receiver.Url()});
        QSignalSpy givenUp(&sender, &TWebhookSender::givenUp);
        QSignalSpy delivered(&sender, &TWebhookSender::delivered);
        sender.Send(QStringLiteral("test"), TestEvent().Body(QStringLiteral("h")), "s");
        QTRY_COMPARE_WITH_TIMEOUT(givenUp.size(), 1, 20000);
        QCOMPARE(givenUp.first().at(2).toString(), QStringLiteral("ответ HTTP %1 Test").arg(status));
        QCOMPARE(receiver.Requests().size(), 2);
        QCOMPARE(delivered.size(), 0);
        QCOMPARE(m_log.size(), 1);
    }

    // A URL that does not answer for long keeps at most kQueueLimit events: the oldest waiting are given
    // up first, never the one under way.
    void aFailingUrlKeepsABoundedQueue() {
        TWebhookReceiver receiver;
        QVERIFY(receiver.Listen());
        receiver.Hold(true);
        TWebhookSender sender(log());
        sender.SetTiming({60000, {}});
        sender.SetTargets({receiver.Url()});
        QSignalSpy givenUp(&sender, &TWebhookSender::givenUp);
        for (int i = 0; i < TWebhookSender::kQueueLimit + 2; ++i)
            sender.Send(QStringLiteral("e%1").arg(i),
                        OrderFinishedEvent(QString::number(i)).Body(QStringLiteral("h")), "s");
        QCOMPARE(sender.Waiting(), TWebhookSender::kQueueLimit);
        QCOMPARE(givenUp.size(), 2);
        QCOMPARE(givenUp.at(0).at(1).toString(), QStringLiteral("e1"));
        QCOMPARE(givenUp.at(1).at(1).toString(), QStringLiteral("e2"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Requests().size(), 1, 20000);
        QCOMPARE(receiver.Requests().first().Json().value(QStringLiteral("order")).toString(),
                 QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestWebhookDelivery)
#include "test_webhookdelivery.moc"
