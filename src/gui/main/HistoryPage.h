#pragma once

#include "gui/main/JournalPage.h"

#include <QList>
#include <QPair>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The "История" page: the print journal as a table (time, order, picture, format, printer, copies,
// state), newest first, narrowed by a search in the order's and the picture's names and, when ticked,
// by a range of days. The table is only rebuilt when its rows changed, keeping the selected row.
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
    QTreeWidget* tvHistory = nullptr;
    QLabel* lbHistoryInfo = nullptr;

protected:
    void Reload(TJournalReader& reader) override;
    QLabel* InfoLabel() const override { return lbHistoryInfo; }

private:
    void Show(const QList<TJournalEntry>& entries);

    QList<QPair<qint64, QStringList>> m_shown; // the rows in the table: id and texts
};
