#include "gui/main/QueueTree.h"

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
} // namespace

void ShowQueueTree(QTreeWidget* tree, const QList<TOrderView>& orders) {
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
        SetText(row, 3, state);
        QFont font = row->font(0);
        if (font.bold() != order.InHand) {
            font.setBold(order.InHand);
            for (int column = 0; column < 4; ++column)
                row->setFont(column, font);
        }
        for (int j = 0; j < order.Pictures.size(); ++j) {
            const TPictureView& picture = order.Pictures.at(j);
            QTreeWidgetItem* child = RowAt(tree, row, picture.Name, j);
            SetText(child, 2, QString::number(picture.Copies));
            SetText(child, 3, picture.Waiting.isEmpty() ? QStringLiteral("готов") : picture.Waiting);
        }
        Trim(tree, row, int(order.Pictures.size()));
    }
    Trim(tree, nullptr, int(orders.size()));
    // The names and counts fit their columns (the state takes the rest of the row).
    for (int column = 0; column < tree->columnCount() - 1; ++column)
        tree->resizeColumnToContents(column);
}
