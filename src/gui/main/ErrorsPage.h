#pragma once

#include "core/engine/ErrorsFolder.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// The "Ошибки" page: the pictures in Errors/ (order, picture, why, when) with "Вернуть в очередь" and
// "Удалить" for the selected ones, and the program's folders (working folder, ToPrint, Errors), each
// with "Открыть папку". The list is read again when the page is shown, every few seconds while it is,
// and after each action.
class TErrorsPage : public QWidget {
    Q_OBJECT
public:
    // `log` takes a line for the program's log; `openFolder` opens a folder for the operator.
    TErrorsPage(std::function<void(const QString&)> log, std::function<void(const QString&)> openFolder,
                QWidget* parent = nullptr);

    void Refresh();
    // The pictures the operator selected (every row of an order row selected).
    QList<TErrorPicture> Selected() const;
    void ReturnSelected();
    void DeleteSelected();

    QTreeWidget* tvErrors = nullptr;
    QPushButton* btErrorsReturn = nullptr;
    QPushButton* btErrorsDelete = nullptr;
    QLabel* lbErrorsInfo = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Does `act` (order, picture) for each selected picture, logs `doneLine` + its name, then shows the
    // failures under `failedTitle`.
    void ActOnSelected(const std::function<void(const QString&, const QString&)>& act,
                       const QString& doneLine, const QString& failedTitle);

    std::function<void(const QString&)> m_log;
    std::function<void(const QString&)> m_openFolder;
    QTimer* m_refresh = nullptr;
    QList<TErrorPicture> m_shown;
    bool m_listed = false;
};
