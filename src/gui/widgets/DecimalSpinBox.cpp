/*
 * Pins a Russian locale without group separators on the box, and turns every typed dot into a
 * comma before Qt's own validation and parsing see the text.
 */
#include "gui/widgets/DecimalSpinBox.h"

TDecimalSpinBox::TDecimalSpinBox(double minimum, double maximum, double step, int decimals, QWidget* parent)
    : QDoubleSpinBox(parent) {
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(locale);
    setDecimals(decimals);
    setRange(minimum, maximum);
    setSingleStep(step);
    // Set after setRange, so a range that leaves out zero clamps this start value to its nearest
    // bound.
    setValue(0);
}

QValidator::State TDecimalSpinBox::validate(QString& text, int& pos) const {
    // The text is edited in place, so the line edit shows the comma as well.
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return QDoubleSpinBox::validate(text, pos);
}

double TDecimalSpinBox::valueFromText(const QString& text) const {
    QString comma = text;
    comma.replace(QLatin1Char('.'), QLatin1Char(','));
    return QDoubleSpinBox::valueFromText(comma);
}
