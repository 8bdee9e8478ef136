/*
 * Paints a row in layers, each over the last: the background, the selection if there is one, then
 * what the table adds through drawRowDecorations(). The setters store state and ask for a repaint;
 * the row number, cell and table are filled in by TableView, a friend.
 */
#include "Platform/Widgets/TableRowView.h"

#include "Platform/Widgets/TableView.h"

#include <QtGui/QPainter>

TableRowView::TableRowView(QWidget* parent) : QWidget(parent)
{
    // A plain row leaves its pixels unfilled, so what lies behind must be drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TableRowView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TableRowView::setGroupRowStyle(bool groupRowStyle)
{
    if (m_groupRowStyle == groupRowStyle)
        return;
    m_groupRowStyle = groupRowStyle;
    update();
}

void TableRowView::setSelectionColor(const QColor& color)
{
    m_selectionColor = color;
    if (m_selected)
        update();
}

void TableRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackgroundInRect(painter, rect());
    if (m_selected)
        drawSelectionInRect(painter, rect());
    if (m_table)
        m_table->drawRowDecorations(painter, m_row, rect());
}

void TableRowView::drawBackgroundInRect(QPainter& painter, const QRect& rect)
{
    if (m_groupRowStyle)
        painter.fillRect(rect, QColor(240, 240, 240));
}

void TableRowView::drawSelectionInRect(QPainter& painter, const QRect& rect)
{
    painter.fillRect(rect, m_selectionColor);
}
