#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class TDecimalSpinBox;

// The dialog for a format's parameters: its name and size. It returns no result of its own: OK
// disables itself and closes, and the caller takes a disabled OK button as confirmation.
class TFormatParamsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFormatParamsDialog(QWidget* parent = nullptr);

    bool Confirmed() const;
    // The names of the other formats: OK with one of them (or with no name) says what is wrong and
    // keeps the dialog open.
    QStringList TakenNames;

    QLineEdit* ED = nullptr;
    TDecimalSpinBox* seWidth = nullptr;
    TDecimalSpinBox* seHeight = nullptr;
    QPushButton* sButton1 = nullptr; // "ОК"
    QPushButton* sButton2 = nullptr; // "Отмена"
    QLabel* lbNameError = nullptr;   // what is wrong with the name, when OK was refused

    void sButton1Click();
    void sButton2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
