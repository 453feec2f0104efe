/*
 * Runs the statistics page of the journal. The operator picks a period from the combo box (or
 * custom dates), the journal is read for that period, and the totals are shown three ways: a
 * table, a bar chart of copies per day, and a summary line. The same figures can also be exported
 * to CSV. Reload receives the reader and is the step everything else follows. It fills m_stats,
 * which the table, chart, label, CSV export and suggested file name all read, so each shows the
 * last reload. ChosenPeriod writes the resolved dates back into the fields under a flag, so that
 * doing so does not start another refresh.
 */
#include "gui/main/StatisticsPage.h"

#include "core/journal/ChartScale.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Named.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <stdexcept>

TStatisticsPage::TStatisticsPage(QWidget* parent) : TJournalPage(parent) {
    setObjectName(QStringLiteral("tsStatistics"));
    auto* layout = new QVBoxLayout(this);

    // The combo's index is cast straight to TStatsPeriodKind in ChosenPeriod and compared with
    // Custom in periodChanged.
    cbStatsPeriod = Named(new QComboBox, "cbStatsPeriod");
    // In the order of TStatsPeriodKind.
    cbStatsPeriod->addItems({QStringLiteral("Сегодня"), QStringLiteral("Неделя"), QStringLiteral("Месяц"),
                             QStringLiteral("Период")});
    deStatsFrom = DateField("deStatsFrom");
    deStatsTo = DateField("deStatsTo");
    btStatsRefresh = Named(new QPushButton(QStringLiteral("Обновить")), "btStatsRefresh");
    btStatsExport = Named(new QPushButton(QStringLiteral("Экспорт в CSV")), "btStatsExport");
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("За:")));
    bar->addWidget(cbStatsPeriod);
    bar->addWidget(new QLabel(QStringLiteral("с")));
    bar->addWidget(deStatsFrom);
    bar->addWidget(new QLabel(QStringLiteral("по")));
    bar->addWidget(deStatsTo);
    bar->addStretch(1);
    bar->addWidget(btStatsRefresh);
    bar->addWidget(btStatsExport);
    layout->addLayout(bar);

    auto* body = new QHBoxLayout;
    tvStats = Named(new QTreeWidget, "tvStats");
    tvStats->setRootIsDecorated(false);
    tvStats->setHeaderLabels(StatisticsHeader());
    // The last column takes the spare width; ShowTable sizes every other column to its content.
    tvStats->header()->setStretchLastSection(true);
    body->addWidget(tvStats, 1);
    auto* chart = new QChart;
    chart->setTheme(QChart::ChartThemeDark);
    chart->legend()->hide();
    chart->setTitle(QStringLiteral("Копий по дням"));
    chStats = Named(new QChartView(chart), "chStats");
    chStats->setMinimumWidth(360);
    body->addWidget(chStats, 1);
    layout->addLayout(body, 1);
    lbStatsInfo = Named(new QLabel, "lbStatsInfo");
    layout->addWidget(lbStatsInfo);

    const auto periodChanged = [this] {
        // Only the custom period lets the operator edit the dates. Any change of period refreshes
        // at once.
        deStatsFrom->setEnabled(cbStatsPeriod->currentIndex() == int(TStatsPeriodKind::Custom));
        deStatsTo->setEnabled(deStatsFrom->isEnabled());
        Refresh();
    };
    connect(cbStatsPeriod, &QComboBox::currentIndexChanged, this, periodChanged);
    // The handler is connected after the items are added, so it has not run for the initial
    // "Сегодня". These two lines give the same disabled state it would set.
    deStatsFrom->setEnabled(false);
    deStatsTo->setEnabled(false);
    // The dates show the period chosen; the operator's own dates count for "Период".
    const auto datesChanged = [this] {
        if (!m_showingPeriod)
            Refresh();
    };
    connect(deStatsFrom, &QDateEdit::dateChanged, this, datesChanged);
    connect(deStatsTo, &QDateEdit::dateChanged, this, datesChanged);
    connect(btStatsRefresh, &QPushButton::clicked, this, &TStatisticsPage::Refresh);
    connect(btStatsExport, &QPushButton::clicked, this, &TStatisticsPage::btStatsExportClick);
}

// Resolves the chosen kind against Today() and the date fields, then shows the result in those
// fields.
TStatsPeriod TStatisticsPage::ChosenPeriod() {
    const auto kind = static_cast<TStatsPeriodKind>(cbStatsPeriod->currentIndex());
    const TStatsPeriod period = StatsPeriod(kind, Today(), deStatsFrom->date(), deStatsTo->date());
    // While this flag is raised, the dateChanged handler skips Refresh; otherwise each setDate
    // here would start another refresh from inside this one.
    m_showingPeriod = true;
    deStatsFrom->setDate(period.From);
    deStatsTo->setDate(period.To);
    m_showingPeriod = false;
    return period;
}

void TStatisticsPage::Reload(TJournalReader& reader) {
    const TStatsPeriod period = ChosenPeriod();
    // Only records within the period are read before the statistics are computed.
    m_stats = ComputeStatistics(reader.Read(period.Filter()), period);
    ShowTable();
    ShowChart();
    lbStatsInfo->setText(QStringLiteral("Снимков: %1, копий: %2, сумма: %3")
                             .arg(m_stats.Total.Pictures)
                             .arg(m_stats.Total.Copies)
                             .arg(MoneyText(m_stats.Total.Sum)));
}

void TStatisticsPage::ShowTable() {
    // The table is rebuilt from scratch on every reload. Columns from index 2 on are
    // right-aligned, and all rows are added in one call.
    tvStats->clear();
    QList<QTreeWidgetItem*> items;
    for (const QStringList& row : StatisticsRows(m_stats)) {
        auto* item = new QTreeWidgetItem(row);
        for (int column = 2; column < row.size(); ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    tvStats->addTopLevelItems(items);
    for (int column = 0; column + 1 < tvStats->columnCount(); ++column)
        tvStats->resizeColumnToContents(column);
}

void TStatisticsPage::ShowChart() {
    QChart* chart = chStats->chart();
    // removeAllSeries also deletes the series, along with the bar set they own. Axes come back to
    // the caller when removed, so they are deleted here.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    // A new set is made on every reload. Appending it hands it to the series.
    m_copies = new QBarSet(QStringLiteral("Копий"));
    QStringList days;
    int most = 0;
    for (const TStatsLine& day : std::as_const(m_stats.Days)) {
        *m_copies << day.Copies;
        days << day.Day.toString(QStringLiteral("dd.MM"));
        // The tallest day sets the value axis. With no days it stays 0.
        most = std::max(most, day.Copies);
    }
    auto* series = new QBarSeries;
    series->append(m_copies);
    chart->addSeries(series);
    auto* daysAxis = new QBarCategoryAxis;
    daysAxis->append(days);
    // Many days: their labels would overlap; a month's stand upright to fit the narrowest window.
    daysAxis->setLabelsVisible(days.size() <= 31);
    // With more than kLevelLabelDays days the labels turn upright; beyond 31 they are hidden
    // altogether.
    daysAxis->setLabelsAngle(days.size() > kLevelLabelDays ? -90 : 0);
    chart->addAxis(daysAxis, Qt::AlignBottom);
    series->attachAxis(daysAxis);
    auto* copiesAxis = new QValueAxis;
    copiesAxis->setLabelFormat(QStringLiteral("%d"));
    // ChartScale turns the tallest bar into the axis top and its tick count.
    const TChartScale scale = ChartScale(most);
    copiesAxis->setRange(0, scale.Top);
    copiesAxis->setTickCount(scale.TickCount());
    copiesAxis->setMinorTickCount(0);
    chart->addAxis(copiesAxis, Qt::AlignLeft);
    series->attachAxis(copiesAxis);
}

void TStatisticsPage::ExportCsv(const QString& fileName) const {
    // QSaveFile replaces the target only on commit, so a failed export leaves any existing file
    // untouched. Failing to open, a short write, or a failed commit each throws with the file's
    // error text.
    QSaveFile file(fileName);
    const QByteArray csv = StatisticsCsv(m_stats);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Ошибка записи файла %1: %2").arg(fileName, file.errorString()).toStdString());
}

void TStatisticsPage::btStatsExportClick() {
    // The suggested name uses the period of the last reload, with both dates formatted as
    // dd.MM.yyyy.
    const QString suggested = QStringLiteral("Статистика %1-%2.csv")
                                  .arg(m_stats.Period.From.toString(QStringLiteral("dd.MM.yyyy")),
                                       m_stats.Period.To.toString(QStringLiteral("dd.MM.yyyy")));
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт статистики"),
                                                          suggested, QStringLiteral("CSV (*.csv)"));
    // An empty name means the operator cancelled the dialog.
    if (fileName.isEmpty())
        return;
    try {
        ExportCsv(fileName);
    } catch (const std::exception& error) {
        ShowException(this, error);
    }
}
