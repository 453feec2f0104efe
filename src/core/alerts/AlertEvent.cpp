// The events webhooks are told of, each with its fields and its words, and their JSON.
#include "core/alerts/AlertEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdlib>

QString AlertKindName(TAlertKind kind) {
    switch (kind) {
    case TAlertKind::ErrorStop:
        return QStringLiteral("error_stop");
    case TAlertKind::PrinterWaitBegan:
        return QStringLiteral("printer_wait_began");
    case TAlertKind::PrinterWaitEnded:
        return QStringLiteral("printer_wait_ended");
    case TAlertKind::PrinterAttention:
        return QStringLiteral("printer_attention");
    case TAlertKind::PrinterOk:
        return QStringLiteral("printer_ok");
    case TAlertKind::MediaLow:
        return QStringLiteral("media_low");
    case TAlertKind::OrderFinished:
        return QStringLiteral("order_finished");
    case TAlertKind::PictureToErrors:
        return QStringLiteral("picture_to_errors");
    case TAlertKind::Test:
        return QStringLiteral("test");
    }
    // This is reached only for a value outside the enumerators, because every enumerator returns
    // inside the switch. The name is then empty.
    return {};
}

QString AlertTime(const QDateTime& time) {
    // The offset written out even for UTC ("+00:00", where Qt would write "Z").
    const int offset = time.offsetFromUtc();
    // The offset is taken in whole minutes without its sign, and the sign is written separately.
    // For example, +10800 seconds gives 180 minutes, written "+03:00", and -16200 seconds gives
    // 270 minutes, written "-04:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray TAlertEvent::Body(const QString& server) const {
    // The event's own fields go in first and the four common keys are inserted after them. A field
    // with one of those names is therefore replaced by the common value.
    QJsonObject body = Fields;
    body.insert(QStringLiteral("event"), AlertKindName(Kind));
    body.insert(QStringLiteral("time"), AlertTime(Time));
    body.insert(QStringLiteral("server"), server);
    body.insert(QStringLiteral("text"), Text);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {
// The time is not set here: the event keeps the current time taken by TAlertEvent's member
// initializer when it is made.
TAlertEvent Event(TAlertKind kind, const QString& text, const QJsonObject& fields = {}) {
    TAlertEvent event;
    event.Kind = kind;
    event.Text = text;
    event.Fields = fields;
    return event;
}

// Joins order and picture with a slash, so order "A12" and picture "1.jpg" give "A12/1.jpg".
QString PictureName(const QString& order, const QString& picture) {
    return order + QLatin1Char('/') + picture;
}
} // namespace

TAlertEvent ErrorStopEvent(const TErrorStop& stop) {
    QString text = QStringLiteral("Печать остановлена из-за ошибки");
    // The picture is named in the text only when the order is known. The JSON carries both order
    // and picture either way, even when they are empty.
    if (!stop.Order.isEmpty())
        text += QStringLiteral(": ") + PictureName(stop.Order, stop.File);
    // Only the last of the lines is quoted in the text, while "lines" in the JSON keeps all of
    // them.
    if (!stop.Lines.isEmpty())
        text += QStringLiteral(" (") + stop.Lines.constLast() + QLatin1Char(')');
    return Event(TAlertKind::ErrorStop, text,
                 {{QStringLiteral("order"), stop.Order},
                  {QStringLiteral("picture"), stop.File},
                  {QStringLiteral("lines"), QJsonArray::fromStringList(stop.Lines)}});
}

TAlertEvent PrinterWaitEvent(bool began, TServerState state) {
    // The text for a wait that began names no state. The text for a wait that ended appends the
    // state the server moved to. Both put that state under "state".
    if (began)
        return Event(TAlertKind::PrinterWaitBegan, QStringLiteral("Печать ждёт готового принтера"),
                     {{QStringLiteral("state"), ServerStateWord(state)}});
    return Event(TAlertKind::PrinterWaitEnded,
                 QStringLiteral("Печать больше не ждёт принтера: ") + ServerStateWord(state),
                 {{QStringLiteral("state"), ServerStateWord(state)}});
}

TAlertEvent PrinterAttentionEvent(const TPrinterView& printer) {
    QString text = QStringLiteral("Принтер ") + printer.Name + QStringLiteral(": ") + printer.State;
    // The message is added in parentheses only when it is non-empty. The JSON still sends
    // "message" even when it is empty.
    if (!printer.Message.isEmpty())
        text += QStringLiteral(" (") + printer.Message + QLatin1Char(')');
    return Event(TAlertKind::PrinterAttention, text,
                 {{QStringLiteral("printer"), printer.Name},
                  {QStringLiteral("state"), printer.State},
                  {QStringLiteral("message"), printer.Message}});
}

TAlertEvent PrinterOkEvent(const TPrinterView& printer, const QString& was) {
    return Event(TAlertKind::PrinterOk,
                 QStringLiteral("Принтер ") + printer.Name + QStringLiteral(" снова готов"),
                 {{QStringLiteral("printer"), printer.Name},
                  {QStringLiteral("state"), printer.State},
                  {QStringLiteral("was"), was}});
}

TAlertEvent MediaLowEvent(const TPrinterView& printer) {
    QString text = QStringLiteral("Принтер ") + printer.Name + QStringLiteral(": заканчиваются чернила или лента");
    // A negative Remaining is left out of the text, but it is still sent unchanged under
    // "remaining", beside the threshold.
    if (printer.Remaining >= 0)
        text += QStringLiteral(" (осталось отпечатков: %1)").arg(printer.Remaining);
    return Event(TAlertKind::MediaLow, text,
                 {{QStringLiteral("printer"), printer.Name},
                  {QStringLiteral("remaining"), printer.Remaining},
                  {QStringLiteral("threshold"), printer.Threshold}});
}

TAlertEvent OrderFinishedEvent(const QString& order) {
    return Event(TAlertKind::OrderFinished, QStringLiteral("Заказ ") + order + QStringLiteral(" напечатан"),
                 {{QStringLiteral("order"), order}});
}

TAlertEvent PictureToErrorsEvent(const QString& order, const QString& picture, const QString& reason) {
    return Event(TAlertKind::PictureToErrors,
                 QStringLiteral("Файл ") + PictureName(order, picture) +
                     QStringLiteral(" перенесён в папку ошибок: ") + reason,
                 {{QStringLiteral("order"), order},
                  {QStringLiteral("picture"), picture},
                  {QStringLiteral("reason"), reason}});
}

TAlertEvent TestEvent() {
    // This is the only event without fields of its own, so its body has just the four common keys.
    return Event(TAlertKind::Test, QStringLiteral("Проверка оповещений"));
}
