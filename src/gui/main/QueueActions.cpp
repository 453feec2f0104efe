// The operator's actions on one order of the queue page: buttons under the queue tree and the same in
// its context menu, usable while the spooler runs (the engine carries them out between two pictures).
#include "core/system/Path.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Named.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace {
struct TActionButton {
    const char* Name;
    QString Text;
    TPrintEngine::TOrderAction Action;
};
} // namespace

// Fills the given row with the order buttons and builds the queue tree's context menu. Each button
// and its menu item run the same handler, so the two cannot drift apart. It also wires the error
// banner's two buttons.
void TMainWindow::BuildOrderActions(QWidget* buttonRow) {
    auto* row = new QHBoxLayout(buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    using A = TPrintEngine::TOrderAction;
    // These four go straight to the engine. Delete and open-folder are added after the loop:
    // delete asks the operator first, and opening a folder does not involve the engine.
    const QList<TActionButton> buttons{
        {"btOrderFirst", QStringLiteral("Напечатать первым"), A::Express},
        {"btOrderHold", QStringLiteral("Отложить"), A::Hold},
        {"btOrderRelease", QStringLiteral("Вернуть в очередь"), A::Release},
        {"btOrderToErrors", QStringLiteral("Убрать в ошибки"), A::ToErrors},
    };
    // Parented to tvQueue, so the menu lives and dies with the tree.
    auto* menu = new QMenu(tvQueue);
    for (const TActionButton& button : buttons) {
        auto* push = Named(new QPushButton(button.Text), button.Name);
        row->addWidget(push);
        // The action is copied out of the loop entry, so both lambdas capture a plain value
        // instead of a reference to `button`, which goes out of scope when the loop ends.
        const A action = button.Action;
        connect(push, &QPushButton::clicked, this,
                [this, action] { Guarded([&] { ActOnSelectedOrder(action); }); });
        connect(menu->addAction(button.Text), &QAction::triggered, this,
                [this, action] { Guarded([&] { ActOnSelectedOrder(action); }); });
    }
    auto* remove = Named(new QPushButton(QStringLiteral("Удалить заказ")), "btOrderDelete");
    row->addWidget(remove);
    connect(remove, &QPushButton::clicked, this, [this] { Guarded([this] { DeleteSelectedOrder(); }); });
    connect(menu->addAction(QStringLiteral("Удалить заказ")), &QAction::triggered, this,
            [this] { Guarded([this] { DeleteSelectedOrder(); }); });
    menu->addSeparator();
    // With no order selected this does nothing, whereas the other actions show a hint. The folder
    // is Path.ToPrint followed by the order's name.
    const auto openOrder = [this] {
        if (const QString order = SelectedOrder(); !order.isEmpty())
            OpenFolder(Path.ToPrint + order);
    };
    auto* open = Named(new QPushButton(QStringLiteral("Открыть папку")), "btOrderOpen");
    row->addWidget(open);
    connect(open, &QPushButton::clicked, this, openOrder);
    connect(menu->addAction(QStringLiteral("Открыть папку")), &QAction::triggered, this, openOrder);
    row->addStretch(1);
    // The menu appears only over a row. That row is made current first so SelectedOrder picks it
    // up. The position is mapped from viewport coordinates, which is what this signal reports.
    connect(tvQueue, &QTreeWidget::customContextMenuRequested, this, [this, menu](const QPoint& at) {
        if (QTreeWidgetItem* item = tvQueue->itemAt(at)) {
            tvQueue->setCurrentItem(item);
            menu->popup(tvQueue->viewport()->mapToGlobal(at));
        }
    });
    connect(btBannerNewJournal, &QPushButton::clicked, this, &TMainWindow::StartNewJournal);
    connect(btBannerToErrors, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // m_bannerOrder is written by ShowErrorBanner and is empty when the stop names no
            // order, so the button then does nothing.
            if (m_bannerOrder.isEmpty())
                return;
            // The order goes to errors with the stop's lines, joined by newlines, as its reason.
            // The banner is then hidden, and if the spooler is inactive the start/stop click
            // handler runs as though the operator had pressed it.
            const TErrorStop stop = Engine->ErrorStop();
            Engine->ActOnOrder(m_bannerOrder, TPrintEngine::TOrderAction::ToErrors,
                               stop.Lines.join(QLatin1Char('\n')));
            pnErrorBanner->hide();
            if (!Engine->SpoolActive)
                btSpoolStartStopClick();
        });
    });
}

// Climbs from the current row to its top-level ancestor, so a selected picture row still yields
// its order's name. Returns empty when no row is current.
QString TMainWindow::SelectedOrder() const {
    const QTreeWidgetItem* item = tvQueue->currentItem();
    if (item == nullptr)
        return {};
    while (item->parent() != nullptr)
        item = item->parent();
    return item->text(0);
}

void TMainWindow::ActOnSelectedOrder(TPrintEngine::TOrderAction action) {
    const QString order = SelectedOrder();
    if (order.isEmpty()) {
        ShowMessageBox(this, TBoxKind::Information, QStringLiteral("Выберите заказ в списке очереди."));
        return;
    }
    Engine->ActOnOrder(order, action);
}

void TMainWindow::DeleteSelectedOrder() {
    const QString order = SelectedOrder();
    if (order.isEmpty()) {
        ShowMessageBox(this, TBoxKind::Information, QStringLiteral("Выберите заказ в списке очереди."));
        return;
    }
    // Counts the picture rows under the order's top-level row. An order showing three picture rows
    // gives "снимков: 3". If no row matches, the count stays 0; if several share the name, the
    // last one wins.
    int pictures = 0;
    for (int i = 0; i < tvQueue->topLevelItemCount(); ++i)
        if (tvQueue->topLevelItem(i)->text(0) == order)
            pictures = tvQueue->topLevelItem(i)->childCount();
    if (ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Удалить заказ «%1» (снимков: %2)? Снимки будут удалены без печати.")
                           .arg(order)
                           .arg(pictures)) != QMessageBox::Yes)
        return;
    // Only a Yes answer reaches this line.
    Engine->ActOnOrder(order, TPrintEngine::TOrderAction::Delete);
}

// The path is made absolute before it becomes a file URL. A failure to open is only written to the
// log; no box is shown.
void TMainWindow::OpenFolder(const QString& path) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(path).absolutePath())))
        Log(QStringLiteral("Не удалось открыть папку: ") + path);
}
