#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QTreeWidget;
class QWidget;
class TPrintEngine;

// The operator's actions on a printer of the printers list (column 0: the printer's name): pause its
// queue, let it print again, and cancel the jobs of this server still waiting there (their pictures go
// back into their orders), say how many prints were loaded and when to warn of few left. The list's context
// menu offers them for the printer under the cursor, which becomes the selected one; Buttons() is a row of
// the same actions for the selected printer. The list may be filled anew at any time: the printer selected
// stays selected when it is listed again. Cancelling asks first, naming the printer and how many jobs wait
// there. What stops an action is shown in an error box (which puts its text into the window's log too).
class TPrinterActions : public QObject {
    Q_OBJECT

public:
    // Made a child of the list; the engine must outlive it.
    TPrinterActions(QTreeWidget* printers, TPrintEngine* engine);

    // The row of buttons ("Приостановить", "Возобновить", "Отменить задания", "Загружено отпечатков…",
    // "Порог…"), made at the first call;
    // whoever puts it into a layout owns it.
    QWidget* Buttons();
    // The context menu as it shows over the list.
    QMenu* Menu() const { return m_menu; }
    QAction* PauseAction() const { return m_pause; }
    QAction* ResumeAction() const { return m_resume; }
    QAction* CancelJobsAction() const { return m_cancelJobs; }
    QAction* MediaLoadedAction() const { return m_mediaLoaded; }
    QAction* MediaThresholdAction() const { return m_mediaThreshold; }
    // The printer the actions act on: the selected one; empty when none is.
    QString SelectedPrinter() const;

private:
    void ShowMenu(const QPoint& position);
    void FollowSelection();
    void Pause();
    void Resume();
    void CancelJobs();
    // Asks how many prints were loaded (0 or an empty answer ends the counting), and at what count
    // to warn.
    void MediaLoaded();
    void MediaThreshold();
    // Runs an action on the selected printer; an error is shown to the operator.
    void OnSelected(const std::function<void(const QString&)>& action);

    QTreeWidget* m_printers;
    TPrintEngine* m_engine;
    QMenu* m_menu;
    QAction* m_pause;
    QAction* m_resume;
    QAction* m_cancelJobs;
    QAction* m_mediaLoaded;
    QAction* m_mediaThreshold;
    QWidget* m_buttons = nullptr;
    QString m_chosen; // the printer the operator selected last, selected again when listed anew
};
