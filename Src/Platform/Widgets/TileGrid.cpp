/*
 * Shows a large grid with widgets for little more than the visible range. A refresh updates the
 * scroll range at once and queues a pass that recycles items out of range, fetches missing ones
 * from the data source and moves them to their cells; scrolling runs the same three steps
 * directly. m_keyedVisibleItems holds the live widgets by index, and m_reuseableItems pools hidden
 * ones by reuse identifier for the data source to dequeue. Geometry comes from a TileGridLayout
 * built on demand, in content coordinates, with the scroll offset handed to the items separately.
 */
#include "Platform/Widgets/TileGrid.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>

TileGrid::TileGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundColor(palette().color(QPalette::Button));
    // Without tracking, moves would arrive only while a button is held.
    viewport()->setMouseTracking(true);
}

TileGrid::~TileGrid() = default;

void TileGrid::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, color);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
}

void TileGrid::setItemSize(const QSizeF& size)
{
    if (size == m_itemSize)
        return;
    m_itemSize = size;
    refreshGridViewAnimated(true, true);
}

void TileGrid::setUseCenterAlignment(bool centre)
{
    if (centre == m_useCenterAlignment)
        return;
    m_useCenterAlignment = centre;
    refreshGridViewAnimated(false, false);
}

TileGridLayout TileGrid::layout() const
{
    // A snapshot by value: once the viewport, item size or item count changes, a fresh one is
    // needed.
    TileGridLayout layout;
    layout.clipSize = viewport()->size();
    layout.itemSize = m_itemSize;
    layout.numberOfItems = m_numberOfItems;
    layout.useCenterAlignment = m_useCenterAlignment;
    return layout;
}

QRectF TileGrid::clippedRect() const
{
    return {QPointF(0, scrollOffset()), QSizeF(viewport()->size())};
}

double TileGrid::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void TileGrid::scrollToOffset(double offset)
{
    verticalScrollBar()->setValue(int(std::lround(offset)));
}

TileGridLayout::Range TileGrid::visibleItemRange() const
{
    return layout().visibleItemRange(scrollOffset());
}

IndexSet TileGrid::visibleIndexes() const
{
    // Computed from geometry alone, so it can differ from indexesForVisibleItems(), for example
    // before a queued pass has run or when an item was kept after scrolling out.
    const auto range = visibleItemRange();
    return IndexSet::range(int(range.location), int(range.length));
}

IndexSet TileGrid::indexesForVisibleItems() const
{
    IndexSet set;
    for (const auto& [index, item] : m_keyedVisibleItems)
        set.add(int(index));
    return set;
}

qint64 TileGrid::indexForItemAtLocation(QPointF viewportPoint) const
{
    // A point at y 40 with the grid scrolled by 300 is looked up at 340.
    return layout().indexForItemAtLocation(viewportPoint + QPointF(0, scrollOffset()));
}

TileGridItemBase* TileGrid::itemAtIndex(qint64 index) const
{
    const auto found = m_keyedVisibleItems.find(index);
    return found == m_keyedVisibleItems.end() ? nullptr : found->second;
}

// --- Refresh cycle -------------------------------------------------------------------------

void TileGrid::reloadDataAnimated(bool animated)
{
    m_numberOfItems = m_dataSource ? m_dataSource->gridViewNumberOfItemsInSection(this, 0) : 0;
    // deleteLater() lets an item whose own event handler led to this reload finish first.
    for (const auto& [index, item] : m_keyedVisibleItems)
        item->deleteLater();
    m_keyedVisibleItems.clear();
    m_visibleAllItems.clear();
    m_selectedItemsBySelectionFrame.clear();
    // The pool is emptied too, so the next fetch cannot dequeue a widget from before the reload.
    for (const auto& pool : std::as_const(m_reuseableItems))
        for (TileGridItemBase* item : pool)
            item->deleteLater();
    m_reuseableItems.clear();
    // The selection stays by index; the items fetched anew at those indexes take it over.
    for (auto& [index, item] : m_selectedItems)
        item = nullptr;
    refreshGridViewAnimated(animated, true);
}

void TileGrid::refreshGridViewAnimated(bool animated, bool initialCall)
{
    // Kept in a member while `animated` is captured, so two refreshes queued in one turn share the
    // last value given, and the first pass that has items to arrange clears it.
    m_isInitialCall = initialCall;
    const double height = layout().contentHeight();
    // Differences of up to 1 leave the scroll bar alone.
    if (std::abs(height - m_contentHeight) > 1) {
        m_contentHeight = height;
        updateScrollRange();
    }
    // The second half runs in a later turn, so that several refreshes of one turn each run it.
    QMetaObject::invokeMethod(
        this,
        [this, animated] {
            // Recycling comes first so that the fetch can dequeue the widgets just released;
            // arranging comes last because it works on what the fetch added.
            updateReuseableItems();
            updateVisibleItems();
            arrangeGridViewItemsAnimated(animated);
        },
        Qt::QueuedConnection);
}

void TileGrid::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(int(std::max(1.0, m_itemSize.height() / 4)));
    // Content shorter than the viewport gives the range 0 to 0. If the new range cuts off the
    // current value, the scroll bar moves and updateVisibleRect() runs from within this call.
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
}

void TileGrid::updateVisibleRect()
{
    const double offset = scrollOffset();
    // Scrolling does not change an item's cell, only the offset it is shown at.
    for (const auto& [index, item] : m_keyedVisibleItems)
        item->setGridOffset(offset);
    placeSelectionFrame();
    updateReuseableItems();
    updateVisibleItems();
    arrangeGridViewItemsAnimated(false);
}

void TileGrid::updateReuseableItems()
{
    // The range excludes its end: location 10 and length 20 keep 10 to 29, and 30 may leave.
    const auto range = visibleItemRange();
    std::vector<TileGridItemBase*> leaving;
    for (const auto& [index, item] : m_keyedVisibleItems) {
        // Selected items stay; the others leave as usual, so a selection never keeps every
        // item scrolled past alive.
        if ((index < range.location || index >= range.location + range.length) &&
            item->isReuseable())
            leaving.push_back(item);
    }
    for (TileGridItemBase* item : leaving) {
        m_keyedVisibleItems.erase(item->index());
        recycle(item);
    }
}

void TileGrid::forget(TileGridItemBase* item)
{
    // Removes the pointers that would otherwise outlive the item's time on the grid.
    // m_keyedVisibleItems is not touched, so callers erase the item there first, and
    // m_selectedItems is left alone as well.
    m_visibleAllItems.removeOne(item);
    std::erase_if(m_selectedItemsBySelectionFrame,
                  [item](const auto& entry) { return entry.second == item; });
}

void TileGrid::recycle(TileGridItemBase* item)
{
    forget(item);
    item->hide();
    item->prepareForReuse();
    // A widget may leave halfway through its fade-in and must not come back translucent.
    item->setOpacity(1);
    m_reuseableItems[item->reuseIdentifier()].append(item);
}

void TileGrid::takeOff(TileGridItemBase* item)
{
    // Unlike recycle(), this destroys the widget, so a later fetch cannot get it back.
    forget(item);
    item->hide();
    item->deleteLater();
}

void TileGrid::updateVisibleItems()
{
    if (!m_dataSource)
        return;
    const auto range = visibleItemRange();
    const TileGridLayout geometry = layout();
    const double offset = scrollOffset();
    for (qint64 index = range.location; index < range.location + range.length; ++index) {
        if (m_keyedVisibleItems.count(index))
            continue;
        TileGridItemBase* item = m_dataSource->gridViewItemAtIndex(this, index, 0);
        // Nothing is stored for a null item, so the next pass asks for this index again.
        if (!item)
            continue;
        item->setIndex(index);
        item->setOwnerGrid(this);
        if (item->parentWidget() != viewport())
            item->setParent(viewport());
        item->setGridOffset(offset);
        // Set directly, so a reused widget does not slide in from its former cell: the arranging
        // step finds it already in place.
        item->setGridFrame(geometry.rectForItemAtIndex(index));
        if (m_isInitialCall)
            item->setOpacity(0);
        const auto selected = m_selectedItems.find(index);
        // Fills in the entry left null while the index had no widget, and restores the mark.
        if (selected != m_selectedItems.end()) {
            selected->second = item;
            item->setSelected(true);
        }
        m_keyedVisibleItems[index] = item;
        m_visibleAllItems.append(item);
        // Needed for dequeued widgets, which recycle() hid, and after setParent(), which hides a
        // widget.
        item->show();
    }
}

void TileGrid::arrangeGridViewItemsAnimated(bool animated)
{
    if (m_keyedVisibleItems.empty())
        return;
    if (m_isInitialCall) {
        m_isInitialCall = false;
        auto* group = new QParallelAnimationGroup(this);
        for (const auto& [index, item] : m_keyedVisibleItems) {
            // Items already fully opaque stay out of the fade.
            if (item->opacity() >= 1)
                continue;
            auto* fade = new QPropertyAnimation(item, "opacity", group);
            fade->setDuration(FadeInMs);
            fade->setEndValue(1.0);
            group->addAnimation(fade);
        }
        // A group that never starts never stops, so DeleteWhenStopped would not free an empty one.
        if (group->animationCount())
            group->start(QAbstractAnimation::DeleteWhenStopped);
        else
            delete group;
        return;
    }
    QList<TileGridItemBase*> items;
    for (const auto& [index, item] : m_keyedVisibleItems)
        items.append(item);
    animateToCells(items, animated ? MoveMs : 0);
}

void TileGrid::animateToCells(const QList<TileGridItemBase*>& items, int durationMs)
{
    const TileGridLayout geometry = layout();
    QParallelAnimationGroup* group = nullptr;
    for (TileGridItemBase* item : items) {
        const QRectF cell = geometry.rectForItemAtIndex(item->index());
        if (item->gridFrame() == cell)
            continue;
        if (durationMs <= 0) {
            item->setGridFrame(cell);
            continue;
        }
        if (!group)
            group = new QParallelAnimationGroup(this);
        // No start value is set, so the move begins at the item's frame when the group starts,
        // even if an earlier move was cut short.
        auto* move = new QPropertyAnimation(item, "gridFrame", group);
        move->setDuration(durationMs);
        move->setEndValue(cell);
        group->addAnimation(move);
    }
    if (group)
        group->start(QAbstractAnimation::DeleteWhenStopped);
}

void TileGrid::fadeOutAndTakeOff(const QList<TileGridItemBase*>& items)
{
    auto* group = new QParallelAnimationGroup(this);
    for (TileGridItemBase* item : items) {
        // The item stays on screen during the fade but is no longer tracked, so a replacement can
        // take its index meanwhile.
        forget(item);
        auto* fade = new QPropertyAnimation(item, "opacity", group);
        fade->setDuration(MoveMs);
        fade->setEndValue(0.0);
        group->addAnimation(fade);
    }
    // QPointer turns null if an item is destroyed before the fade ends, and the handler then skips
    // it.
    QList<QPointer<TileGridItemBase>> leaving(items.begin(), items.end());
    connect(group, &QAbstractAnimation::finished, this, [leaving] {
        for (const auto& item : leaving)
            if (item) {
                item->hide();
                item->deleteLater();
            }
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

TileGridItemBase* TileGrid::dequeueReusableItemWithIdentifier(const QString& identifier)
{
    auto found = m_reuseableItems.find(identifier);
    // Null tells the data source to create a widget itself.
    if (found == m_reuseableItems.end() || found->isEmpty())
        return nullptr;
    TileGridItemBase* item = found->takeLast();
    // Cleared so the previous content does not show up under the new index.
    item->setRepresentedObject({});
    return item;
}

void TileGrid::scrollContentsBy(int, int)
{
    // The deltas are not needed, since positions are worked out again from the scroll bar's value.
    updateVisibleRect();
}

void TileGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const bool widthChanged = viewport()->width() != m_lastWidth;
    m_lastWidth = viewport()->width();
    // Done here without the threshold in refreshGridViewAnimated(), because the page step and
    // range depend on the viewport height even when the content height stays the same.
    m_contentHeight = layout().contentHeight();
    updateScrollRange();
    refreshGridViewAnimated(widthChanged, true);
}
