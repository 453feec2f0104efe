/*
 * Renders Metrics::TFigures as Prometheus text exposition. Each metric family starts with its HELP
 * and TYPE lines, written by Family, followed by one sample per label set. The header is written
 * even when a family has no samples. LabelValue escapes every printer and format name before it is
 * put inside quotes.
 */
#include "web/Metrics.h"

#include "web/ViewJson.h"

namespace {
void Family(QByteArray& text, const char* name, const char* type, const char* help) {
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Builds the {printer="…",format="…"} label set shared by both job counters.
QByteArray PrinterFormat(const QPair<QString, QString>& key) {
    return "{printer=\"" + Metrics::LabelValue(key.first) + "\",format=\"" + Metrics::LabelValue(key.second) +
           "\"}";
}
} // namespace

namespace Metrics {
QByteArray LabelValue(const QString& value) {
    QByteArray escaped;
    // The escaping runs over UTF-8 bytes. The bytes of a multi-byte character never equal '\\',
    // '"' or '\n', so those characters pass through unchanged. For example, a"b becomes a\"b.
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray Text(const TFigures& figures) {
    QByteArray text;
    Family(text, "qarn_state", "gauge", "The server's state: 1 for the state it is in, 0 for the others.");
    // Every known state gets a sample: 1 for figures.State and 0 for all the others.
    for (const TServerState state : ViewJson::States())
        text += "qarn_state{state=\"" + ViewJson::StateName(state).toUtf8() + "\"} " +
                (state == figures.State ? "1" : "0") + '\n';

    Family(text, "qarn_pictures_waiting", "gauge", "Pictures waiting in ToPrint.");
    text += "qarn_pictures_waiting " + QByteArray::number(figures.PicturesWaiting) + '\n';

    Family(text, "qarn_jobs_sent_total", "counter", "Jobs the printing system took, per printer and format.");
    for (auto it = figures.Jobs.Sent.cbegin(); it != figures.Jobs.Sent.cend(); ++it)
        text +=
            "qarn_jobs_sent_total" + PrinterFormat(it.key()) + ' ' + QByteArray::number(it.value()) + '\n';

    Family(text, "qarn_jobs_failed_total", "counter",
           "Jobs that ended aborted or cancelled, per printer and format.");
    // The loop runs over Sent's keys, so every (printer, format) pair with a sent counter also
    // gets a failed counter; value() gives 0 where Failed has no entry.
    for (auto it = figures.Jobs.Sent.cbegin(); it != figures.Jobs.Sent.cend(); ++it)
        text += "qarn_jobs_failed_total" + PrinterFormat(it.key()) + ' ' +
                QByteArray::number(figures.Jobs.Failed.value(it.key())) + '\n';

    Family(text, "qarn_prints_remaining", "gauge", "Prints left on the loaded media, where known.");
    for (const TPrinterView& printer : figures.Printers)
        if (printer.Remaining >= 0)
            text += "qarn_prints_remaining{printer=\"" + LabelValue(printer.Name) + "\"} " +
                    QByteArray::number(printer.Remaining) + '\n';

    Family(text, "qarn_seconds_since_last_print", "gauge", "Seconds since the last picture went out.");
    if (figures.Jobs.LastPrint.isValid())
        text += "qarn_seconds_since_last_print " +
                QByteArray::number(std::max<qint64>(0, figures.Jobs.LastPrint.secsTo(figures.Now))) + '\n';
    return text;
}
} // namespace Metrics
