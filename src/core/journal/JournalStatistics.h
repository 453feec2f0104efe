#pragma once

#include "core/journal/PrintJournal.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// What a period of the print journal amounts to: pictures, copies and their cost per format (by the
// name the bill gives it), per printer and per day, as the statistics page shows it and as a CSV file
// a Russian spreadsheet opens.
//
// What counts as printed: a row in state "sent" (its job reached the printer's queue whole) or
// "completed" (the printer finished it). Rows still "sending" and "cancelled" or "aborted" ones
// printed nothing anyone pays for and are left out.
bool CountsAsPrinted(const TJournalEntry& entry);

// The periods the page offers.
enum class TStatsPeriodKind { Today, Week, Month, Custom };

// A run of whole days, both ends included.
struct TStatsPeriod {
    QDate From;
    QDate To;

    // The number of days; 0 when the period is empty or not valid.
    int Days() const;
    // The journal's rows of the period (all of them).
    TPrintJournal::TFilter Filter() const;
};

// Сегодня: today. Неделя: the seven days that end today. Месяц: the calendar month up to today.
// Период: from .. to as given (swapped when given the wrong way round).
TStatsPeriod StatsPeriod(TStatsPeriodKind kind, const QDate& today, const QDate& from = {},
                         const QDate& to = {});

// The sums of one format, printer or day.
struct TStatsLine {
    QString Name;
    QDate Day;        // for a day's line
    int Pictures = 0; // pictures printed (a picture sent as several jobs counts once)
    int Copies = 0;
    double Sum = 0; // cost of one print x copies, summed
};

struct TJournalStatistics {
    TStatsPeriod Period;
    // By bill name (the format's name when it has none), by name; a bill name that is not the
    // format's own is named with its formats: "15x20 («Фото 20x15»)".
    QList<TStatsLine> Formats;
    QList<TStatsLine> Printers; // by name
    QList<TStatsLine> Days;     // every day of the period in order, days without prints at 0
    TStatsLine Total;
};

// Sums the rows of the period that count as printed (other rows are passed over).
TJournalStatistics ComputeStatistics(const QList<TJournalEntry>& entries, const TStatsPeriod& period);

// The table as the page and the CSV show it: "Раздел", "Название", "Снимков", "Копий", "Сумма".
QStringList StatisticsHeader();
// The formats, the printers, the days that have prints, then "Итого". Sums with two decimals and a
// decimal comma.
QList<QStringList> StatisticsRows(const TJournalStatistics& stats);

// A sum of money as the table shows it: two decimals, a decimal comma, no thousands separator.
QString MoneyText(double value);

// The table as CSV for a spreadsheet set to Russian: UTF-8 with a byte order mark, ";" between fields,
// CR LF after every line, header first, numbers as the table writes them (decimal comma); a field
// holding ";", a quote or a line break is quoted, its quotes doubled.
QByteArray StatisticsCsv(const TJournalStatistics& stats);
