#pragma once

#include "core/engine/PrinterStates.h"
#include "core/engine/ServerState.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One event the operator's webhooks are told of, and its JSON: {"event": kind, "time": ISO 8601 with
// the offset from UTC, "server": host name, "text": the event in the operator's words, ...the event's
// own fields}.
enum class TAlertKind {
    ErrorStop,        // the spooler stopped on an error: order, picture, lines
    PrinterWaitBegan, // pictures wait for a printer of their format
    PrinterWaitEnded, // they wait no more: state
    PrinterAttention, // a printer needs the operator: printer, state, message
    PrinterOk,        // it takes pictures again: printer, state, was
    MediaLow,         // a printer's media runs low: printer, remaining, threshold
    OrderFinished,    // an order printed and left ToPrint: order
    PictureToErrors,  // a picture went to Errors/: order, picture, reason
    Test              // the operator's check of the webhooks
};

// The kind as the JSON and the X-Qarn-Event header name it ("error_stop", "printer_wait_began", ...).
QString AlertKindName(TAlertKind kind);

struct TAlertEvent {
    TAlertKind Kind = TAlertKind::Test;
    QDateTime Time = QDateTime::currentDateTime();
    QString Text;       // the event in the operator's words
    QJsonObject Fields; // the event's own fields

    // The body sent: compact JSON, from this server.
    QByteArray Body(const QString& server) const;
};

// The time as ISO 8601 with its offset from UTC ("2026-12-15T14:03:07+03:00").
QString AlertTime(const QDateTime& time);

// The events, each from what the engine tells.
TAlertEvent ErrorStopEvent(const TErrorStop& stop);
TAlertEvent PrinterWaitEvent(bool began, TServerState state);
TAlertEvent PrinterAttentionEvent(const TPrinterView& printer);
TAlertEvent PrinterOkEvent(const TPrinterView& printer, const QString& was);
TAlertEvent MediaLowEvent(const TPrinterView& printer);
TAlertEvent OrderFinishedEvent(const QString& order);
TAlertEvent PictureToErrorsEvent(const QString& order, const QString& picture, const QString& reason);
TAlertEvent TestEvent();
