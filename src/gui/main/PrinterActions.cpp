// The operator's actions on a printer of the printers list: its context menu and a row of buttons.
#include "gui/main/PrinterActions.h"

#include "core/engine/PrintEngine.h"
#include "gui/widgets/MessageBox.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <utility>

namespace {
// The wait cursor while the printing system is asked (a silent one may take its whole time).
class TWaitCursor {
public:
    // The constructor sets the override cursor and the destructor restores it, so the normal
    // cursor comes back even when an engine call throws. Copying is deleted so that one set is
    // matched by exactly one restore.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};
} // namespace

// The object's QObject parent is the printers tree, and the menu is the tree's child, so both go
// away with the tree. The five actions are owned by this object. FollowSelection runs at the end
// so that every action starts disabled while nothing is selected.
TPrinterActions::TPrinterActions(QTreeWidget* printers, TPrintEngine* engine)
    : QObject(printers), m_printers(printers), m_engine(engine), m_menu(new QMenu(printers)),
      m_pause(new QAction(QStringLiteral("Приостановить"), this)),
      m_resume(new QAction(QStringLiteral("Возобновить"), this)),
      m_cancelJobs(new QAction(QStringLiteral("Отменить задания"), this)),
      m_mediaLoaded(new QAction(QStringLiteral("Загружено отпечатков…"), this)),
      m_mediaThreshold(new QAction(QStringLiteral("Порог…"), this)) {
    setObjectName(QStringLiteral("PrinterActions"));
    m_menu->setObjectName(QStringLiteral("PrinterActionsMenu"));
    m_menu->addActions({m_pause, m_resume, m_cancelJobs});
    m_menu->addSeparator();
    m_menu->addActions({m_mediaLoaded, m_mediaThreshold});
    m_mediaThreshold->setToolTip(
        QStringLiteral("Предупреждать, когда отпечатков осталось столько или меньше"));
    connect(m_pause, &QAction::triggered, this, &TPrinterActions::Pause);
    connect(m_resume, &QAction::triggered, this, &TPrinterActions::Resume);
    connect(m_cancelJobs, &QAction::triggered, this, &TPrinterActions::CancelJobs);
    connect(m_mediaLoaded, &QAction::triggered, this, &TPrinterActions::MediaLoaded);
    connect(m_mediaThreshold, &QAction::triggered, this, &TPrinterActions::MediaThreshold);

    m_printers->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_printers, &QWidget::customContextMenuRequested, this, &TPrinterActions::ShowMenu);
    connect(m_printers, &QTreeWidget::itemSelectionChanged, this, &TPrinterActions::FollowSelection);
    // The list is filled anew as the printers' states change: the printer chosen is chosen again once
    // the list is whole.
    connect(
        m_printers->model(), &QAbstractItemModel::rowsInserted, this,
        [this] {
            // The printer is chosen again only when nothing is selected, so a selection the
            // operator has just made is not replaced. The match is an exact match on column 0. The
            // connection is queued, so the check runs after the insertion has finished.
            if (!m_chosen.isEmpty() && m_printers->selectedItems().isEmpty())
                if (const QList<QTreeWidgetItem*> found =
                        m_printers->findItems(m_chosen, Qt::MatchExactly, 0);
                    !found.isEmpty())
                    m_printers->setCurrentItem(found.first());
        },
        Qt::QueuedConnection);
    FollowSelection();
}

// Built once, on the first call; later calls return the same widget. Each button copies its
// action's text and enabled state, triggers the action when clicked, and follows enabledChanged
// afterwards. The widget has no parent until the caller places it.
QWidget* TPrinterActions::Buttons() {
    if (m_buttons)
        return m_buttons;
    m_buttons = new QWidget;
    m_buttons->setObjectName(QStringLiteral("PrinterActionButtons"));
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    const std::pair<QAction*, const char*> buttons[] = {{m_pause, "btPausePrinter"},
                                                        {m_resume, "btResumePrinter"},
                                                        {m_cancelJobs, "btCancelPrinterJobs"},
                                                        {m_mediaLoaded, "btMediaLoaded"},
                                                        {m_mediaThreshold, "btMediaThreshold"}};
    for (const auto& [action, name] : buttons) {
        auto* button = new QPushButton(action->text(), m_buttons);
        button->setObjectName(QString::fromLatin1(name));
        button->setEnabled(action->isEnabled());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
        row->addWidget(button);
    }
    row->addStretch();
    return m_buttons;
}

// Returns column 0 of the first selected row, or an empty string when nothing is selected; every
// action treats an empty name as no printer.
QString TPrinterActions::SelectedPrinter() const {
    const QList<QTreeWidgetItem*> selected = m_printers->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

// A right click on empty space does nothing. On a row, the row is first made current so the menu
// acts on that printer; the position is in viewport coordinates and is mapped to global ones for
// popup.
void TPrinterActions::ShowMenu(const QPoint& position) {
    QTreeWidgetItem* item = m_printers->itemAt(position);
    if (!item)
        return;
    m_printers->setCurrentItem(item);
    m_menu->popup(m_printers->viewport()->mapToGlobal(position));
}

// Enables all five actions when a printer is selected and disables them all when none is. m_chosen
// is kept when the selection empties.
void TPrinterActions::FollowSelection() {
    const QString printer = SelectedPrinter();
    // A list emptied to be filled anew keeps the choice.
    if (!printer.isEmpty())
        m_chosen = printer;
    for (QAction* action : {m_pause, m_resume, m_cancelJobs, m_mediaLoaded, m_mediaThreshold})
        action->setEnabled(!printer.isEmpty());
}

// Runs the action only when a printer is selected. A std::exception is shown in a box over the
// window and goes no further.
void TPrinterActions::OnSelected(const std::function<void(const QString&)>& action) {
    const QString printer = SelectedPrinter();
    if (printer.isEmpty())
        return;
    try {
        action(printer);
    } catch (const std::exception& error) {
        ShowException(m_printers->window(), error);
    }
}

void TPrinterActions::Pause() {
    OnSelected([this](const QString& printer) {
        const TWaitCursor wait;
        m_engine->PausePrinter(printer);
    });
}

void TPrinterActions::Resume() {
    OnSelected([this](const QString& printer) {
        const TWaitCursor wait;
        m_engine->ResumePrinter(printer);
    });
}

// The dialog offers the current count when it is above zero and 400 otherwise. An answer of 0 is
// passed on as −1. For example, a count of 0 offers 400, and if the operator enters 0 the engine
// gets SetMediaLoaded(printer, −1). Cancelling changes nothing.
void TPrinterActions::MediaLoaded() {
    OnSelected([this](const QString& printer) {
        const int counted = m_engine->Turn().Media().Counted(printer);
        const std::optional<int> prints = AskNumber(
            m_printers->window(),
            QStringLiteral("Принтер %1: сколько отпечатков загружено? (0 - не считать)").arg(printer),
            counted > 0 ? counted : 400, 0, 100000);
        if (prints)
            m_engine->SetMediaLoaded(printer, *prints > 0 ? *prints : -1);
    });
}

// The dialog offers the current threshold and accepts 0..100000; any accepted answer, 0 included,
// is passed on unchanged.
void TPrinterActions::MediaThreshold() {
    OnSelected([this](const QString& printer) {
        const std::optional<int> threshold =
            AskNumber(m_printers->window(),
                      QStringLiteral("Принтер %1: предупреждать, когда отпечатков осталось:").arg(printer),
                      m_engine->Turn().Media().Threshold(printer), 0, 100000);
        if (threshold)
            m_engine->SetMediaThreshold(printer, *threshold);
    });
}

// The wait cursor covers only the count and the cancel, so it is gone while a box waits for the
// operator. With no waiting jobs the operator only gets an information box. Jobs are cancelled
// only after a Yes.
void TPrinterActions::CancelJobs() {
    OnSelected([this](const QString& printer) {
        QWidget* window = m_printers->window();
        int waiting = 0;
        {
            const TWaitCursor wait;
            waiting = m_engine->WaitingJobCount(printer);
        }
        if (waiting == 0) {
            ShowMessageBox(
                window, TBoxKind::Information,
                QStringLiteral("На принтере %1 нет заданий сервера, ожидающих печати.").arg(printer));
            return;
        }
        if (ShowMessageBox(window, TBoxKind::Question,
                           QStringLiteral("Отменить задания сервера на принтере %1? Ожидают печати: %2.\n"
                                          "Их файлы вернутся в заказы и будут напечатаны снова.")
                               .arg(printer)
                               .arg(waiting)) != QMessageBox::Yes)
            return;
        const TWaitCursor wait;
        m_engine->CancelWaitingJobs(printer);
    });
}
