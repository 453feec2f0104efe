// The statistics of a period of the journal: what counts as printed, the sums per format, printer and
// day, the periods offered, and the CSV a Russian spreadsheet opens, byte for byte.
#include "HandMadeJournal.h"
#include "TextPrinting.h"
#include "core/journal/ChartScale.h"
#include "core/journal/JournalStatistics.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The period opens the day before HandMade::kDay1, so the statistics get a day with no prints:
// stats.Days lists 09.03.2026 with zeros, while the CSV below leaves it out.
const TStatsPeriod kPeriod{HandMade::kDay1.addDays(-1), HandMade::kDay2}; // a day without prints first

struct TLineCase {
    const char* name;
    int pictures;
    int copies;
    double sum;
};

// Lines are compared by index, so the order ComputeStatistics gives them in is checked too; the
// size is asserted first so the loop never indexes past the end.
void ExpectLines(const QList<TStatsLine>& lines, const std::vector<TLineCase>& expected) {
    ASSERT_EQ(lines.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(lines[qsizetype(i)].Name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(lines[qsizetype(i)].Pictures, expected[i].pictures);
        EXPECT_EQ(lines[qsizetype(i)].Copies, expected[i].copies);
        EXPECT_DOUBLE_EQ(lines[qsizetype(i)].Sum, expected[i].sum);
    }
}

// One entry is reused with only its State changed, so each result here depends on State alone.
TEST(JournalStatistics, OnlySentAndCompletedRowsCount) {
    TJournalEntry entry;
    for (const auto& [state, counts] : std::vector<std::pair<QString, bool>>{{u"sent"_s, true},
                                                                             {u"completed"_s, true},
                                                                             {u"sending"_s, false},
                                                                             {u"cancelled"_s, false},
                                                                             {u"aborted"_s, false}}) {
        entry.State = state;
        EXPECT_EQ(CountsAsPrinted(entry), counts) << state.toStdString();
    }
}

// Each breakdown adds up to the total: formats 1+2 pictures and 30+87.5 = 117.5, printers 25+92.5,
// and days 0+55+62.5.
TEST(JournalStatistics, SumsPerFormatPrinterAndDay) {
    const TJournalStatistics stats = ComputeStatistics(HandMade::Entries(), kPeriod);
    // Picture c went out as two jobs: one picture, five copies.
    ExpectLines(stats.Formats,
                {{"15x21 («Фото \"Люкс\"; 15x21»)", 1, 1, 30.0}, {"10x15 («Фото 10x15»)", 2, 7, 87.5}});
    ExpectLines(stats.Printers, {{"Alpha", 1, 2, 25.0}, {"Beta", 2, 6, 92.5}});
    ExpectLines(stats.Days,
                {{"09.03.2026", 0, 0, 0.0}, {"10.03.2026", 2, 3, 55.0}, {"11.03.2026", 1, 5, 62.5}});
    EXPECT_EQ(stats.Days[0].Day, kPeriod.From);
    ExpectLines({stats.Total}, {{"Итого", 3, 8, 117.5}});
}

// The first hand-made row alone has 1 picture, 2 copies and a sum of 25.
TEST(JournalStatistics, AFormatWithoutBillNameCountsUnderItsOwnName) {
    QList<TJournalEntry> entries = HandMade::Entries().mid(0, 1);
    entries[0].BillName.clear();
    ExpectLines(ComputeStatistics(entries, kPeriod).Formats, {{"10x15", 1, 2, 25.0}});
    // A bill name that is the format's own name is shown once; one billing two formats names both.
    entries[0].BillName = entries[0].Format;
    ExpectLines(ComputeStatistics(entries, kPeriod).Formats, {{"10x15", 1, 2, 25.0}});
    // Rows 0 (10x15, 2 copies, 25) and 1 (15x21, 1 copy, 30) share one bill name, so they merge
    // into one line: 2 pictures, 3 copies, 55.
    entries = HandMade::Entries().mid(0, 2);
    entries[0].BillName = entries[1].BillName = QStringLiteral("Фото");
    ExpectLines(ComputeStatistics(entries, kPeriod).Formats, {{"10x15, 15x21 («Фото»)", 2, 3, 55.0}});
}

// Each expected scale is {top, step}. For example, 7 rounds up to 8 in steps of 2, and 31 rounds
// up to 40 in steps of 10. A largest value of 0 still gives {1, 1}, and each case also keeps
// TickCount at or below 7.
TEST(JournalStatistics, TheChartsAxisHasWholeTicksForItsLargestValue) {
    struct TCase {
        int largest;
        TChartScale expected;
    } const cases[] = {{0, {1, 1}},      {1, {1, 1}},        {4, {4, 1}},
                       {6, {6, 1}},      {7, {8, 2}},        {18, {20, 5}},
                       {30, {30, 5}},    {31, {40, 10}},     {100, {100, 20}},
                       {101, {120, 20}}, {999, {1000, 200}}, {2'000'000'000, {2'000'000'000, 500'000'000}}};
    for (const TCase& c : cases) {
        EXPECT_EQ(ChartScale(c.largest), c.expected) << c.largest;
        EXPECT_LE(ChartScale(c.largest).TickCount(), 7) << c.largest;
    }
}

// With today as 2026-03-11, Week starts on 03-05, seven days counting today, and Month starts on
// the 1st, eleven days. A Custom period given with its dates reversed comes back in order.
TEST(JournalStatistics, PeriodsEndToday) {
    const QDate today(2026, 3, 11);
    struct TCase {
        TStatsPeriodKind kind;
        QDate from, to, expectedFrom, expectedTo;
    } const cases[] = {
        {TStatsPeriodKind::Today, {}, {}, today, today},
        {TStatsPeriodKind::Week, {}, {}, QDate(2026, 3, 5), today},
        {TStatsPeriodKind::Month, {}, {}, QDate(2026, 3, 1), today},
        {TStatsPeriodKind::Custom, QDate(2026, 2, 27), QDate(2026, 3, 2), QDate(2026, 2, 27),
         QDate(2026, 3, 2)},
        {TStatsPeriodKind::Custom, QDate(2026, 3, 2), QDate(2026, 2, 27), QDate(2026, 2, 27),
         QDate(2026, 3, 2)},
    };
    for (const TCase& c : cases) {
        const TStatsPeriod period = StatsPeriod(c.kind, today, c.from, c.to);
        EXPECT_EQ(period.From, c.expectedFrom) << int(c.kind);
        EXPECT_EQ(period.To, c.expectedTo) << int(c.kind);
    }
    EXPECT_EQ(StatsPeriod(TStatsPeriodKind::Week, today).Days(), 7);
    EXPECT_EQ(StatsPeriod(TStatsPeriodKind::Month, today).Days(), 11);
    // The rows of a period: from the start of its first day to the start of the day after its last.
    const TPrintJournal::TFilter filter = kPeriod.Filter();
    EXPECT_EQ(filter.From, QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
    EXPECT_EQ(filter.To, QDateTime(QDate(2026, 3, 12), QTime(0, 0)));
    EXPECT_LT(filter.Limit, 0);
}

// Rounding happens before the sign is shown: -0.001 prints as 0,00 with no minus, -12.345001 as
// -12,35, and 0.1+0.2 as 0,30 despite its binary error.
TEST(JournalStatistics, MoneyHasTwoDecimalsAndADecimalComma) {
    const std::pair<double, const char*> cases[] = {
        {0, "0,00"}, {0.1 + 0.2, "0,30"}, {1234.5, "1234,50"}, {-0.001, "0,00"}, {-12.345001, "-12,35"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(MoneyText(value), QString::fromLatin1(text)) << value;
}

// The expected bytes open with the UTF-8 byte order mark and use semicolons and CRLF. A name
// holding a semicolon and quotes is wrapped in quotes with each inner quote doubled. The total row
// leaves its name column empty.
TEST(JournalStatistics, CsvForARussianSpreadsheet) {
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Раздел;Название;Снимков;Копий;Сумма\r\n"
                                "Формат;\"15x21 («Фото \"\"Люкс\"\"; 15x21»)\";1;1;30,00\r\n"
                                "Формат;10x15 («Фото 10x15»);2;7;87,50\r\n"
                                "Принтер;Alpha;1;2;25,00\r\n"
                                "Принтер;Beta;2;6;92,50\r\n"
                                "День;10.03.2026;2;3;55,00\r\n"
                                "День;11.03.2026;1;5;62,50\r\n"
                                "Итого;;3;8;117,50\r\n";
    EXPECT_EQ(StatisticsCsv(ComputeStatistics(HandMade::Entries(), kPeriod)), expected);
}
} // namespace
