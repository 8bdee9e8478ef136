/*
 * Swaps the label's pixmap on enter, leave and press; the hover swaps also need awakeFromNib() to
 * have been called.
 */
#include "Base/Views/AppBaseChangeImageView.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>

AppBaseChangeImageView::AppBaseChangeImageView(QWidget* parent) : QLabel(parent)
{
    setScaledContents(true);
}

void AppBaseChangeImageView::enterEvent(QEnterEvent* event)
{
    event->accept();
    if (m_tracking && m_isCanchange) {
        // Leaving shows the origin image as it was at enter, not the picture shown before.
        m_restoreImage = m_originImage;
        setImage(m_originAlternateImage);
    }
}

void AppBaseChangeImageView::leaveEvent(QEvent* event)
{
    event->accept();
    if (m_tracking && m_isCanchange)
        setImage(m_restoreImage);
}

void AppBaseChangeImageView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_isCanchange)
        setImage(m_highlightImage);
}
