#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

// The printer choice dialog: the installed printers, the current one selected.
class TPrinterChoiceDialog : public QDialog {
    Q_OBJECT
public:
    TPrinterChoiceDialog(const QStringList& printers, int current, QWidget* parent = nullptr);

    QListWidget* lbPrinterList = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};
