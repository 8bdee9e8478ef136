/*
 * Wraps a badge cell in a widget: the setters change the cell and schedule a repaint, and painting
 * fills the whole widget rectangle.
 */
#include "Base/Views/BranchListBadgeView.h"

#include <QtGui/QPainter>

BranchListBadgeView::BranchListBadgeView(QWidget* parent) : QWidget(parent) {}

void BranchListBadgeView::setBadgeValue(quint64 value)
{
    m_cell.badgeValue = value;
    // More digits change the size hint, so a layout has to ask again; a colour change needs only
    // the repaint.
    updateGeometry();
    update();
}

void BranchListBadgeView::setTextColor(const QColor& color)
{
    m_cell.textColor = color;
    update();
}

void BranchListBadgeView::setBackgroundColor(const QColor& color)
{
    m_cell.backgroundColor = color;
    update();
}

QSize BranchListBadgeView::sizeHint() const
{
    return m_cell.cellSize();
}

void BranchListBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell.draw(painter, rect(), {window() && window()->isVisible(), false});
}
