/*
 * Holds one QImage and schedules a repaint on every change; painting scales the image's size into
 * the widget's with the aspect kept and centres the result.
 */
#include "gui/widgets/ImageView.h"

#include <QPainter>

TImageView::TImageView(QWidget* parent) : QWidget(parent) {}

void TImageView::SetImage(const QImage& image) {
    m_image = image;
    update();
}

void TImageView::Clear() {
    m_image = QImage();
    update();
}

void TImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // E.g. a 400x200 image in a 300x300 widget fits as 300x150 and is drawn from x 0, y 75.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                       fitted.height());
    painter.drawImage(target, m_image);
}
