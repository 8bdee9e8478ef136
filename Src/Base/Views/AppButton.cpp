/*
 * Paints a button from two pixmaps, m_image at rest and m_alternateImage while down or checked,
 * and lets the mouse handlers swap them. With changeImageOnMouse on, the swaps come from the
 * origin, origin alternate and highlight images. With isClickChangeOnMouse on, entering picks
 * bundle pictures by m_isSpreed, and leaving hides the button through its alpha. If both are on,
 * the bundle pictures win on enter and the origin images on leave.
 */
#include "Base/Views/AppButton.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/ReMessageMenuDelegate.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

QPixmap bundlePixmap(const char* name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(QString::fromUtf8(name)));
}

} // namespace

AppButton::AppButton(QWidget* parent) : QAbstractButton(parent) {}

AppButton::AppButton(const QRect& frame, QWidget* parent) : QAbstractButton(parent)
{
    setGeometry(frame);
}

void AppButton::setImage(const QPixmap& image)
{
    m_image = image;
    update();
}

void AppButton::setAlternateImage(const QPixmap& image)
{
    m_alternateImage = image;
    update();
}

void AppButton::setReMessageDelegate(ReMessageMenuDelegate* delegate)
{
    m_delegate = delegate;
    // A delegate that is an object is forgotten when it goes away.
    m_delegateGuard = dynamic_cast<QObject*>(delegate);
    // The flag tells a destroyed object from a delegate that never was a QObject, whose guard is
    // null from the start. Such a delegate must be unset before it goes away.
    m_delegateIsObject = m_delegateGuard != nullptr;
}

void AppButton::setAlphaValue(double alpha)
{
    m_alpha = alpha;
    update();
}

void AppButton::addTarget(std::function<void(AppButton*)> action)
{
    // Each call adds a connection, so earlier actions still run too.
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        if (action)
            action(this);
    });
}

void AppButton::setUpOriginImage()
{
    m_currentNormalImage = m_originAlternateImage;
    m_currentAlternateImage = m_originImage;
    m_hoverSlotsFilled = true;
    setImage(m_originImage);
    setAlternateImage(m_originAlternateImage);
}

void AppButton::chatBtn(int itemTag)
{
    if (m_delegateIsObject && !m_delegateGuard)
        return;
    if (m_delegate)
        m_delegate->didClickItem(itemTag, int(m_rowTag));
}

QSize AppButton::sizeHint() const
{
    if (!m_image.isNull())
        return m_image.size();
    // Text 40 wide and 14 high gives 56 by 22.
    return QSize(fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 8);
}

void AppButton::paintEvent(QPaintEvent*)
{
    // At zero alpha just the painting stops: the button keeps its place and still gets
    // enterEvent(), which makes it opaque again.
    if (m_alpha <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool border = m_bordered && (!m_borderOnlyInside || m_mouseInside);
    if (border) {
        QPainterPath bezel;
        // The half pixel inset keeps the one pixel outline inside the widget.
        bezel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(bezel, isDown() ? palette().mid() : palette().button());
        painter.strokePath(bezel, QPen(palette().color(QPalette::Mid)));
    }
    const bool showAlternate = isDown() || (isCheckable() && isChecked());
    const QPixmap& picture =
        showAlternate && !m_alternateImage.isNull() ? m_alternateImage : m_image;
    if (!picture.isNull()) {
        // Pictures shrink but do not grow: 40 by 20 in a 20 by 20 button is drawn 20 by 10.
        QSize size = picture.size();
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), size);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, picture);
    }
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

void AppButton::enterEvent(QEnterEvent* event)
{
    m_mouseInside = true;
    m_alpha = 1.0;
    QAbstractButton::enterEvent(event);
    if (m_changeImageOnMouse) {
        m_currentNormalImage = m_originImage;
        m_currentAlternateImage = m_originAlternateImage;
        m_hoverSlotsFilled = true;
        m_image = m_originAlternateImage;
        m_alternateImage = m_highlightImage;
    }
    if (m_isClickChangeOnMouse) {
        if (m_isSpreed) {
            m_image = bundlePixmap("收缩（普通状态）");
            m_alternateImage = bundlePixmap("收缩（点击）");
        } else {
            m_image = bundlePixmap("展开（普通状态）");
            m_alternateImage = bundlePixmap("展开（点击）-");
        }
    }
    update();
}

void AppButton::leaveEvent(QEvent* event)
{
    m_mouseInside = false;
    QAbstractButton::leaveEvent(event);
    if (m_changeImageOnMouse) {
        // Without an earlier hover or setUpOriginImage(), the pictures set by the caller stay.
        if (m_hoverSlotsFilled) {
            m_currentNormalImage = m_originAlternateImage;
            m_currentAlternateImage = m_originImage;
            m_image = m_originImage;
            m_alternateImage = m_originAlternateImage;
        }
    } else if (m_isClickChangeOnMouse) {
        m_alpha = 0.0;
    }
    update();
}

void AppButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The press ends here: the standard handling sends the action, then the pressed look shows.
    const bool wasDown = isDown();
    QAbstractButton::mouseReleaseEvent(event);
    // A click has been sent by now, so the highlight image replaces pictures set by the action.
    // wasDown is read before the base handler clears the down state; a press dragged off and
    // released outside changes nothing.
    if (wasDown && m_changeImageOnMouse && !m_isChatBtn) {
        m_image = m_highlightImage;
        m_alternateImage = m_highlightImage;
        update();
    }
}
