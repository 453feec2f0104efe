/*
 * Turns journal rows into sums for a period, by format, by printer and by day, and lays those sums
 * out as table rows and as semicolon-separated CSV. ComputeStatistics keeps only the rows that
 * count as printed and fall on a day of the period. It feeds each row into one TTally for its bill
 * name, its printer and its day, and into a running total. Lines then turns the format and printer
 * maps into named lines. StatisticsRows fixes the order of the sections, and StatisticsCsv passes
 * each of those rows through CsvLine and CsvField, so the page and the file share one layout.
 */
#include "core/journal/JournalStatistics.h"

#include <QMap>
#include <QSet>
#include <cmath>

namespace {
// One line's sums while they are counted, with the pictures already counted.
struct TTally {
    TStatsLine Line;
    QSet<QString> Pictures;
    QSet<QString> Formats; // of a bill name's line: the formats billed under it

    // A picture key already seen adds copies and sum but no further picture, so a picture split
    // over several jobs counts once per tally. The sum is the per-print cost times that row's
    // copies: for example, cost 12.5 with 4 copies adds 50.
    void Add(const TJournalEntry& entry, const QString& picture) {
        if (!Pictures.contains(picture)) {
            Pictures.insert(picture);
            ++Line.Pictures;
        }
        Line.Copies += entry.Copies;
        Line.Sum += entry.Cost * entry.Copies;
    }
};

// QMap iterates in key order, so the lines come out sorted by bill name or printer name. Only
// format tallies fill the Formats set, so printer lines keep their plain key.
QList<TStatsLine> Lines(const QMap<QString, TTally>& tallies) {
    QList<TStatsLine> lines;
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        lines << it->Line;
        lines.last().Name = it.key();
        // A bill name that is not the format's own is shown with the formats billed under it.
        QStringList formats(it->Formats.cbegin(), it->Formats.cend());
        // A bill name whose only format is itself stays plain. Otherwise the name changes: for
        // example, key «Фото 20x15» with the formats {15x20} becomes "15x20 («Фото 20x15»)", and
        // several formats are sorted and joined with ", ".
        if (!formats.isEmpty() && formats != QStringList{it.key()}) {
            formats.sort();
            lines.last().Name =
                formats.join(QStringLiteral(", ")) + QStringLiteral(" («") + it.key() + QStringLiteral("»)");
        }
    }
    return lines;
}

QString CountText(int value) {
    return QString::number(value);
}

QStringList Row(const QString& section, const QString& name, const TStatsLine& line) {
    return {section, name, CountText(line.Pictures), CountText(line.Copies), MoneyText(line.Sum)};
}

// A field is quoted only when it holds the separator, a quote or a line break; inside the quotes
// each quote is doubled, so a"b becomes "a""b".
QByteArray CsvField(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return utf8;
    QByteArray quoted = utf8;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

QByteArray CsvLine(const QStringList& fields) {
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ';';
        line += CsvField(fields.at(i));
    }
    return line + "\r\n";
}
} // namespace

bool CountsAsPrinted(const TJournalEntry& entry) {
    return entry.State == QLatin1StringView("sent") || entry.State == QLatin1StringView("completed");
}

// Both ends count: From equal to To gives 1, and From six days before To gives 7.
int TStatsPeriod::Days() const {
    if (!From.isValid() || !To.isValid() || To < From)
        return 0;
    return int(From.daysTo(To)) + 1;
}

// The upper bound is the start of the day after To, which matches the query's strict "time < To",
// so rows from all of the last day are included. A Limit of -1 reaches SQLite as LIMIT -1, which
// returns every row.
TPrintJournal::TFilter TStatsPeriod::Filter() const {
    TPrintJournal::TFilter filter;
    filter.From = From.startOfDay();
    filter.To = To.addDays(1).startOfDay();
    filter.Limit = -1;
    return filter;
}

// Week starts six days back, so together with today it spans seven days. Month starts on the first
// of today's month, so on that first day it is one day long.
TStatsPeriod StatsPeriod(TStatsPeriodKind kind, const QDate& today, const QDate& from, const QDate& to) {
    switch (kind) {
    case TStatsPeriodKind::Today:
        return {today, today};
    case TStatsPeriodKind::Week:
        return {today.addDays(-6), today};
    case TStatsPeriodKind::Month:
        return {QDate(today.year(), today.month(), 1), today};
    case TStatsPeriodKind::Custom:
        break;
    }
    // Custom dates are put in order, so From never comes after To.
    return from <= to ? TStatsPeriod{from, to} : TStatsPeriod{to, from};
}

TJournalStatistics ComputeStatistics(const QList<TJournalEntry>& entries, const TStatsPeriod& period) {
    TJournalStatistics stats;
    stats.Period = period;
    QMap<QString, TTally> formats;
    QMap<QString, TTally> printers;
    QMap<QDate, TTally> days;
    TTally total;
    for (const TJournalEntry& entry : entries) {
        const QDate day = entry.Time.date();
        // A row's date must lie within From..To inclusive, so rows read with a wider filter are
        // still cut to the period.
        if (!CountsAsPrinted(entry) || day < period.From || day > period.To)
            continue;
        // A picture is known by order, name, size and change time, so the same file edited between
        // prints counts as two pictures.
        const QString picture = entry.Picture.Order + QLatin1Char('/') + entry.Picture.Picture +
                                QLatin1Char('|') + QString::number(entry.Picture.Size) + QLatin1Char('|') +
                                QString::number(entry.Picture.ModifiedMs);
        // Rows without a bill name group under their format; the formats billed under each name
        // are collected to label its line.
        TTally& format = formats[entry.BillName.isEmpty() ? entry.Format : entry.BillName];
        format.Add(entry, picture);
        if (!entry.Format.isEmpty())
            format.Formats.insert(entry.Format);
        printers[entry.Printer].Add(entry, picture);
        days[day].Add(entry, picture);
        total.Add(entry, picture);
    }
    stats.Formats = Lines(formats);
    stats.Printers = Lines(printers);
    // Every day of the period gets a line even without prints, because QMap::value returns a
    // default TTally with zero sums for a missing day. An invalid period gives Days() 0 and so no
    // day lines.
    for (int i = 0; i < period.Days(); ++i) {
        const QDate day = period.From.addDays(i);
        TStatsLine line = days.value(day).Line;
        line.Name = day.toString(QStringLiteral("dd.MM.yyyy"));
        line.Day = day;
        stats.Days << line;
    }
    stats.Total = total.Line;
    stats.Total.Name = QStringLiteral("Итого");
    return stats;
}

QStringList StatisticsHeader() {
    return {QStringLiteral("Раздел"), QStringLiteral("Название"), QStringLiteral("Снимков"),
            QStringLiteral("Копий"), QStringLiteral("Сумма")};
}

QList<QStringList> StatisticsRows(const TJournalStatistics& stats) {
    QList<QStringList> rows;
    for (const TStatsLine& line : stats.Formats)
        rows << Row(QStringLiteral("Формат"), line.Name, line);
    for (const TStatsLine& line : stats.Printers)
        rows << Row(QStringLiteral("Принтер"), line.Name, line);
    // Days without pictures are left out of the table, although TJournalStatistics::Days keeps
    // them.
    for (const TStatsLine& line : stats.Days)
        if (line.Pictures > 0)
            rows << Row(QStringLiteral("День"), line.Name, line);
    rows << Row(QStringLiteral("Итого"), QString(), stats.Total);
    return rows;
}

QString MoneyText(double value) {
    // The value is rounded to cents first, and a zero result, even the -0 a tiny negative sum
    // rounds to, prints as 0,00. For example, 19.999 becomes 1999.9, rounds to 2000 and prints as
    // "20,00".
    const double cents = std::round(value * 100.0);
    QString text = QString::number(cents == 0 ? 0.0 : cents / 100.0, 'f', 2);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

QByteArray StatisticsCsv(const TJournalStatistics& stats) {
    // Starts with the UTF-8 byte order mark the header promises, then the header line and each
    // row.
    QByteArray csv("\xEF\xBB\xBF");
    csv += CsvLine(StatisticsHeader());
    for (const QStringList& row : StatisticsRows(stats))
        csv += CsvLine(row);
    return csv;
}
