/*
 * Builds the errors page: buttons that open the program's folders, a tree of the pictures
 * ErrorsFolder::List reports, grouped under order rows, and buttons that return or delete the
 * selected pictures. Refresh reads the list again but rebuilds the tree only when the list differs
 * from m_shown, so the timer running while the page is visible does not wipe the operator's
 * selection. Each picture row stores its index into m_shown. Selected maps rows back to pictures
 * through that index, and ActOnSelected runs the action on each picture, collects the failures and
 * refreshes.
 */
#include "gui/main/ErrorsPage.h"

#include "core/system/Path.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Named.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace {
// The list is read again this often, but only while the page is visible: showEvent starts the
// timer and hideEvent stops it.
constexpr int kRefreshMs = 5000;
// Only picture rows carry data under this role: their index into m_shown. Order rows carry none.
constexpr int kPictureRole = Qt::UserRole;
} // namespace

TErrorsPage::TErrorsPage(std::function<void(const QString&)> log,
                         std::function<void(const QString&)> openFolder, QWidget* parent)
    : QWidget(parent), m_log(std::move(log)), m_openFolder(std::move(openFolder)) {
    setObjectName(QStringLiteral("tsErrors"));
    auto* column = new QVBoxLayout(this);

    // The program's folders.
    auto* folders = new QHBoxLayout;
    // Each path is a function called at click time, so the folder opened is whatever the path is
    // at that moment, not when the page was built.
    const QList<QPair<QString, std::function<QString()>>> places{
        {QStringLiteral("Рабочая папка"), [] { return Path.Self; }},
        {QStringLiteral("Очередь (ToPrint)"), [] { return Path.ToPrint; }},
        {QStringLiteral("Ошибки (Errors)"), [] { return ErrorsFolder::Path(); }},
    };
    for (const auto& [caption, path] : places) {
        auto* open = new QPushButton(caption + QStringLiteral(": открыть папку"));
        folders->addWidget(open);
        connect(open, &QPushButton::clicked, this, [this, path] { m_openFolder(path()); });
    }
    folders->addStretch(1);
    column->addLayout(folders);

    tvErrors = Named(new QTreeWidget, "tvErrors");
    tvErrors->setHeaderLabels(
        {QStringLiteral("Заказ / снимок"), QStringLiteral("Причина"), QStringLiteral("Когда")});
    tvErrors->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the reason column stretches. Refresh sizes the order and time columns to their
    // contents.
    tvErrors->header()->setStretchLastSection(false);
    tvErrors->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    column->addWidget(tvErrors, 1);

    auto* buttons = new QHBoxLayout;
    btErrorsReturn = Named(new QPushButton(QStringLiteral("Вернуть в очередь")), "btErrorsReturn");
    btErrorsDelete = Named(new QPushButton(QStringLiteral("Удалить")), "btErrorsDelete");
    lbErrorsInfo = Named(new QLabel, "lbErrorsInfo");
    buttons->addWidget(btErrorsReturn);
    buttons->addWidget(btErrorsDelete);
    buttons->addWidget(lbErrorsInfo, 1);
    column->addLayout(buttons);
    connect(btErrorsReturn, &QPushButton::clicked, this, &TErrorsPage::ReturnSelected);
    connect(btErrorsDelete, &QPushButton::clicked, this, &TErrorsPage::DeleteSelected);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TErrorsPage::Refresh);
}

// Reads the list at once on showing, so the operator never waits a whole interval for the first
// fill.
void TErrorsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    m_refresh->start();
}

void TErrorsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_refresh->stop();
}

void TErrorsPage::Refresh() {
    const QList<TErrorPicture> pictures = ErrorsFolder::List();
    // m_listed separates the first fill from "unchanged". Otherwise an empty folder on first show
    // would equal the empty m_shown and the info label would never be set.
    if (m_listed && pictures == m_shown)
        return; // as shown: the selection stays
    m_listed = true;
    m_shown = pictures;
    tvErrors->clear();
    QTreeWidgetItem* orderRow = nullptr;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const TErrorPicture& picture = pictures.at(i);
        // A new order row starts whenever the order differs from the previous picture's. Pictures
        // of one order share a row only if the list gives them one after another.
        if (orderRow == nullptr || orderRow->text(0) != picture.Order) {
            orderRow = new QTreeWidgetItem(tvErrors, {picture.Order});
            orderRow->setExpanded(true);
        }
        // Line breaks in the reason become " / " to keep the cell on one line. The tooltip keeps
        // the full text.
        auto* row = new QTreeWidgetItem(
            orderRow,
            {picture.Picture, QString(picture.Reason).replace(QLatin1Char('\n'), QLatin1String(" / ")),
             picture.Moved.toString(QStringLiteral("dd.MM.yyyy HH:mm"))});
        row->setToolTip(1, picture.Reason);
        // For example, the third picture in the list stores 2, which Selected uses to find it in
        // m_shown.
        row->setData(0, kPictureRole, int(i));
    }
    tvErrors->resizeColumnToContents(0);
    tvErrors->resizeColumnToContents(2);
    lbErrorsInfo->setText(QStringLiteral("Снимков в папке ошибок: %1").arg(pictures.size()));
}

QList<TErrorPicture> TErrorsPage::Selected() const {
    QList<TErrorPicture> selected;
    QSet<int> taken;
    // The taken set stops a picture being listed twice when both it and its order row are
    // selected. The range check drops indexes outside m_shown.
    const auto take = [&](const QTreeWidgetItem* row) {
        const int index = row->data(0, kPictureRole).toInt();
        if (index >= 0 && index < m_shown.size() && !taken.contains(index)) {
            taken.insert(index);
            selected << m_shown.at(index);
        }
    };
    for (const QTreeWidgetItem* item : tvErrors->selectedItems()) {
        // A selected order row stands for all its pictures.
        if (item->parent() != nullptr) {
            take(item);
        } else {
            for (int i = 0; i < item->childCount(); ++i)
                take(item->child(i));
        }
    }
    return selected;
}

void TErrorsPage::ActOnSelected(const std::function<void(const QString&, const QString&)>& act,
                                const QString& doneLine, const QString& failedTitle) {
    QStringList failed;
    for (const TErrorPicture& picture : Selected()) {
        const QString name = picture.Order + QLatin1Char('/') + picture.Picture;
        // A failure on one picture is noted and the loop goes on with the rest. Only
        // std::exception is caught.
        try {
            act(picture.Order, picture.Picture);
            m_log(doneLine + name);
        } catch (const std::exception& error) {
            failed << name + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
    }
    // Refreshes after the actions, so moved or deleted pictures leave the tree and m_shown, and
    // the stored indexes match the new list.
    Refresh();
    if (!failed.isEmpty())
        ShowMessageBox(this, TBoxKind::Error,
                       failedTitle + QLatin1Char('\n') + failed.join(QLatin1Char('\n')));
}

void TErrorsPage::ReturnSelected() {
    // With nothing selected, the operator is told to select pictures instead of nothing happening.
    if (Selected().isEmpty()) {
        ShowMessageBox(this, TBoxKind::Information, QStringLiteral("Выберите снимки в списке ошибок."));
        return;
    }
    ActOnSelected(&ErrorsFolder::Return, QStringLiteral("Возвращён в очередь из папки ошибок: "),
                  QStringLiteral("Не возвращены в очередь:"));
}

void TErrorsPage::DeleteSelected() {
    const qsizetype count = Selected().size();
    if (count == 0) {
        ShowMessageBox(this, TBoxKind::Information, QStringLiteral("Выберите снимки в списке ошибок."));
        return;
    }
    // Deleting needs a confirmation that names the count. Any answer but Yes cancels.
    if (ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Удалить снимков из папки ошибок: %1?").arg(count)) != QMessageBox::Yes)
        return;
    ActOnSelected(&ErrorsFolder::Delete, QStringLiteral("Удалён из папки ошибок: "),
                  QStringLiteral("Не удалены:"));
}
