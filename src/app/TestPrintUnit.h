#pragma once

#include <QDialog>
#include <QImage>

class ImageView;

// The test-print window: the page that would have been printed, shown instead of printing.
class TTestPrintForm : public QDialog {
    Q_OBJECT
public:
    explicit TTestPrintForm(QWidget* parent = nullptr);

    ImageView* IM = nullptr;
    // Marks the picture as changed and shows the window modally; returns when it is closed.
    void ShowModal_();
};
