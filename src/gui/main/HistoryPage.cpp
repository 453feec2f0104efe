/*
 * Builds the history page: a search field, an optional date period, state, printer and format
 * choice boxes, a sortable tree of journal entries, and two reprint actions offered both as
 * buttons and in a context menu. Reload builds a filter from the controls, reads the entries,
 * refreshes the printer and format choices from the reader, and passes the entries to Show. Show
 * rebuilds the tree only when the rows differ from m_shown, keeping the selection, current row and
 * scroll position. Each row keeps its entry Id under Qt::UserRole and per-column sort keys under
 * kSortRole, which THistoryItem compares. The reprint actions ask for a copy count and emit
 * reprintRows or reprintOrder.
 */
#include "gui/main/HistoryPage.h"

#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The history's columns by what they hold.
enum THistoryColumn { kTime, kOrder, kPicture, kFormat, kPrinter, kCopies, kState, kCost };
// One above Qt::UserRole, because column 0 already keeps the entry Id under Qt::UserRole.
constexpr int kSortRole = Qt::UserRole + 1;

// A row that sorts by what its cells mean: times and numbers as such, names as text.
class THistoryItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // If both rows have sort keys for the column and they differ, the keys decide. Equal keys fall
    // back to the entry Id, so the order stays fixed: two rows at the same time with Ids 7 and 9
    // sort 7 first in ascending order. Columns without keys compare their text by locale.
    bool operator<(const QTreeWidgetItem& other) const override {
        // Column 0 is used when the item is not yet in a tree.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole);
        const QVariant theirs = other.data(column, kSortRole);
        if (mine.isValid() && theirs.isValid() && mine != theirs)
            return QVariant::compare(mine, theirs) == QPartialOrdering::Less;
        if (mine.isValid() && theirs.isValid())
            return data(0, Qt::UserRole).toLongLong() < other.data(0, Qt::UserRole).toLongLong();
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};

// The first entry is the "all" choice, and its data is an empty string. Reload puts that empty
// string into the filter when "all" is chosen.
QComboBox* ChoiceBox(const char* name, const QString& all) {
    auto* box = Named(new QComboBox, name);
    box->addItem(all, QString());
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}
} // namespace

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

    cbHistoryState = ChoiceBox("cbHistoryState", QStringLiteral("Все состояния"));
    // Each state item shows JournalStateText and carries the journal's state key as data, which
    // Reload puts into the filter.
    for (const QString& state : JournalStates())
        cbHistoryState->addItem(JournalStateText(state), state);
    cbHistoryPrinter = ChoiceBox("cbHistoryPrinter", QStringLiteral("Все принтеры"));
    cbHistoryFormat = ChoiceBox("cbHistoryFormat", QStringLiteral("Все форматы"));
    btHistoryReprint = Named(new QPushButton(QStringLiteral("Напечатать снова")), "btHistoryReprint");
    btHistoryReprint->setToolTip(QStringLiteral("Выбранные снимки из архива - новым заказом в очередь"));
    btHistoryReprintOrder =
        Named(new QPushButton(QStringLiteral("Напечатать заказ снова")), "btHistoryReprintOrder");
    btHistoryReprintOrder->setToolTip(
        QStringLiteral("Все снимки заказа из архива - новым заказом в очередь"));
    auto* choices = new QHBoxLayout;
    choices->addWidget(cbHistoryState);
    choices->addWidget(cbHistoryPrinter);
    choices->addWidget(cbHistoryFormat);
    choices->addStretch(1);
    choices->addWidget(btHistoryReprint);
    choices->addWidget(btHistoryReprintOrder);
    layout->addLayout(choices);

    tvHistory = Named(new QTreeWidget, "tvHistory");
    tvHistory->setRootIsDecorated(false);
    tvHistory->setUniformRowHeights(true);
    tvHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvHistory->setHeaderLabels(HistoryHeader());
    tvHistory->header()->setStretchLastSection(true);
    tvHistory->setSortingEnabled(true);
    // Newest entries first until the operator sorts by another column.
    tvHistory->sortByColumn(kTime, Qt::DescendingOrder);
    tvHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tvHistory, 1);
    lbHistoryInfo = Named(new QLabel, "lbHistoryInfo");
    layout->addWidget(lbHistoryInfo);

    const auto periodTicked = [this] {
        deHistoryFrom->setEnabled(cbHistoryPeriod->isChecked());
        deHistoryTo->setEnabled(cbHistoryPeriod->isChecked());
    };
    // Called once so the date fields start out matching the check box.
    periodTicked();
    // Reprinting selected rows needs a selection. Reprinting an order needs only a current row.
    const auto selectionChanged = [this] {
        btHistoryReprint->setEnabled(!tvHistory->selectedItems().isEmpty());
        btHistoryReprintOrder->setEnabled(tvHistory->currentItem() != nullptr);
    };
    selectionChanged();
    connect(cbHistoryPeriod, &QCheckBox::toggled, this, periodTicked);
    connect(cbHistoryPeriod, &QCheckBox::toggled, this, &THistoryPage::Refresh);
    connect(edHistorySearch, &QLineEdit::textChanged, this, &THistoryPage::Refresh);
    connect(deHistoryFrom, &QDateEdit::dateChanged, this, &THistoryPage::Refresh);
    connect(deHistoryTo, &QDateEdit::dateChanged, this, &THistoryPage::Refresh);
    // Connected to activated, which Qt emits only for the operator's choice. FillChoices refilling
    // a box in code therefore does not set off another Refresh.
    for (QComboBox* box : {cbHistoryState, cbHistoryPrinter, cbHistoryFormat})
        connect(box, &QComboBox::activated, this, &THistoryPage::Refresh);
    connect(btHistoryRefresh, &QPushButton::clicked, this, &THistoryPage::Refresh);
    connect(tvHistory, &QTreeWidget::itemSelectionChanged, this, selectionChanged);
    connect(tvHistory, &QTreeWidget::currentItemChanged, this, selectionChanged);
    connect(btHistoryReprint, &QPushButton::clicked, this, &THistoryPage::ReprintSelected);
    connect(btHistoryReprintOrder, &QPushButton::clicked, this, &THistoryPage::ReprintOrderOfCurrent);
    connect(tvHistory, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu appears only over a row, not over the empty part of the tree.
        if (!tvHistory->itemAt(at))
            return;
        QMenu menu(this);
        menu.addAction(btHistoryReprint->text(), this, &THistoryPage::ReprintSelected);
        menu.addAction(btHistoryReprintOrder->text(), this, &THistoryPage::ReprintOrderOfCurrent);
        menu.exec(tvHistory->viewport()->mapToGlobal(at));
    });
}

void THistoryPage::Reload(TJournalReader& reader) {
    const bool period = cbHistoryPeriod->isChecked();
    // Without a period, null dates go into the filter. kMaxRows caps how many entries are read.
    TPrintJournal::TFilter filter =
        HistoryFilter(edHistorySearch->text(), period ? deHistoryFrom->date() : QDate(),
                      period ? deHistoryTo->date() : QDate(), kMaxRows);
    filter.State = cbHistoryState->currentData().toString();
    filter.Printer = cbHistoryPrinter->currentData().toString();
    filter.Format = cbHistoryFormat->currentData().toString();
    const QList<TJournalEntry> entries = reader.Read(filter);
    // The choices are refilled after each read from the names the reader reports.
    FillChoices(cbHistoryPrinter, reader.Printers());
    FillChoices(cbHistoryFormat, reader.Formats());
    Show(entries);
    // Reaching kMaxRows means there may be more entries, so the label says only the latest are
    // shown.
    lbHistoryInfo->setText(entries.size() >= kMaxRows
                               ? QStringLiteral("Показаны последние %1 записей").arg(kMaxRows)
                               : QStringLiteral("Записей: %1").arg(entries.size()));
}

void THistoryPage::FillChoices(QComboBox* box, const QStringList& names) {
    QStringList shown;
    for (int i = 1; i < box->count(); ++i)
        shown << box->itemData(i).toString();
    // An unchanged list leaves the box alone, so its current choice and any open popup are
    // untouched.
    if (shown == names)
        return;
    const QString chosen = box->currentData().toString();
    while (box->count() > 1)
        box->removeItem(1);
    for (const QString& name : names)
        box->addItem(name, name);
    // The earlier choice is found again by its data. If it is gone, findData gives -1 and std::max
    // selects item 0, "all".
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

void THistoryPage::Show(const QList<TJournalEntry>& entries) {
    QList<QPair<qint64, QStringList>> rows;
    rows.reserve(entries.size());
    for (const TJournalEntry& entry : entries)
        rows.append({entry.Id, HistoryRow(entry)});
    // Compares Ids together with cell texts. When both are identical nothing is rebuilt, so
    // selection and scroll stay exactly as they were.
    if (rows == m_shown)
        return;
    m_entries = entries;

    // The selected rows and the scroll position stay where the operator left them.
    const QList<qint64> selected = SelectedRows();
    const QTreeWidgetItem* current = tvHistory->currentItem();
    // 0 means no current row. The check below skips Id 0, so no row is made current in that case.
    const qint64 currentId = current ? current->data(0, Qt::UserRole).toLongLong() : 0;
    const int scroll = tvHistory->verticalScrollBar()->value();
    tvHistory->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TJournalEntry& entry = entries.at(i);
        auto* item = new THistoryItem(rows.at(i).second);
        item->setData(0, Qt::UserRole, entry.Id);
        // The time column sorts by milliseconds since the epoch, so order is chronological
        // whatever the display format.
        item->setData(kTime, kSortRole, entry.Time.toMSecsSinceEpoch());
        item->setData(kCopies, kSortRole, entry.Copies);
        // The cost column sorts by the row's total. For example, cost 15 with 3 copies sorts as
        // 45.
        item->setData(kCost, kSortRole, entry.Cost * entry.Copies);
        item->setTextAlignment(kCopies, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(kCost, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(kPicture, HistoryPictureHint(entry));
        // Only a positive ReprintOf marks a row as a reprint of another entry.
        if (entry.ReprintOf > 0)
            item->setToolTip(kOrder, QStringLiteral("Повторная печать записи %1").arg(entry.ReprintOf));
        items << item;
    }
    tvHistory->addTopLevelItems(items);
    // Columns are sized only when m_shown is empty, that is, on the first fill or after an empty
    // result. Widths the operator set later are left alone. The last column stretches instead.
    if (m_shown.isEmpty())
        for (int column = 0; column + 1 < tvHistory->columnCount(); ++column)
            tvHistory->resizeColumnToContents(column);
    // The items are all new, so selection and the current row are restored by Id rather than by
    // item.
    const QSet<qint64> keep(selected.cbegin(), selected.cend());
    for (QTreeWidgetItem* item : std::as_const(items)) {
        const qint64 id = item->data(0, Qt::UserRole).toLongLong();
        if (id != 0 && id == currentId)
            tvHistory->setCurrentItem(item);
        item->setSelected(keep.contains(id));
    }
    tvHistory->verticalScrollBar()->setValue(scroll);
    // m_shown is updated last, after the tree matches it.
    m_shown = rows;
}

QList<qint64> THistoryPage::SelectedRows() const {
    QList<qint64> ids;
    for (const QTreeWidgetItem* item : tvHistory->selectedItems())
        ids << item->data(0, Qt::UserRole).toLongLong();
    return ids;
}

void THistoryPage::ReprintSelected() {
    const QList<qint64> ids = SelectedRows();
    if (ids.isEmpty())
        return;
    // One picture: its own copies at first; several: each as it was.
    QSet<QString> pictures;
    int copies = 0;
    for (const TJournalEntry& entry : std::as_const(m_entries)) {
        if (!ids.contains(entry.Id))
            continue;
        pictures.insert(entry.Picture.Order + QLatin1Char('/') + entry.Picture.Picture);
        // Ends as the copy count of the last matching entry, which serves as the default for a
        // single picture.
        copies = entry.Copies;
    }
    const bool one = pictures.size() == 1;
    // One picture: the default is its copies (at least 1), range 1 to 9999. Several pictures: the
    // default is 0, range 0 to 9999, and the prompt says 0 keeps each picture's count from the
    // order.
    const std::optional<int> asked =
        one ? AskNumber(this, QStringLiteral("Напечатать снова %1. Копий:").arg(*pictures.cbegin()),
                        std::max(1, copies), 1, 9999)
            : AskNumber(this,
                        QStringLiteral("Напечатать снова снимков: %1. Копий каждого (0 - как в заказе):")
                            .arg(pictures.size()),
                        0, 0, 9999);
    // A cancelled prompt gives no value, and nothing is emitted.
    if (asked)
        Q_EMIT reprintRows(ids, *asked);
}

void THistoryPage::ReprintOrderOfCurrent() {
    const QTreeWidgetItem* current = tvHistory->currentItem();
    if (!current)
        return;
    // The order is taken from the current row's displayed order text.
    const QString order = current->text(kOrder);
    const std::optional<int> asked = AskNumber(
        this,
        QStringLiteral("Напечатать снова заказ %1. Копий каждого снимка (0 - как в заказе):").arg(order), 0,
        0, 9999);
    // Emitted only when the operator confirmed a count.
    if (asked)
        Q_EMIT reprintOrder(order, *asked);
}
