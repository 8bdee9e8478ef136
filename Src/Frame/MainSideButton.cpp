#include "Frame/MainSideButton.h"

#include <QtGui/QPainter>

MainSideButton::MainSideButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void MainSideButton::awakeFromNib()
{
    setAttribute(Qt::WA_Hover, true);
}

void MainSideButton::setImage(const QPixmap& image)
{
    m_image = image;
    update();
}

void MainSideButton::setAlternateImage(const QPixmap& image)
{
    m_alternateImage = image;
    update();
}

QPixmap MainSideButton::shownImage() const
{
    if (isChecked() && !m_alternateImage.isNull())
        return m_alternateImage;
    return m_image;
}

void MainSideButton::enterEvent(QEnterEvent* event)
{
    m_inside = true;
    if (m_changeImageOnMouse && !(isChecked() && !m_alternateImage.isNull())) {
        m_normalImage = m_image;
        m_image = m_mouseEnteredImage;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void MainSideButton::leaveEvent(QEvent* event)
{
    if (m_inside && m_changeImageOnMouse && !m_normalImage.isNull()) {
        m_image = m_normalImage;
        m_normalImage = QPixmap();
        update();
    }
    m_inside = false;
    QAbstractButton::leaveEvent(event);
}

QSize MainSideButton::sizeHint() const
{
    const QPixmap image = shownImage();
    return image.isNull() ? QSize(70, 50) : image.deviceIndependentSize().toSize();
}

void MainSideButton::paintEvent(QPaintEvent*)
{
    const QPixmap image = shownImage();
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size =
        image.deviceIndependentSize().toSize().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, image);
}
