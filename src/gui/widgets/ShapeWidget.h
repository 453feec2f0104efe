#pragma once

#include <QBrush>
#include <QPen>
#include <QWidget>

// A filled rectangle with an outline, as the paper drawing of the format page uses them.
class TShapeWidget : public QWidget {
    Q_OBJECT
public:
    TShapeWidget(const QBrush& brush, const QPen& pen, QWidget* parent = nullptr);
    const QBrush& Brush() const { return m_brush; }
    const QPen& Pen() const { return m_pen; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_brush;
    QPen m_pen;
};
