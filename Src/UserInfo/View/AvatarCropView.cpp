/*
 * Shows a picture scaled to fit and lets the user drag and resize a square crop over it. The crop
 * is held in image pixels and converted to view coordinates only for painting, so resizing the
 * widget does not alter it. Drag and wheel both go through setCropRect, which keeps the square
 * inside the picture and emits cropChanged when it really changes.
 */
#include "UserInfo/View/AvatarCropView.h"

#include "UserInfo/Model/AvatarUpload.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>

namespace {

// In image pixels, not view pixels.
constexpr int kMinSide = 16;

} // namespace

AvatarCropView::AvatarCropView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("avatarCropView"));
    setCursor(Qt::SizeAllCursor);
}

// Emits even if the default crop equals the previous one, because the picture under it is new.
void AvatarCropView::setImage(const QImage& image)
{
    m_image = image;
    m_crop = AvatarUpload::defaultCrop(image.size());
    fit();
    Q_EMIT cropChanged(m_crop);
}

void AvatarCropView::setCropRect(const QRect& crop)
{
    if (m_image.isNull())
        return;
    // The lower limit is itself capped by the picture's shorter side, since qBound needs its
    // minimum not above its maximum: a picture 10 pixels high gets a side of 10.
    const int side =
        qBound(qMin(kMinSide, qMin(m_image.width(), m_image.height())),
               qMin(crop.width(), crop.height()), qMin(m_image.width(), m_image.height()));
    QRect square(crop.topLeft(), QSize(side, side));
    // The side is settled first, as the limits depend on it. In a 100x60 picture a crop 80x50 at
    // (70, 10) becomes side 50 and moves to (50, 10).
    square.moveLeft(qBound(0, square.left(), m_image.width() - side));
    square.moveTop(qBound(0, square.top(), m_image.height() - side));
    if (square == m_crop)
        return;
    m_crop = square;
    update();
    Q_EMIT cropChanged(m_crop);
}

double AvatarCropView::scale() const
{
    if (m_image.isNull())
        return 1;
    // View pixels per image pixel; the smaller ratio lets the whole picture fit. A 600x400 picture
    // in a 300x300 widget gives 0.5 and is centred at (0, 50).
    return qMin(double(width()) / m_image.width(), double(height()) / m_image.height());
}

QRectF AvatarCropView::pictureRect() const
{
    const double s = scale();
    const QSizeF size(m_image.width() * s, m_image.height() * s);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QRectF AvatarCropView::viewCropRect() const
{
    const QRectF picture = pictureRect();
    const double s = scale();
    return QRectF(picture.left() + m_crop.left() * s, picture.top() + m_crop.top() * s,
                  m_crop.width() * s, m_crop.height() * s);
}

// The scaled pixmap is kept, so that dragging the crop repaints without scaling the picture again;
// it has to be rebuilt when the image or the widget size changes.
void AvatarCropView::fit()
{
    m_shown = m_image.isNull() || width() <= 0 || height() <= 0
                  ? QPixmap()
                  : QPixmap::fromImage(
                        m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    update();
}

void AvatarCropView::resizeEvent(QResizeEvent*)
{
    fit();
}

void AvatarCropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(230, 230, 230));
    if (m_shown.isNull())
        return;
    const QRectF picture = pictureRect();
    // A chequer under the picture, so that its transparent parts show as such.
    painter.save();
    // The loops below cover the whole widget; the clip confines the chequer to the picture, and
    // the restore after them lifts it so the frame's pen is not cut at the picture's edge.
    painter.setClipRect(picture);
    for (int y = 0; y * 8 < height(); ++y) {
        for (int x = 0; x * 8 < width(); ++x)
            painter.fillRect(x * 8, y * 8, 8, 8,
                             (x + y) % 2 ? QColor(255, 255, 255) : QColor(204, 204, 204));
    }
    painter.restore();
    painter.drawPixmap(picture.topLeft(), m_shown);
    const QRectF square = viewCropRect();
    // Relies on the path's default odd-even fill: the crop lies inside the picture, so it is
    // enclosed twice and stays clear while the rest is darkened.
    QPainterPath outside;
    outside.addRect(picture);
    outside.addRect(square);
    painter.fillPath(outside, QColor(0, 0, 0, 110));
    painter.setPen(QPen(QColor(34, 118, 220), 2));
    painter.drawRect(square);
}

void AvatarCropView::mousePressEvent(QMouseEvent* event)
{
    // Moves are measured from this point and this crop, not from the previous event, so rounding
    // to whole pixels does not add up during a drag.
    m_pressAt = event->position();
    m_cropAtPress = m_crop;
    event->accept();
}

void AvatarCropView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_image.isNull())
        return;
    // Dividing by the scale turns view distance into image distance: at 0.5, a drag of 10 view
    // pixels moves the crop by 20 image pixels.
    const QPointF moved = (event->position() - m_pressAt) / scale();
    setCropRect(m_cropAtPress.translated(moved.toPoint()));
}

void AvatarCropView::wheelEvent(QWheelEvent* event)
{
    if (m_image.isNull())
        return;
    // A twentieth of the shorter side, but at least 4: 20 for a 600x400 picture, 4 for a side of
    // 60.
    const int step = qMax(4, qMin(m_image.width(), m_image.height()) / 20);
    const int grow = event->angleDelta().y() > 0 ? step : -step;
    const QPoint centre = m_crop.center();
    const int side = m_crop.width() + grow;
    // Built around the present centre; setCropRect then limits the side and shifts the square
    // inwards, so near an edge the centre can move.
    setCropRect(QRect(centre.x() - side / 2, centre.y() - side / 2, side, side));
    event->accept();
}
