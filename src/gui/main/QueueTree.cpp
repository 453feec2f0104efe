#include "gui/main/QueueTree.h"

#include "core/pictures/PictureNames.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {
// The row of that name among the children (or top-level rows) from position `from` on, or null.
QTreeWidgetItem* FindRow(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name, int from) {
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = from; i < count; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
        if (item->text(0) == name)
            return item;
    }
    return nullptr;
}

// The row of that name at position `index`: the existing one moved there, or a new one.
QTreeWidgetItem* RowAt(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name, int index) {
    QTreeWidgetItem* item = FindRow(tree, parent, name, index);
    const int current = item ? (parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item)) : -1;
    if (item && current == index)
        return item;
    if (item) {
        // Moving a row loses its selection and expansion: keep them.
        const bool selected = item->isSelected();
        const bool expanded = item->isExpanded();
        if (parent)
            parent->insertChild(index, parent->takeChild(current));
        else
            tree->insertTopLevelItem(index, tree->takeTopLevelItem(current));
        item->setSelected(selected);
        item->setExpanded(expanded);
        return item;
    }
    item = new QTreeWidgetItem(QStringList{name});
    if (parent)
        parent->insertChild(index, item);
    else
        tree->insertTopLevelItem(index, item);
    return item;
}

void SetText(QTreeWidgetItem* item, int column, const QString& text) {
    if (item->text(column) != text)
        item->setText(column, text);
}

// Drops the rows after the first `keep`.
void Trim(QTreeWidget* tree, QTreeWidgetItem* parent, int keep) {
    while ((parent ? parent->childCount() : tree->topLevelItemCount()) > keep)
        delete (parent ? parent->child(keep) : tree->topLevelItem(keep));
}

QString Fraction(int done, int total) {
    return QStringLiteral("%1/%2").arg(done).arg(total);
}

// The columns the rows fill: the order's or picture's name, pictures printed, copies, state, and the
// picture's type, shown second.
constexpr int kStateColumn = 3;
constexpr int kTypeColumn = 4;

void AddTypeColumn(QTreeWidget* tree) {
    if (tree->columnCount() > kTypeColumn)
        return;
    tree->setColumnCount(kTypeColumn + 1);
    tree->headerItem()->setText(kTypeColumn, QStringLiteral("Тип"));
    tree->header()->moveSection(tree->header()->visualIndex(kTypeColumn), 1);
}
} // namespace

void ShowQueueTree(QTreeWidget* tree, const QList<TOrderView>& orders) {
    AddTypeColumn(tree);
    for (int i = 0; i < orders.size(); ++i) {
        const TOrderView& order = orders.at(i);
        QTreeWidgetItem* row = RowAt(tree, nullptr, order.Name, i);
        SetText(row, 1, Fraction(order.PicturesDone, order.PicturesTotal));
        SetText(row, 2, Fraction(order.CopiesDone, order.CopiesTotal));
        QString state = QStringLiteral("ожидает");
        if (!order.Error.isEmpty())
            state = QStringLiteral("ошибка: ") + order.Error;
        else if (order.InHand)
            state = QStringLiteral("печатается");
        else if (order.Held)
            state = QStringLiteral("отложен");
        else if (order.Express)
            state = QStringLiteral("печатается первым");
        SetText(row, kStateColumn, state);
        QFont font = row->font(0);
        if (font.bold() != order.InHand) {
            font.setBold(order.InHand);
            for (int column = 0; column < tree->columnCount(); ++column)
                row->setFont(column, font);
        }
        for (int j = 0; j < order.Pictures.size(); ++j) {
            const TPictureView& picture = order.Pictures.at(j);
            QTreeWidgetItem* child = RowAt(tree, row, picture.Name, j);
            SetText(child, 2, QString::number(picture.Copies));
            SetText(child, kStateColumn,
                    picture.Waiting.isEmpty() ? QStringLiteral("готов") : picture.Waiting);
            SetText(child, kTypeColumn, PictureTypeOfName(picture.Name));
        }
        Trim(tree, row, int(order.Pictures.size()));
    }
    Trim(tree, nullptr, int(orders.size()));
    // The names, types and counts fit their columns (the state takes the rest of the row).
    for (int column = 0; column < tree->columnCount(); ++column)
        if (column != kStateColumn)
            tree->resizeColumnToContents(column);
}
