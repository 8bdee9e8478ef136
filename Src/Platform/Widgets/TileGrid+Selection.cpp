/*
 * Keeps the selection and reports selection, hover and clicks to both the notification center and
 * the delegate. Selecting or deselecting a single item runs in a fixed order: the "will"
 * notification, the delegate's "will" call, the change itself, then the "did" pair.
 * m_selectedItems maps an index to its widget, or to null when the index is selected but has no
 * widget, so code walking it must expect null. The mouse handlers at the end turn a left drag into
 * a selection band, whose marks are kept apart from m_selectedItems.
 */
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/TileGrid.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace {

QVariantMap indexInfo(qint64 index)
{
    return {{QStringLiteral("gridViewItemIndex"), QVariant::fromValue(quint64(index))}};
}

void post(TileGrid* grid, const QString& name, const QVariantMap& info = {})
{
    NotificationCenter::defaultCenter().post(name, QVariant::fromValue<QObject*>(grid), info);
}

} // namespace

void TileGrid::selectItem(TileGridItemBase* item)
{
    // Selecting twice is a no-op, so repeated calls send no second round of notifications.
    if (!item || m_selectedItems.count(item->index()))
        return;
    const qint64 index = item->index();
    post(this, QStringLiteral("TileGridWillSelectItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewWillSelectItemAtIndex(this, index, 0);
    item->setSelected(true);
    m_selectedItems[index] = item;
    post(this, QStringLiteral("TileGridDidSelectItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewDidSelectItemAtIndex(this, index, 0);
}

void TileGrid::deSelectItem(TileGridItemBase* item)
{
    if (!item || !m_selectedItems.count(item->index()))
        return;
    // Copied up front because outside code runs between here and the erase, which must use the
    // same key.
    const qint64 index = item->index();
    post(this, QStringLiteral("TileGridWillDeselectItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewWillDeselectItemAtIndex(this, index, 0);
    item->setSelected(false);
    m_selectedItems.erase(index);
    post(this, QStringLiteral("TileGridDidDeselectItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewDidDeselectItemAtIndex(this, index, 0);
}

void TileGrid::selectAllItems()
{
    // Marks every index selected; the items on screen show it, the others take it when fetched.
    // Asking the data source for every item would make a widget of each.
    for (qint64 index = 0; index < m_numberOfItems; ++index) {
        // Null for an index without a widget. No notification or delegate call is made here,
        // unlike in selectItem().
        TileGridItemBase* item = itemAtIndex(index);
        if (item)
            item->setSelected(true);
        m_selectedItems[index] = item;
    }
}

void TileGrid::deselectAllItems()
{
    if (m_selectedItems.empty())
        return;
    // Taken before the map is emptied, because the notification and the delegate are given the
    // list. Selected indexes without a widget are missing from it.
    const QList<TileGridItemBase*> selected = selectedItems();
    post(this, QStringLiteral("TileGridWillDeselectAllItems"),
         {{QStringLiteral("TileGridSelectedItems"), QVariant::fromValue(selected)}});
    if (m_delegate)
        m_delegate->gridViewWillDeselectAllItems(this, selected);
    post(this, QStringLiteral("TileGridDeSelectAllItems"));
    m_selectedItems.clear();
    post(this, QStringLiteral("TileGridDidDeselectAllItems"));
    if (m_delegate)
        m_delegate->gridViewDidDeselectAllItems(this);
}

void TileGrid::setAllowsMultipleSelection(bool allows)
{
    // Switching multiple selection off drops the whole selection, not just the surplus, and
    // without the delegate calls that deselectAllItems() makes.
    m_allowsMultipleSelection = allows;
    if (!allows && !m_selectedItems.empty()) {
        post(this, QStringLiteral("TileGridDeSelectAllItems"));
        m_selectedItems.clear();
    }
}

QList<TileGridItemBase*> TileGrid::selectedItems() const
{
    QList<TileGridItemBase*> items;
    // Can be shorter than selectedIndexes(): after selectAllItems() on 1000 items of which 20 have
    // widgets, this gives 20 items and selectedIndexes() gives 1000 indexes.
    for (const auto& [index, item] : m_selectedItems)
        if (item)
            items.append(item);
    return items;
}

IndexSet TileGrid::selectedIndexes() const
{
    IndexSet set;
    for (const auto& [index, item] : m_selectedItems)
        set.add(int(index));
    return set;
}

void TileGrid::selectItemAtIndex(qint64 index, Qt::KeyboardModifiers modifiers)
{
    if (index == NotFound)
        return;
    // Comes before the lookup of the new item, so the earlier choice is given up even when the new
    // index has no widget and the method returns early.
    if (m_lastSelectedItemIndex != NotFound && m_lastSelectedItemIndex != index)
        deSelectItem(itemAtIndex(m_lastSelectedItemIndex));
    TileGridItemBase* item = itemAtIndex(index);
    if (!item)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool command = modifiers & Qt::ControlModifier;
    const bool selected = m_selectedItems.count(index) > 0;
    if (m_allowsMultipleSelection) {
        if (command) {
            if (selected)
                deSelectItem(item);
            else
                selectItem(item);
        } else if (shift) {
            if (m_selectedItems.empty()) {
                selectItem(item);
            } else {
                // The range runs between the clicked index and the highest selected one, read once
                // because the loop adds to the selection. With 2 and 5 selected, a shift-click on
                // 8 adds 6 to 8, and one on 3 adds 3 and 4. Indexes without a widget are passed
                // over.
                const qint64 highest = m_selectedItems.rbegin()->first;
                const qint64 from = std::min(index, highest);
                const qint64 to = std::max(index, highest);
                for (qint64 i = from; i <= to; ++i)
                    if (TileGridItemBase* other = itemAtIndex(i);
                        other && !m_selectedItems.count(i))
                        selectItem(other);
            }
        } else {
            // Clearing first also lets an item that was already selected pass the check in
            // selectItem() and be announced again.
            deselectAllItems();
            selectItem(item);
        }
    } else if (command && selected) {
        // In single mode, Control on the selected item is the way to end up with none; a plain
        // click on it changes nothing.
        deSelectItem(item);
    } else {
        selectItem(item);
    }
    // Remembered in single mode, where the next call deselects it. Multiple mode works from
    // m_selectedItems instead.
    m_lastSelectedItemIndex = m_allowsMultipleSelection ? NotFound : index;
}

void TileGrid::hoverItemAtIndex(qint64 index)
{
    post(this, QStringLiteral("TileGridWillHoverItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewWillHoverItemAtIndex(this, index, 0);
    m_lastHoveredIndex = index;
    if (TileGridItemBase* item = itemAtIndex(index))
        item->setHovered(true);
}

void TileGrid::unHoverItemAtIndex(qint64 index)
{
    post(this, QStringLiteral("TileGridWillUnhoverItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewWillUnhoverItemAtIndex(this, index, 0);
    if (TileGridItemBase* item = itemAtIndex(index))
        item->setHovered(false);
}

void TileGrid::handleClicks(const std::vector<qint64>& clicks)
{
    auto single = [this](qint64 index) { handleSingleClickForItemAtIndex(index); };
    auto twice = [this](qint64 index) { handleDoubleClickForItemAtIndex(index); };
    // Equal neighbours make a double click, handled in click order: 4, 4, 7 is a double on 4 and a
    // single on 7, while 4, 7, 4 is three singles. Three clicks on one item give one double click
    // and the third is dropped. An empty list or more than three clicks does nothing.
    switch (clicks.size()) {
    case 1:
        single(clicks[0]);
        break;
    case 2:
        if (clicks[0] == clicks[1]) {
            twice(clicks[0]);
        } else {
            single(clicks[0]);
            single(clicks[1]);
        }
        break;
    case 3:
        if (clicks[0] == clicks[1] && clicks[1] == clicks[2]) {
            twice(clicks[0]);
        } else if (clicks[0] == clicks[1]) {
            twice(clicks[0]);
            single(clicks[2]);
        } else if (clicks[1] == clicks[2]) {
            single(clicks[0]);
            twice(clicks[1]);
        } else {
            for (qint64 index : clicks)
                single(index);
        }
        break;
    default:
        break;
    }
}

void TileGrid::handleSingleClickForItemAtIndex(qint64 index)
{
    if (index == NotFound)
        return;
    post(this, QStringLiteral("TileGridDidClickItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewDidClickItemAtIndex(this, index, 0);
}

void TileGrid::handleDoubleClickForItemAtIndex(qint64 index)
{
    if (index == NotFound)
        return;
    post(this, QStringLiteral("TileGridDidDoubleClickItem"), indexInfo(index));
    if (m_delegate)
        m_delegate->gridViewDidDoubleClickItemAtIndex(this, index, 0);
}

// The items take their own clicks; a left press is held only so that a drag selection can
// follow it.
void TileGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_allowsMultipleSelection &&
        m_allowsMultipleSelectionWithDrag)
        event->accept();
    else
        QAbstractScrollArea::mousePressEvent(event);
}

void TileGrid::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // The viewport tracks the mouse, so moves arrive here with no button held as well.
    if (!(event->buttons() & Qt::LeftButton) || !m_allowsMultipleSelection ||
        !m_allowsMultipleSelectionWithDrag)
        return;
    // Set before the abort check, so a drag still counts as one after Escape.
    m_mouseHasDragged = true;
    if (m_abortSelection)
        return;
    // The event is in viewport coordinates and the band in content coordinates, so the band keeps
    // its starting point when the grid scrolls.
    drawSelectionFrameForMousePointerAtLocation(event->position() + QPointF(0, scrollOffset()));
    selectItemsCoveredBySelectionFrame(m_selectionFrame, event->modifiers());
}

void TileGrid::leaveEvent(QEvent* event)
{
    m_lastHoveredIndex = NotFound;
    QAbstractScrollArea::leaveEvent(event);
}

void TileGrid::keyPressEvent(QKeyEvent* event)
{
    // From here on mouseMoveEvent() leaves the band and its marks as they are. The key still goes
    // on to the base class.
    if (event->key() == Qt::Key_Escape)
        m_abortSelection = true;
    QAbstractScrollArea::keyPressEvent(event);
}
