// The "История" and "Статистика" pages on the real window: they read the journal another connection
// wrote (as a server without a window does in the same folder), the history's search and range of
// days, the statistics of a period with one bar per day, and the CSV export.
#include "HandMadeJournal.h"
#include "WindowFixture.h"
#include "core/journal/JournalStatistics.h"
#include "gui/main/HistoryPage.h"
#include "gui/main/StatisticsPage.h"
#include "gui/widgets/MessageBox.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QValueAxis>

namespace {
// The rows of a tree as texts, top to bottom.
QList<QStringList> Rows(const QTreeWidget* tree) {
    QList<QStringList> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList texts;
        for (int column = 0; column < tree->columnCount(); ++column)
            texts << tree->topLevelItem(i)->text(column);
        rows << texts;
    }
    return rows;
}

// The order and picture of each row of the history, as "order/picture".
QStringList Pictures(const QTreeWidget* tree) {
    QStringList names;
    for (const QStringList& row : Rows(tree))
        names << row.value(1) + QLatin1Char('/') + row.value(2);
    return names;
}

QList<qreal> Bars(const QBarSet* set) {
    QList<qreal> values;
    for (int i = 0; i < set->count(); ++i)
        values << set->at(i);
    return values;
}
} // namespace

class TestJournalPages : public QObject {
    Q_OBJECT

private:
    QString journalFile() const { return m_fx->path(QStringLiteral("Data/History.db")); }

private Q_SLOTS:
    void init() {
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        QVERIFY(QDir().mkpath(m_fx->path(QStringLiteral("Data"))));
        // Written before the window opens, as a server without a window leaves it.
        HandMade::Write(journalFile(), HandMade::Entries());
        m_w = m_fx->start();
    }
    void cleanup() { m_fx.reset(); }

    void theHistoryShowsTheJournalNewestFirstAndFindsAnOrder() {
        THistoryPage* page = m_w->tsHistory;
        QCOMPARE(m_w->pcMain->tabText(m_w->pcMain->indexOf(page)), QStringLiteral("История"));
        m_w->pcMain->setCurrentWidget(page);
        QTRY_COMPARE(page->tvHistory->topLevelItemCount(), 7);
        QCOMPARE(Rows(page->tvHistory).value(0),
                 (QStringList{QStringLiteral("12.03.2026 08:00:00"), QStringLiteral("1004"),
                              QStringLiteral("f.bmp"), QStringLiteral("10x15"), QStringLiteral("Alpha"),
                              QStringLiteral("6"), QStringLiteral("отправлено"), QStringLiteral("75,00")}));
        QCOMPARE(Rows(page->tvHistory).value(1).value(6), QStringLiteral("отправляется"));
        // The picture's type is its hint.
        QCOMPARE(page->tvHistory->topLevelItem(0)->toolTip(2), QStringLiteral("Тип снимка: BMP"));

        page->edHistorySearch->setText(QStringLiteral("1002"));
        QCOMPARE(Pictures(page->tvHistory),
                 (QStringList{QStringLiteral("1002/c.bmp"), QStringLiteral("1002/c.bmp")}));

        // Another connection writes while the page is in sight: the row shows, the selection stays.
        page->tvHistory->setCurrentItem(page->tvHistory->topLevelItem(1));
        const QVariant selected = page->tvHistory->currentItem()->data(0, Qt::UserRole);
        HandMade::Write(journalFile(), {HandMade::Row(HandMade::kDay2, "23:00:00", "1002", "z.bmp", true,
                                                      "Beta", 1, "sent")});
        QTRY_COMPARE(page->tvHistory->topLevelItemCount(), 3);
        QCOMPARE(Pictures(page->tvHistory).value(0), QStringLiteral("1002/z.bmp"));
        QCOMPARE(page->tvHistory->currentItem()->data(0, Qt::UserRole), selected);

        // A range of days.
        page->edHistorySearch->clear();
        page->deHistoryFrom->setDate(HandMade::kDay1);
        page->deHistoryTo->setDate(HandMade::kDay1);
        QCOMPARE(page->tvHistory->topLevelItemCount(), 8); // not ticked: all days
        page->cbHistoryPeriod->setChecked(true);
        QCOMPARE(Pictures(page->tvHistory),
                 (QStringList{QStringLiteral("1001/b.bmp"), QStringLiteral("1001/a.bmp")}));
    }

    // Rows of every state, narrowed by state, printer and format, sorted by the column clicked; the rows
    // chosen go to the engine to be printed again with the copies asked (nothing is kept here, so the
    // engine says why it cannot).
    void theHistoryNarrowsSortsAndAsksForAReprint() {
        THistoryPage* page = m_w->tsHistory;
        m_w->pcMain->setCurrentWidget(page);
        QTRY_COMPARE(page->tvHistory->topLevelItemCount(), 7);
        QCOMPARE(page->cbHistoryPrinter->count(), 3); // all, Alpha, Beta

        const auto choose = [](QComboBox* box, const QString& text) {
            const int index = box->findText(text);
            QVERIFY2(index >= 0, qPrintable(text));
            box->setCurrentIndex(index);
            Q_EMIT box->activated(index);
        };
        choose(page->cbHistoryState, QStringLiteral("отменено"));
        QCOMPARE(Pictures(page->tvHistory), QStringList{QStringLiteral("1003/d.bmp")});
        choose(page->cbHistoryState, QStringLiteral("Все состояния"));
        choose(page->cbHistoryPrinter, QStringLiteral("Alpha"));
        choose(page->cbHistoryFormat, QStringLiteral("15x21"));
        QCOMPARE(Pictures(page->tvHistory), QStringList{QStringLiteral("1003/e.bmp")});
        choose(page->cbHistoryFormat, QStringLiteral("Все форматы"));
        QCOMPARE(page->tvHistory->topLevelItemCount(), 4);

        // By copies, fewest first, then by cost, dearest first.
        page->tvHistory->sortByColumn(5, Qt::AscendingOrder);
        QStringList copies;
        for (const QStringList& row : Rows(page->tvHistory))
            copies << row.value(5);
        QCOMPARE(copies, (QStringList{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("6")}));
        page->tvHistory->sortByColumn(7, Qt::DescendingOrder);
        QCOMPARE(Rows(page->tvHistory).value(0).value(7), QStringLiteral("75,00"));
        QCOMPARE(Rows(page->tvHistory).value(1).value(7), QStringLiteral("60,00"));

        // The top row printed again with 3 copies.
        QSignalSpy asked(page, &THistoryPage::reprintRows);
        page->tvHistory->setCurrentItem(page->tvHistory->topLevelItem(0));
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueNumber(3);
        page->btHistoryReprint->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().at(1).toInt(), 3);
        QCOMPARE(asked.first().at(0).value<QList<qint64>>().size(), 1);
        const QList<MessageBoxSeam::TShownBox> shown = MessageBoxSeam::Shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).text, QStringLiteral("Напечатать снова 1004/f.bmp. Копий:"));
        QCOMPARE(shown.at(1).kind, TBoxKind::Error);
        QVERIFY2(shown.at(1).text.contains(QStringLiteral("больше нет в архиве")),
                 qPrintable(shown.at(1).text));
        QVERIFY(!m_fx->logTexts()
                     .filter(QStringLiteral("Заказ 1004 не поставлен на повторную печать: "))
                     .isEmpty());
    }

    void aJournalThatCannotBeReadIsSaidOnThePage() {
        THistoryPage* page = m_w->tsHistory;
        page->SetJournalFile(m_fx->path(QStringLiteral("no-such-folder/History.db")));
        m_w->pcMain->setCurrentWidget(page);
        QTRY_VERIFY(page->lbHistoryInfo->text().startsWith(QStringLiteral("Журнал печати недоступен: ")));
        QCOMPARE(page->tvHistory->topLevelItemCount(), 0);
    }

    void theStatisticsOfAPeriodWithABarPerDay() {
        TStatisticsPage* page = m_w->tsStatistics;
        QCOMPARE(m_w->pcMain->tabText(m_w->pcMain->indexOf(page)), QStringLiteral("Статистика"));
        page->Today = [] { return HandMade::kDay2; };
        page->cbStatsPeriod->setCurrentIndex(int(TStatsPeriodKind::Week));
        m_w->pcMain->setCurrentWidget(page);
        QTRY_VERIFY(page->CopiesPerDay());
        QCOMPARE(Bars(page->CopiesPerDay()), (QList<qreal>{0, 0, 0, 0, 0, 3, 5}));
        QCOMPARE(page->deStatsFrom->date(), QDate(2026, 3, 5));
        QVERIFY(!page->deStatsFrom->isEnabled());

        page->cbStatsPeriod->setCurrentIndex(int(TStatsPeriodKind::Month));
        QCOMPARE(page->CopiesPerDay()->count(), 11);
        // More days than fit level: their labels stand upright.
        const auto* monthDays =
            qobject_cast<QBarCategoryAxis*>(page->chStats->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(monthDays);
        QCOMPARE(monthDays->labelsAngle(), -90);

        // The operator's own days.
        page->cbStatsPeriod->setCurrentIndex(int(TStatsPeriodKind::Custom));
        QVERIFY(page->deStatsFrom->isEnabled());
        page->deStatsFrom->setDate(HandMade::kDay1.addDays(-1));
        page->deStatsTo->setDate(HandMade::kDay2);
        QCOMPARE(Bars(page->CopiesPerDay()), (QList<qreal>{0, 3, 5}));
        const QList<QStringList> rows = Rows(page->tvStats);
        QCOMPARE(rows, StatisticsRows(page->Statistics()));
        QCOMPARE(rows.value(0).value(1), QStringLiteral("15x21 («Фото \"Люкс\"; 15x21»)"));
        // Whole ticks up to the largest day; three days' labels lie level.
        const auto* copies = qobject_cast<QValueAxis*>(page->chStats->chart()->axes(Qt::Vertical).value(0));
        QVERIFY(copies);
        QCOMPARE(copies->max(), 5.0);
        QCOMPARE(copies->tickCount(), 6);
        const auto* days =
            qobject_cast<QBarCategoryAxis*>(page->chStats->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(days);
        QCOMPARE(days->labelsAngle(), 0);
        QCOMPARE(rows.last(), (QStringList{QStringLiteral("Итого"), QString(), QStringLiteral("3"),
                                           QStringLiteral("8"), QStringLiteral("117,50")}));
        QCOMPARE(page->lbStatsInfo->text(), QStringLiteral("Снимков: 3, копий: 8, сумма: 117,50"));

        const QString csv = m_fx->path(QStringLiteral("export/stats.csv"));
        QVERIFY(QDir().mkpath(QFileInfo(csv).path()));
        page->ExportCsv(csv);
        const QByteArray bytes = m_fx->readFile(QStringLiteral("export/stats.csv"));
        QCOMPARE(bytes, StatisticsCsv(page->Statistics()));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith(QStringLiteral("Итого;;3;8;117,50\r\n").toUtf8()));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 page->ExportCsv(m_fx->path(QStringLiteral("no-such/x.csv"))));
    }

private:
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;
};

QTEST_MAIN(TestJournalPages)
#include "test_journalpages.moc"
