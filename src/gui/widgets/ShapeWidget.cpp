#include "gui/widgets/ShapeWidget.h"

#include <QPainter>

TShapeWidget::TShapeWidget(const QBrush& brush, const QPen& pen, QWidget* parent)
    : QWidget(parent), m_brush(brush), m_pen(pen) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShapeWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A cross-hatched brush paints only its lines: fill the background of the hatch first.
    if (m_brush.style() != Qt::SolidPattern && m_brush.style() != Qt::NoBrush)
        painter.fillRect(rect(), Qt::white);
    painter.fillRect(rect(), m_brush);
    painter.setPen(m_pen);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
