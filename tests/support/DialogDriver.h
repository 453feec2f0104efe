#pragma once

// Answers the next modal dialog from the test: waits (bounded) for it to open, then runs the action.
#include <QApplication>
#include <QTimer>
#include <functional>

template <typename Dialog> void OnNextDialog(std::function<void(Dialog*)> action, int attempts = 200) {
    QTimer::singleShot(10, [action, attempts] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            action(dialog);
            return;
        }
        if (attempts > 0)
            OnNextDialog<Dialog>(action, attempts - 1);
    });
}
