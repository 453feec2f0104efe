#pragma once

#include "core/engine/PrinterStates.h"
#include "core/engine/ServerState.h"
#include "web/JournalQueries.h"

#include <QByteArray>
#include <QDateTime>

// GET /metrics in Prometheus's text format (version 0.0.4): the server's state, the pictures waiting,
// the jobs sent and failed per printer and format (counters from the journal), the prints left per
// printer (when known) and the seconds since the last picture went out (absent before the first).
namespace Metrics {
struct TFigures {
    TServerState State = TServerState::Stopped;
    int PicturesWaiting = 0;
    QList<TPrinterView> Printers;
    TJournalQueries::TJobCounts Jobs;
    QDateTime Now;
};
QByteArray Text(const TFigures& figures);
// A label's value with \, " and line breaks escaped.
QByteArray LabelValue(const QString& value);

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
} // namespace Metrics
