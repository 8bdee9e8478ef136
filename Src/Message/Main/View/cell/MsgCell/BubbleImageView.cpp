/*
 * Paints the bubble picture in nine parts: the corners given by the insets keep their size while
 * the edges and centre stretch to the view. Without a bubble picture, AppImageView does the
 * painting.
 */
#include "BubbleImageView.h"

#include <QtGui/QPainter>
#include <QtWidgets/qdrawutil.h>

BubbleImageView::BubbleImageView(QWidget* parent) : AppImageView(parent) {}

void BubbleImageView::setBubbleImage(const QPixmap& image, const QMargins& insets)
{
    m_bubble = image;
    m_insets = insets;
    update();
}

void BubbleImageView::paintEvent(QPaintEvent* event)
{
    if (m_bubble.isNull()) {
        AppImageView::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    qDrawBorderPixmap(&painter, rect(), m_insets, m_bubble);
}
