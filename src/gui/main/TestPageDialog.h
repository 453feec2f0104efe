#pragma once

#include <QDialog>
#include <QImage>

class TImageView;
class QPushButton;

// The test-print window: the page that would have been printed, shown instead of printing. The
// operator goes on to the next picture ("Далее", or closing the window) or stops the spooler after
// this picture ("Остановить").
class TTestPageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTestPageDialog(QWidget* parent = nullptr);

    TImageView* IM = nullptr;
    QPushButton* btNext = nullptr;
    QPushButton* btStop = nullptr;
    // Marks the picture as changed and shows the window modally; returns when it is closed.
    void ShowModal_();
    // Whether the operator chose "Остановить" the last time the window was shown.
    bool StopAsked() const { return m_stopAsked; }

private:
    bool m_stopAsked = false;
};
