// The printers' views turned into the events webhooks are told of.
#include "core/alerts/PrinterAlerts.h"

#include <QSet>

bool TPrinterAlerts::NeedsAttention(const QString& state) {
    // PrinterStateWord's words for what a person must fix at the printer; a queue the operator stopped,
    // one refusing jobs or the system not answering are told elsewhere.
    static const QSet<QString> kWords = {
        QStringLiteral("нет бумаги"),    QStringLiteral("замятие бумаги"), QStringLiteral("открыта крышка"),
        QStringLiteral("нет чернил или ленты"), QStringLiteral("не в сети"),
    };
    return kWords.contains(state);
}

QList<TAlertEvent> TPrinterAlerts::Update(const QList<TPrinterView>& printers) {
    QList<TAlertEvent> events;
    QHash<QString, TSeen> seen;
    for (const TPrinterView& printer : printers) {
        TSeen now = m_seen.value(printer.Name);
        if (NeedsAttention(printer.State)) {
            if (now.Attention != printer.State)
                events << PrinterAttentionEvent(printer);
            now.Attention = printer.State;
        } else if (!now.Attention.isEmpty() && printer.Usable) {
            // Back only once it takes pictures: a pause or a silent system in between tells nothing.
            events << PrinterOkEvent(printer, now.Attention);
            now.Attention.clear();
        }
        if (printer.Low && !now.Low)
            events << MediaLowEvent(printer);
        now.Low = printer.Low;
        seen.insert(printer.Name, now);
    }
    m_seen = seen;
    return events;
}
