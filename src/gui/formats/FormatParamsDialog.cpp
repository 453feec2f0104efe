/*
 * Asks for a new format's name and canvas width and height, and marks acceptance by disabling its
 * OK button, which Confirmed reads once the dialog has closed. OK trims the name and refuses it
 * when it is empty or matches TakenNames case-insensitively; the error is shown under the field
 * and the dialog stays open. An event filter on the three fields maps Esc to Cancel and Enter to
 * OK, and keyPressEvent handles Esc when another widget has the focus.
 */
#include "gui/formats/FormatParamsDialog.h"

#include "gui/widgets/DecimalSpinBox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormatParamsDialog::TFormatParamsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormatParamsDialog"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);

    ED = new QLineEdit(this);
    ED->setObjectName(QStringLiteral("ED"));
    layout->addWidget(new QLabel(QStringLiteral("Имя формата"), this));
    layout->addWidget(ED);
    lbNameError = new QLabel(this);
    lbNameError->setObjectName(QStringLiteral("lbNameError"));
    lbNameError->setStyleSheet(QStringLiteral("color: #ff8060;"));
    // Hidden until OK finds a wrong name.
    lbNameError->hide();
    layout->addWidget(lbNameError);

    auto* size = new QGroupBox(QStringLiteral("Размер холста"), this);
    auto* grid = new QGridLayout(size);
    seWidth = new TDecimalSpinBox(1, 65535, 1, 1, size);
    seWidth->setObjectName(QStringLiteral("seWidth"));
    seHeight = new TDecimalSpinBox(1, 65535, 1, 1, size);
    seHeight->setObjectName(QStringLiteral("seHeight"));
    grid->addWidget(new QLabel(QStringLiteral("Ширина"), size), 0, 0);
    grid->addWidget(seWidth, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Высота"), size), 1, 0);
    grid->addWidget(seHeight, 1, 1);
    layout->addWidget(size);

    auto* buttons = new QHBoxLayout;
    sButton1 = new QPushButton(QStringLiteral("ОК"), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    // Not auto-default, so Enter is left to the event filter instead of pressing a focused button.
    sButton1->setAutoDefault(false);
    sButton2 = new QPushButton(QStringLiteral("Отмена"), this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    sButton2->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    layout->addLayout(buttons);
    connect(sButton1, &QPushButton::clicked, this, &TFormatParamsDialog::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TFormatParamsDialog::sButton2Click);

    // Esc and Enter in any of the three fields act as the two buttons. A spin box keeps the focus
    // itself (its line edit only draws the text), so the keys are taken from the spin boxes.
    for (QWidget* field : std::initializer_list<QWidget*>{ED, seWidth, seHeight})
        field->installEventFilter(this);
    // Taken after the layout is filled, so the minimum size fits every control.
    setMinimumSize(sizeHint());
}

bool TFormatParamsDialog::Confirmed() const {
    // Only sButton1Click disables OK, and only after the name passed, so a disabled OK means
    // accepted.
    return !sButton1->isEnabled();
}

void TFormatParamsDialog::sButton1Click() {
    // For example, with "A4" in TakenNames, typing " a4 " trims to "a4", matches regardless of
    // case, and is refused.
    const QString name = ED->text().trimmed();
    QString wrong;
    if (name.isEmpty())
        wrong = QStringLiteral("Введите имя формата.");
    else if (TakenNames.contains(name, Qt::CaseInsensitive))
        wrong = QStringLiteral("Формат «%1» уже есть: введите другое имя.").arg(name);
    if (!wrong.isEmpty()) {
        lbNameError->setText(wrong);
        lbNameError->show();
        // The dialog stays open with the focus back on the name, so it can be corrected at once.
        ED->setFocus();
        return;
    }
    sButton1->setEnabled(false);
    close();
}

void TFormatParamsDialog::sButton2Click() {
    close();
}

bool TFormatParamsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            sButton2Click();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A size typed but not yet taken by its box counts as entered.
            seWidth->interpretText();
            seHeight->interpretText();
            sButton1Click();
            return true;
        }
    }
    // Every other event goes on to the field as usual.
    return QDialog::eventFilter(watched, event);
}

void TFormatParamsDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog has no default button of its own: Esc and Enter mean what the fields make them mean.
    if (event->key() == Qt::Key_Escape) {
        sButton2Click();
        return;
    }
    // Other keys, Enter included, get QDialog's own handling.
    QDialog::keyPressEvent(event);
}
