/*
 * Converts engine and journal views into the JSON objects the console API returns, one function
 * per kind of value. The functions build on one another: Printers maps Printer over a list,
 * Statistics builds its lists and total with StatsLine, and every day field goes through Day. None
 * of them keeps state, so each result depends only on its argument.
 */
#include "web/ViewJson.h"

#include "core/journal/JournalView.h"
#include "core/pictures/PictureNames.h"

namespace ViewJson {
QString StateName(TServerState state) {
    // A value outside the listed cases yields an empty string.
    switch (state) {
    case TServerState::Running:
        return QStringLiteral("running");
    case TServerState::WaitingForPrinter:
        return QStringLiteral("waiting_for_printer");
    case TServerState::WaitingForFolder:
        return QStringLiteral("waiting_for_folder");
    case TServerState::Stopped:
        return QStringLiteral("stopped");
    case TServerState::StoppedByError:
        return QStringLiteral("stopped_by_error");
    }
    return {};
}

// The same five states that StateName names, in the same order; adding a state means adding it to
// both.
QList<TServerState> States() {
    return {TServerState::Running, TServerState::WaitingForPrinter, TServerState::WaitingForFolder,
            TServerState::Stopped, TServerState::StoppedByError};
}

QJsonObject Order(const TOrderView& order) {
    // The order's state is the first that applies: an error, then in hand (printing), held,
    // express, else waiting. A held express order with no error therefore reads held, and one in
    // hand reads printing even if held.
    QString state = QStringLiteral("waiting");
    if (!order.Error.isEmpty())
        state = QStringLiteral("error");
    else if (order.InHand)
        state = QStringLiteral("printing");
    else if (order.Held)
        state = QStringLiteral("held");
    else if (order.Express)
        state = QStringLiteral("express");
    QJsonArray items;
    // Each picture carries a type derived from its name, its copies and its own waiting reason.
    for (const TPictureView& picture : order.Pictures)
        items.append(QJsonObject{{QStringLiteral("name"), picture.Name},
                                 {QStringLiteral("type"), PictureTypeOfName(picture.Name)},
                                 {QStringLiteral("copies"), picture.Copies},
                                 {QStringLiteral("reason"), picture.Waiting}});
    // Done and total counts come in pairs for pictures and copies. held and express stay separate
    // flags, since state shows only the first that applied.
    return {{QStringLiteral("name"), order.Name},
            {QStringLiteral("pictures_printed"), order.PicturesDone},
            {QStringLiteral("pictures"), order.PicturesTotal},
            {QStringLiteral("copies_printed"), order.CopiesDone},
            {QStringLiteral("copies"), order.CopiesTotal},
            {QStringLiteral("state"), state},
            {QStringLiteral("held"), order.Held},
            {QStringLiteral("express"), order.Express},
            {QStringLiteral("reason"), order.Error},
            {QStringLiteral("items"), items}};
}

// A negative Remaining becomes JSON null, so an unknown remainder is told apart from zero.
QJsonObject Printer(const TPrinterView& printer) {
    return {
        {QStringLiteral("name"), printer.Name},
        {QStringLiteral("state"), printer.State},
        {QStringLiteral("message"), printer.Message},
        {QStringLiteral("markers"), printer.Markers},
        {QStringLiteral("queued_jobs"), printer.QueuedJobs},
        {QStringLiteral("usable"), printer.Usable},
        {QStringLiteral("paused"), printer.Paused},
        {QStringLiteral("remaining"), printer.Remaining < 0 ? QJsonValue() : QJsonValue(printer.Remaining)},
        {QStringLiteral("threshold"), printer.Threshold},
        {QStringLiteral("low"), printer.Low}};
}

QJsonArray Printers(const QList<TPrinterView>& printers) {
    QJsonArray list;
    for (const TPrinterView& printer : printers)
        list.append(Printer(printer));
    return list;
}

// cost is the entry's unit cost times its copies, written by MoneyText. archived is true whenever
// the entry names an archive folder.
QJsonObject HistoryRow(const TJournalEntry& entry) {
    return {{QStringLiteral("id"), entry.Id},
            {QStringLiteral("time"), entry.Time.toString(Qt::ISODate)},
            {QStringLiteral("order"), entry.Picture.Order},
            {QStringLiteral("picture"), entry.Picture.Picture},
            {QStringLiteral("format"), entry.Format},
            {QStringLiteral("printer"), entry.Printer},
            {QStringLiteral("copies"), entry.Copies},
            {QStringLiteral("state"), entry.State},
            {QStringLiteral("state_text"), JournalStateText(entry.State)},
            {QStringLiteral("cost"), MoneyText(entry.Cost * entry.Copies)},
            {QStringLiteral("reprint_of"), entry.ReprintOf},
            {QStringLiteral("archived"), !entry.ArchiveFolder.isEmpty()}};
}

// A line carries either day or name, never both: day is true for the days list, false for formats,
// printers and the plain lines Status uses.
QJsonObject StatsLine(const TStatsLine& line, bool day) {
    QJsonObject object{{QStringLiteral("pictures"), line.Pictures},
                       {QStringLiteral("copies"), line.Copies},
                       {QStringLiteral("sum"), MoneyText(line.Sum)}};
    if (day)
        object.insert(QStringLiteral("day"), Day(line.Day));
    else
        object.insert(QStringLiteral("name"), line.Name);
    return object;
}

QJsonObject Statistics(const TJournalStatistics& stats) {
    const auto lines = [](const QList<TStatsLine>& from, bool days) {
        QJsonArray list;
        for (const TStatsLine& line : from)
            list.append(StatsLine(line, days));
        return list;
    };
    // The total keeps neither key: it is built as a named line and then has its name removed.
    QJsonObject total = StatsLine(stats.Total);
    total.remove(QStringLiteral("name"));
    // from and to are the period's bounds, written by Day.
    return {{QStringLiteral("from"), Day(stats.Period.From)},
            {QStringLiteral("to"), Day(stats.Period.To)},
            {QStringLiteral("formats"), lines(stats.Formats, false)},
            {QStringLiteral("printers"), lines(stats.Printers, false)},
            {QStringLiteral("days"), lines(stats.Days, true)},
            {QStringLiteral("total"), total}};
}

// Qt::ISODate gives yyyy-MM-dd; an invalid date gives an empty string.
QString Day(const QDate& day) {
    return day.toString(Qt::ISODate);
}
} // namespace ViewJson
