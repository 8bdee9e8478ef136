/*
 * Draws the drag selection band and marks the items under it. The band is held in content
 * coordinates and shifted by the scroll offset when placed. Its marks live in
 * m_selectedItemsBySelectionFrame, while m_selectedItems is only read here, to tell items that
 * were selected before the drag from those the band marked.
 */
#include "Platform/Widgets/TileGrid.h"

#include <QtGui/QPainter>
#include <cmath>

void TileSelectionFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The half-pixel inset centres the 1-pixel pen on pixels: at width 100 the outline runs from
    // 0.5 to 99.5 and fills pixel columns 0 and 99.
    const QRectF band(0.5, 0.5, std::floor(width()) - 1, std::floor(height()) - 1);
    painter.fillRect(band, QColor::fromRgbF(0, 0, 0, 0.15f));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(band);
}

void TileGrid::drawSelectionFrameForMousePointerAtLocation(QPointF point)
{
    // The first call fixes the starting corner with an empty band; later calls stretch it from
    // there.
    if (!m_selectionFrameView) {
        m_selectionFrameInitialPoint = point;
        m_selectionFrameView = new TileSelectionFrameView(viewport());
        m_selectionFrameView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_selectionFrame = QRectF(point, QSizeF(0, 0));
    } else {
        m_selectionFrame =
            layout().selectionFrame(m_selectionFrameInitialPoint, point, clippedRect());
    }
    placeSelectionFrame();
    // Raised on each call, since items fetched during the drag are stacked above it.
    m_selectionFrameView->raise();
    m_selectionFrameView->show();
}

void TileGrid::placeSelectionFrame()
{
    if (!m_selectionFrameView)
        return;
    const QRectF shown = m_selectionFrame.translated(0, -scrollOffset());
    // Trims the outward-rounded rectangle: x 10.4 with width 20.3 aligns to 10 and width 21, and
    // the intersection leaves width 20.
    m_selectionFrameView->setGeometry(
        shown.toAlignedRect().intersected(QRect(shown.topLeft().toPoint(), shown.size().toSize())));
}

IndexSet TileGrid::indexesMarkedBySelectionFrame() const
{
    IndexSet set;
    for (const auto& [index, item] : m_selectedItemsBySelectionFrame)
        set.add(int(index));
    return set;
}

void TileGrid::selectItemsCoveredBySelectionFrame(const QRectF& frame,
                                                  Qt::KeyboardModifiers modifiers)
{
    const TileGridLayout geometry = layout();
    const auto topLeft =
        geometry.locationForItemAtIndex(geometry.boundIndexForItemAtLocation(frame.topLeft()));
    const auto bottomRight =
        geometry.locationForItemAtIndex(geometry.boundIndexForItemAtLocation(frame.bottomRight()));
    const auto selectionAt = [this](qint64 index) -> TileGridItemBase* {
        const auto found = m_selectedItems.find(index);
        return found == m_selectedItems.end() ? nullptr : found->second;
    };

    // Items the band no longer covers lose the mark it gave them.
    for (auto it = m_selectedItemsBySelectionFrame.begin();
         it != m_selectedItemsBySelectionFrame.end();) {
        const auto at = geometry.locationForItemAtIndex(it->first);
        const bool outside = at.column < topLeft.column || at.column > bottomRight.column ||
                             at.row < topLeft.row || at.row > bottomRight.row;
        // The pointer is not null here: widgetless indexes are never entered below, and forget()
        // removes the entry of a departing item.
        if (outside && it->second != selectionAt(it->first)) {
            it->second->setSelected(false);
            it = m_selectedItemsBySelectionFrame.erase(it);
        } else {
            ++it;
        }
    }

    // Tested after the loop above, so a band shrunk to nothing still drops its old marks.
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const qint64 columns = geometry.columns();
    const qint64 rows = geometry.allOverRows();
    const bool command = modifiers & Qt::ControlModifier;
    for (qint64 row = std::min(topLeft.row, rows); row <= std::min(bottomRight.row, rows); ++row)
        for (qint64 column = std::min(topLeft.column, columns);
             column <= std::min(bottomRight.column, columns); ++column) {
            // Rows and columns count from 1: with 4 columns, row 2 and column 3 give index 6.
            const qint64 index = (row - 1) * columns + column - 1;
            TileGridItemBase* item = itemAtIndex(index);
            if (!item)
                continue;
            m_selectedItemsBySelectionFrame[index] = item;
            // With Control held, the band shows already selected items as unselected and marks the
            // others.
            item->setSelected(!(command && item == selectionAt(index)));
        }
}
