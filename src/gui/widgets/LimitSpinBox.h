#pragma once

#include <QSpinBox>

// An integer box that keeps its value within its range also when the operator leaves it empty or
// below the minimum: leaving it then shows the nearest limit. While the operator types, its text may
// hold anything the box accepts.
class TLimitSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TLimitSpinBox(QWidget* parent = nullptr);

protected:
    void fixup(QString& input) const override;
    void focusOutEvent(QFocusEvent* event) override;
};
