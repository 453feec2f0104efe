#pragma once

#include "gui/main/JournalPage.h"

#include <QList>
#include <QPair>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The "История" page: the print journal as a table (time, order, picture with its type as the hint,
// format, printer, copies, state, cost), newest first, sorted by any column the operator clicks, narrowed by
// a search in the order's and the picture's names, a state, a printer, a format and, when ticked, a range of
// days. The table is only rebuilt when its rows changed, keeping the selected row. "Напечатать снова" asks
// for the selected rows, or the whole order of the current one, to be printed again (reprintRows,
// reprintOrder) with the copies the operator gives.
class THistoryPage : public TJournalPage {
    Q_OBJECT
public:
    explicit THistoryPage(QWidget* parent = nullptr);

    // The most rows the table shows; a search or a range of days finds older ones.
    static constexpr int kMaxRows = 1000;

    QLineEdit* edHistorySearch = nullptr;
    QCheckBox* cbHistoryPeriod = nullptr;
    QDateEdit* deHistoryFrom = nullptr;
    QDateEdit* deHistoryTo = nullptr;
    QPushButton* btHistoryRefresh = nullptr;
    QComboBox* cbHistoryState = nullptr;
    QComboBox* cbHistoryPrinter = nullptr;
    QComboBox* cbHistoryFormat = nullptr;
    QPushButton* btHistoryReprint = nullptr;
    QPushButton* btHistoryReprintOrder = nullptr;
    QTreeWidget* tvHistory = nullptr;
    QLabel* lbHistoryInfo = nullptr;

    // The journal rows selected in the table.
    QList<qint64> SelectedRows() const;
    // Asks for the copies and sends reprintRows / reprintOrder.
    void ReprintSelected();
    void ReprintOrderOfCurrent();

Q_SIGNALS:
    // The operator asked for these rows (or that order) to be printed again with that many copies of
    // each picture (0: as the original asked).
    void reprintRows(const QList<qint64>& rows, int copies);
    void reprintOrder(const QString& order, int copies);

protected:
    void Reload(TJournalReader& reader) override;
    QLabel* InfoLabel() const override { return lbHistoryInfo; }

private:
    void Show(const QList<TJournalEntry>& entries);
    // Fills a filter's list with the names the journal knows, keeping the one chosen.
    static void FillChoices(QComboBox* box, const QStringList& names);

    QList<QPair<qint64, QStringList>> m_shown; // the rows in the table: id and texts
    QList<TJournalEntry> m_entries;            // the rows shown, as read
};
