#pragma once

#include <QImage>
#include <QWidget>

// An image control that shows its picture centred and scaled to fit, its aspect kept.
class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    void Clear();
    const QImage& Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
