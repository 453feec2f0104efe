#pragma once

#include "core/engine/QueueView.h"

class QTreeWidget;

// Brings the queue tree in line with the engine's view: one row per order (pictures printed / total,
// copies printed / total, its state) with a row per picture under it (its type, JPEG, PNG, TIFF or BMP by
// its name, in the column "Тип" the tree is given as its second; copies; why it waits). Rows are
// updated in place, so the operator's selection, expanded orders and scroll position stay.
void ShowQueueTree(QTreeWidget* tree, const QList<TOrderView>& orders);
