#pragma once

#include "core/engine/PrinterStates.h"
#include "core/engine/QueueView.h"
#include "core/engine/ServerState.h"
#include "core/journal/JournalStatistics.h"
#include "core/journal/PrintJournal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The engine's and the journal's values as the API's JSON names them (docs/API.md).
namespace ViewJson {
// "running", "waiting_for_printer", "stopped", "stopped_by_error".
QString StateName(TServerState state);
// Every state, in the order of TServerState.
QList<TServerState> States();

QJsonObject Order(const TOrderView& order);
QJsonObject Printer(const TPrinterView& printer);
QJsonArray Printers(const QList<TPrinterView>& printers);
QJsonObject HistoryRow(const TJournalEntry& entry);
// {"name"|"day", "pictures", "copies", "sum"}; the sum as the window writes it ("12,50").
QJsonObject StatsLine(const TStatsLine& line, bool day = false);
QJsonObject Statistics(const TJournalStatistics& stats);
// A day as the API writes it: yyyy-MM-dd.
QString Day(const QDate& day);
} // namespace ViewJson
