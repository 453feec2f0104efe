#pragma once

#include <QDoubleSpinBox>

// A decimal field that shows a comma and no group separators whatever the system's locale, and
// accepts "," or "." as the decimal mark when typed.
class TDecimalSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    TDecimalSpinBox(double minimum, double maximum, double step, int decimals, QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
};
