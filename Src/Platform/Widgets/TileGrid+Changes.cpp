/*
 * Applies inserts, removals and reloads to a grid that is already showing items, without a full
 * reload. Widgets that stay are renumbered rather than fetched again, and m_numberOfItems is
 * adjusted by hand instead of being asked for. Two maps keyed by index have to agree with each
 * item's own index(): m_keyedVisibleItems, and m_selectedItems, whose entries are null while an
 * item has no widget. Where a method ends in refreshGridViewAnimated(), a queued pass later
 * fetches widgets for visible indexes that have none, so the data source must reflect the change
 * by then.
 */
#include "Platform/Widgets/TileGrid.h"

// Moves the keyed items from `from` on to new indexes, highest first so no key is overwritten,
// and carries their selection along.
void TileGrid::shiftKeyedItems(qint64 from, const std::function<qint64(qint64)>& newIndex,
                               bool animated)
{
    // A band in progress names items by their old indexes; a change ends it.
    m_selectedItemsBySelectionFrame.clear();
    QList<TileGridItemBase*> moved;
    for (auto it = m_keyedVisibleItems.rbegin(); it != m_keyedVisibleItems.rend(); ++it)
        if (it->first >= from)
            moved.append(it->second);
    // index() must still be the old number here, since it is the map key. setIndex() waits until
    // the moved entries are out, so a new key cannot meet an old one.
    for (TileGridItemBase* item : moved)
        m_keyedVisibleItems.erase(item->index());
    // Map keys cannot be changed in place, so the selection is rebuilt. Selected indexes without a
    // widget are renumbered too.
    std::map<qint64, TileGridItemBase*> selection;
    for (const auto& [index, item] : m_selectedItems)
        selection[index >= from ? newIndex(index) : index] = item;
    m_selectedItems.swap(selection);
    for (TileGridItemBase* item : moved) {
        item->setIndex(newIndex(item->index()));
        m_keyedVisibleItems[item->index()] = item;
    }
    animateToCells(moved, animated ? MoveMs : 0);
}

void TileGrid::insertItemAtIndex(qint64 index, bool animated)
{
    if (!m_keyedVisibleItems.empty())
        shiftKeyedItems(
            index, [](qint64 i) { return i + 1; }, animated);
    ++m_numberOfItems;
    // The second argument makes newly fetched items start at opacity 0 and fade in.
    refreshGridViewAnimated(animated, true);
}

void TileGrid::insertItemsAtIndexes(const IndexSet& indexes, bool animated)
{
    if (indexes.isEmpty())
        return;
    if (!m_keyedVisibleItems.empty()) {
        // An old index i moves down by the count of new indexes at or before its new place.
        const std::vector<int>& added = indexes.indexes();
        shiftKeyedItems(
            indexes.first(),
            [&added](qint64 old) {
                // The walk relies on ascending order. With 2 and 3 inserted, old index 2 becomes 3
                // and then 4, because 3 is taken as well; walked as 3, 2 it would stop at 3.
                qint64 shifted = old;
                for (int index : added)
                    if (index <= shifted)
                        ++shifted;
                return shifted;
            },
            animated);
    }
    m_numberOfItems += indexes.count();
    refreshGridViewAnimated(animated, false);
}

void TileGrid::reloadItemsAtIndexes(const IndexSet& indexes, bool animated)
{
    if (indexes.isEmpty())
        return;
    QList<TileGridItemBase*> leaving;
    for (int index : indexes.indexes())
        if (TileGridItemBase* item = itemAtIndex(index)) {
            m_keyedVisibleItems.erase(index);
            // The index stays selected without a widget: updateVisibleItems() marks the item
            // fetched in its place, and no pointer to the departing widget is left behind.
            if (auto selected = m_selectedItems.find(index); selected != m_selectedItems.end())
                selected->second = nullptr;
            leaving.append(item);
        }
    if (animated) {
        fadeOutAndTakeOff(leaving);
    } else {
        for (TileGridItemBase* item : leaving)
            takeOff(item);
    }
    refreshGridViewAnimated(animated, false);
}

void TileGrid::removeItemAtIndexe(const IndexSet& indexes, bool animated)
{
    if (indexes.isEmpty())
        return;
    const qint64 removedIndex = indexes.first();
    m_selectedItemsBySelectionFrame.clear();
    // Dropped before the renumbering below, or the item that moves into this index would inherit
    // its selection.
    m_selectedItems.erase(removedIndex);
    TileGridItemBase* removed = itemAtIndex(removedIndex);
    if (removed)
        m_keyedVisibleItems.erase(removedIndex);
    // The following items close the gap: each takes the index one lower.
    QList<TileGridItemBase*> following;
    for (const auto& [index, item] : m_keyedVisibleItems)
        if (index > removedIndex)
            following.append(item);
    std::map<qint64, TileGridItemBase*> selection;
    for (const auto& [index, item] : m_selectedItems)
        selection[index > removedIndex ? index - 1 : index] = item;
    m_selectedItems.swap(selection);
    for (TileGridItemBase* item : following)
        m_keyedVisibleItems.erase(item->index());
    for (TileGridItemBase* item : following) {
        item->setIndex(item->index() - 1);
        m_keyedVisibleItems[item->index()] = item;
    }
    if (removed) {
        if (animated) {
            fadeOutAndTakeOff({removed});
        } else {
            recycle(removed);
        }
    }
    animateToCells(following, animated ? MoveMs : 0);
    m_numberOfItems = std::max<qint64>(0, m_numberOfItems - indexes.count());
}

void TileGrid::removeItemsAtIndexes(const IndexSet& indexes, bool animated)
{
    if (indexes.isEmpty())
        return;
    const qint64 first = indexes.first();
    m_selectedItemsBySelectionFrame.clear();
    QList<TileGridItemBase*> leaving;
    // Gathered first and erased afterwards, since erasing inside this loop would invalidate its
    // iterator.
    for (const auto& [index, item] : m_keyedVisibleItems)
        if (index >= first)
            leaving.append(item);
    for (TileGridItemBase* item : leaving)
        m_keyedVisibleItems.erase(item->index());
    // The selection from the first index on follows the removal.
    std::map<qint64, TileGridItemBase*> selection;
    for (const auto& [index, item] : m_selectedItems) {
        if (index < first) {
            selection[index] = item;
            continue;
        }
        if (indexes.contains(int(index)))
            continue;
        // Counts the removed indexes below this one. With 2 and 4 removed, selected index 6
        // becomes 4 and selected index 3 becomes 2. The entry stays null until a widget is fetched
        // for it.
        qint64 below = 0;
        for (int removed : indexes.indexes())
            below += removed < index;
        selection[index - below] = nullptr;
    }
    m_selectedItems.swap(selection);
    if (animated) {
        fadeOutAndTakeOff(leaving);
    } else {
        for (TileGridItemBase* item : leaving)
            recycle(item);
    }
    m_numberOfItems = std::max<qint64>(0, m_numberOfItems - indexes.count());
    refreshGridViewAnimated(animated, false);
}
