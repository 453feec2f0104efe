/*
 * When focus leaves, text that validation does not accept goes through fixup and is then set as
 * the value, so the box always ends inside its range.
 */
#include "gui/widgets/LimitSpinBox.h"

#include "core/files/NumText.h"

#include <QLineEdit>

TLimitSpinBox::TLimitSpinBox(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void TLimitSpinBox::fixup(QString& input) const {
    // The minimum is passed as the fallback value; with range 1..10, "25" is clamped to 10.
    const qint32 value = StrToIntDefault(input.trimmed(), minimum());
    input = QString::number(qBound(minimum(), value, maximum()));
}

void TLimitSpinBox::focusOutEvent(QFocusEvent* event) {
    QString text = lineEdit()->text();
    int pos = 0;
    if (validate(text, pos) != QValidator::Acceptable) {
        fixup(text);
        setValue(text.toInt());
    }
    QSpinBox::focusOutEvent(event);
}
