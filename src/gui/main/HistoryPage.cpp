#include "gui/main/HistoryPage.h"

#include "gui/widgets/Named.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

THistoryPage::THistoryPage(QWidget* parent) : TJournalPage(parent) {
    setObjectName(QStringLiteral("tsHistory"));
    auto* layout = new QVBoxLayout(this);

    edHistorySearch = Named(new QLineEdit, "edHistorySearch");
    edHistorySearch->setPlaceholderText(QStringLiteral("Заказ или файл"));
    edHistorySearch->setClearButtonEnabled(true);
    cbHistoryPeriod = Named(new QCheckBox(QStringLiteral("Период с")), "cbHistoryPeriod");
    deHistoryFrom = DateField("deHistoryFrom");
    deHistoryTo = DateField("deHistoryTo");
    btHistoryRefresh = Named(new QPushButton(QStringLiteral("Обновить")), "btHistoryRefresh");
    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Поиск:")));
    filter->addWidget(edHistorySearch, 1);
    filter->addSpacing(12);
    filter->addWidget(cbHistoryPeriod);
    filter->addWidget(deHistoryFrom);
    filter->addWidget(new QLabel(QStringLiteral("по")));
    filter->addWidget(deHistoryTo);
    filter->addSpacing(12);
    filter->addWidget(btHistoryRefresh);
    layout->addLayout(filter);

    tvHistory = Named(new QTreeWidget, "tvHistory");
    tvHistory->setRootIsDecorated(false);
    tvHistory->setUniformRowHeights(true);
    tvHistory->setHeaderLabels(HistoryHeader());
    tvHistory->header()->setStretchLastSection(true);
    layout->addWidget(tvHistory, 1);
    lbHistoryInfo = Named(new QLabel, "lbHistoryInfo");
    layout->addWidget(lbHistoryInfo);

    const auto periodTicked = [this] {
        deHistoryFrom->setEnabled(cbHistoryPeriod->isChecked());
        deHistoryTo->setEnabled(cbHistoryPeriod->isChecked());
    };
    periodTicked();
    connect(cbHistoryPeriod, &QCheckBox::toggled, this, periodTicked);
    connect(cbHistoryPeriod, &QCheckBox::toggled, this, &THistoryPage::Refresh);
    connect(edHistorySearch, &QLineEdit::textChanged, this, &THistoryPage::Refresh);
    connect(deHistoryFrom, &QDateEdit::dateChanged, this, &THistoryPage::Refresh);
    connect(deHistoryTo, &QDateEdit::dateChanged, this, &THistoryPage::Refresh);
    connect(btHistoryRefresh, &QPushButton::clicked, this, &THistoryPage::Refresh);
}

void THistoryPage::Reload(TJournalReader& reader) {
    const bool period = cbHistoryPeriod->isChecked();
    const QList<TJournalEntry> entries =
        reader.Read(HistoryFilter(edHistorySearch->text(), period ? deHistoryFrom->date() : QDate(),
                                  period ? deHistoryTo->date() : QDate(), kMaxRows));
    Show(entries);
    lbHistoryInfo->setText(entries.size() >= kMaxRows
                               ? QStringLiteral("Показаны последние %1 записей").arg(kMaxRows)
                               : QStringLiteral("Записей: %1").arg(entries.size()));
}

void THistoryPage::Show(const QList<TJournalEntry>& entries) {
    QList<QPair<qint64, QStringList>> rows;
    rows.reserve(entries.size());
    for (const TJournalEntry& entry : entries)
        rows.append({entry.Id, HistoryRow(entry)});
    if (rows == m_shown)
        return;

    // The selected row and the scroll position stay where the operator left them.
    const QTreeWidgetItem* current = tvHistory->currentItem();
    const qint64 selectedId = current ? current->data(0, Qt::UserRole).toLongLong() : 0;
    const int scroll = tvHistory->verticalScrollBar()->value();
    tvHistory->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const auto& [id, texts] : rows) {
        auto* item = new QTreeWidgetItem(texts);
        item->setData(0, Qt::UserRole, id);
        item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    tvHistory->addTopLevelItems(items);
    if (m_shown.isEmpty())
        for (int column = 0; column + 1 < tvHistory->columnCount(); ++column)
            tvHistory->resizeColumnToContents(column);
    for (QTreeWidgetItem* item : std::as_const(items))
        if (selectedId != 0 && item->data(0, Qt::UserRole).toLongLong() == selectedId)
            tvHistory->setCurrentItem(item);
    tvHistory->verticalScrollBar()->setValue(scroll);
    m_shown = rows;
}
