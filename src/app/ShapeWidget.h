#pragma once

#include <QBrush>
#include <QPen>
#include <QWidget>

// A filled rectangle with an outline, as the paper drawing of the format page uses them.
class ShapeWidget : public QWidget {
    Q_OBJECT
public:
    ShapeWidget(const QBrush& brush, const QPen& pen, QWidget* parent = nullptr);
    const QBrush& brush() const { return m_brush; }
    const QPen& pen() const { return m_pen; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_brush;
    QPen m_pen;
};
