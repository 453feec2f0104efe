/*
 * A spin box that, on focus loss or bad input, turns the typed text into a value clamped to its
 * range.
 */
#include "app/LimitSpinBox.h"

#include "common/NumText.h"

#include <QLineEdit>

LimitSpinBox::LimitSpinBox(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void LimitSpinBox::fixup(QString& input) const {
    // minimum() is the fallback given to StrToIntDefault; qBound then clamps, so "500" in the
    // range 1..100 becomes "100".
    const qint32 value = StrToIntDefault(input.trimmed(), minimum());
    input = QString::number(qBound(minimum(), value, maximum()));
}

void LimitSpinBox::focusOutEvent(QFocusEvent* event) {
    QString text = lineEdit()->text();
    int pos = 0;
    if (validate(text, pos) != QValidator::Acceptable) {
        fixup(text);
        setValue(text.toInt());
    }
    QSpinBox::focusOutEvent(event);
}
