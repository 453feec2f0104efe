// What the printers' views tell the webhooks, view after view of one printer: a state needing the
// operator told once while it lasts (again for another reason), the return told once the printer takes
// pictures, low media told each time it turns low; a printer that left the list starts afresh.
#include "core/alerts/PrinterAlerts.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// "state|usable|low" for a view of the printer "Lab"; "-" for a look without it.
QList<TPrinterView> Views(const QString& step) {
    if (step == QLatin1String("-"))
        return {};
    const QStringList parts = step.split(QLatin1Char('|'));
    TPrinterView view;
    view.Name = QStringLiteral("Lab");
    view.State = parts.value(0);
    view.Usable = parts.value(1) == QLatin1String("1");
    view.Low = parts.value(2) == QLatin1String("1");
    return {view};
}
} // namespace

class TestPrinterAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsFollowTheViews_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("events"); // "kind state" for each event, in order
        QTest::newRow("ready all along") << QStringList{u"готов|1|0"_s, u"печатает|1|0"_s} << QStringList();
        QTest::newRow("out of paper, told once while it lasts, then back")
            << QStringList{u"готов|1|0"_s,      u"нет бумаги|0|0"_s, u"нет бумаги|0|0"_s,
                           u"нет бумаги|0|0"_s, u"готов|1|0"_s,      u"готов|1|0"_s}
            << QStringList{u"printer_attention нет бумаги"_s, u"printer_ok готов"_s};
        QTest::newRow("another reason is told again")
            << QStringList{u"замятие бумаги|0|0"_s, u"открыта крышка|0|0"_s, u"печатает|1|0"_s}
            << QStringList{u"printer_attention замятие бумаги"_s, u"printer_attention открыта крышка"_s,
                           u"printer_ok печатает"_s};
        QTest::newRow("back only once it takes pictures")
            << QStringList{u"нет чернил или ленты|0|0"_s, u"остановлен|0|0"_s, u"нет связи с CUPS|0|0"_s,
                           u"готов|1|0"_s}
            << QStringList{u"printer_attention нет чернил или ленты"_s, u"printer_ok готов"_s};
        QTest::newRow("stopped by the operator is no attention")
            << QStringList{u"остановлен|0|0"_s, u"готов|1|0"_s} << QStringList();
        QTest::newRow("gone from the list and back offline")
            << QStringList{u"не в сети|0|0"_s, u"-"_s, u"не в сети|0|0"_s}
            << QStringList{u"printer_attention не в сети"_s, u"printer_attention не в сети"_s};
        QTest::newRow("low media once while low, again after a refill")
            << QStringList{u"готов|1|0"_s, u"готов|1|1"_s, u"печатает|1|1"_s, u"готов|1|0"_s, u"готов|1|1"_s}
            << QStringList{u"media_low готов"_s, u"media_low готов"_s};
        QTest::newRow("first seen low and out of paper")
            << QStringList{u"нет бумаги|0|1"_s}
            << QStringList{u"printer_attention нет бумаги"_s, u"media_low нет бумаги"_s};
    }
    void eventsFollowTheViews() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, events);
        TPrinterAlerts alerts;
        QStringList told;
        for (const QString& step : steps)
            for (const TAlertEvent& event : alerts.Update(Views(step)))
                told << AlertKindName(event.Kind) + QLatin1Char(' ') +
                            event.Fields.value(QStringLiteral("state")).toString(Views(step).value(0).State);
        QCOMPARE(told, events);
    }
};

QTEST_GUILESS_MAIN(TestPrinterAlerts)
#include "test_printeralerts.moc"
