#pragma once

#include "core/journal/JournalStatistics.h"
#include "gui/main/JournalPage.h"

#include <QDate>
#include <functional>

class QBarSet;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;

// The "Статистика" page: for today, the last seven days, the month so far or a range of days, the
// pictures, copies and sums per format (by bill name), per printer and per day, a bar chart of the
// copies of every day of the period, and the table exported as CSV. The sums come from the core
// (JournalStatistics); the page only shows them.
class TStatisticsPage : public TJournalPage {
    Q_OBJECT
public:
    explicit TStatisticsPage(QWidget* parent = nullptr);

    // Up to this many days the chart's day labels lie level; more stand upright.
    static constexpr int kLevelLabelDays = 10;

    // Writes the table as CSV to the file (replaced whole); throws on failure.
    void ExportCsv(const QString& fileName) const;
    // Asks for a file and exports; an error goes to an error box.
    void btStatsExportClick();

    // The statistics last shown.
    const TJournalStatistics& Statistics() const { return m_stats; }
    // The chart's bars: one value per day of the period.
    QBarSet* CopiesPerDay() const { return m_copies; }

    // Today, as the periods count it (tests set their own).
    std::function<QDate()> Today = [] { return QDate::currentDate(); };

    QComboBox* cbStatsPeriod = nullptr;
    QDateEdit* deStatsFrom = nullptr;
    QDateEdit* deStatsTo = nullptr;
    QPushButton* btStatsRefresh = nullptr;
    QPushButton* btStatsExport = nullptr;
    QTreeWidget* tvStats = nullptr;
    QChartView* chStats = nullptr;
    QLabel* lbStatsInfo = nullptr;

protected:
    void Reload(TJournalReader& reader) override;
    QLabel* InfoLabel() const override { return lbStatsInfo; }

private:
    TStatsPeriod ChosenPeriod();
    void ShowTable();
    void ShowChart();

    TJournalStatistics m_stats;
    QBarSet* m_copies = nullptr;
    bool m_showingPeriod = false;
};
