#pragma once

#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// The picture a custom avatar is cut from, fitted into the view, with the square that will be
// kept: dragging moves the square, the wheel makes it larger or smaller. Areas of the picture
// that are transparent show a chequer behind them.
class AvatarCropView : public QWidget
{
    Q_OBJECT
public:
    explicit AvatarCropView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    // The square in the picture's pixels.
    QRect cropRect() const { return m_crop; }
    void setCropRect(const QRect& crop);
    // The square as drawn in the view.
    QRectF viewCropRect() const;

Q_SIGNALS:
    void cropChanged(const QRect& crop);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fit();
    QRectF pictureRect() const;
    double scale() const;

    QImage m_image;
    QPixmap m_shown; // the picture at the view's scale, made once per picture and size
    QRect m_crop;
    QPointF m_pressAt;
    QRect m_cropAtPress;
};
