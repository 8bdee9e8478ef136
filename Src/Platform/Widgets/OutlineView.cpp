/*
 * Flattens a tree into table rows and keeps the two in step. The view is its own table data source
 * and delegate: the table asks by row number, and the overrides pass the question on by item. The
 * visible items stand depth first in m_rows, and m_expanded remembers which ones are open. Each
 * change to m_rows marks the item-to-row lookup dirty and comes before the table is told, because
 * the table reads its row count back from m_rows.
 */
#include "Platform/Widgets/OutlineView.h"

#include "Platform/Widgets/TableRowView.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

double OutlineViewDelegate::outlineViewHeightOfRowByItem(OutlineView* outlineView,
                                                         const OutlineItem&)
{
    return outlineView->rowHeight();
}

OutlineView::OutlineView(QWidget* parent) : TableView(parent)
{
    // The calls are qualified because this class's own setters of the same names hide the table's
    // and take the outline interfaces instead.
    TableView::setDataSource(this);
    TableView::setDelegate(this);
}

OutlineView::~OutlineView()
{
    // From here on the table callbacks take their null branches and no longer call out to the
    // delegate.
    m_delegate = nullptr;
    m_dataSource = nullptr;
}

void OutlineView::setDataSource(OutlineViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    reloadData();
}

void OutlineView::setDelegate(OutlineViewDelegate* delegate)
{
    // Unlike setDataSource, this starts no reload; the row list does not depend on the delegate.
    m_delegate = delegate;
}

void OutlineView::setIndentationPerLevel(int indentation)
{
    m_indentation = std::max(indentation, 0);
    // Cell frames depend on the indentation: the rows in sight are laid out again.
    const auto [first, count] = rowsWithViews();
    if (count > 0)
        reloadDataForRowIndexes(IndexSet::range(first, count));
}

void OutlineView::appendChildren(const OutlineItem& parent, int level, std::vector<Node>& out)
{
    if (!m_dataSource)
        return;
    // Writes each child directly before its own open subtree. With A open over A1, and B beside A,
    // the result is A at level 0, A1 at level 1, B at level 0.
    const int count = m_dataSource->outlineViewNumberOfChildrenOfItem(this, parent);
    for (int i = 0; i < count; ++i) {
        Node node;
        node.item = m_dataSource->outlineViewChildOfItem(this, i, parent);
        node.parent = parent;
        node.level = level;
        node.expandable = m_dataSource->outlineViewIsItemExpandable(this, node.item);
        // An item can be remembered as expanded and no longer be expandable; it then gets no child
        // rows.
        const bool open = node.expandable && m_expanded.contains(node.item);
        // The copy is needed after the push: `node` has been moved from, and the recursion can
        // reallocate `out`, so a reference into it would not last.
        const OutlineItem item = node.item;
        out.push_back(std::move(node));
        if (open)
            appendChildren(item, level + 1, out);
    }
}

void OutlineView::reloadData()
{
    // Only the rows are rebuilt. m_expanded is left as it is, and that is how open items come back
    // open.
    m_rows.clear();
    appendChildren(OutlineItem(), 0, m_rows);
    m_rowIndexDirty = true;
    TableView::reloadData();
}

void OutlineView::reloadItem(const OutlineItem& item, bool reloadChildren)
{
    if (item.isNull()) {
        reloadData();
        return;
    }
    const int row = rowForItem(item);
    if (row < 0)
        return;
    // Children of a closed item have no rows, so there is nothing to replace.
    if (reloadChildren && m_rows[size_t(row)].expandable && isItemExpanded(item)) {
        const int old = descendantCount(row);
        // Old rows go and new ones come as two separate changes, and m_rows matches the table at
        // each call. For an item at row 3 with two descendants, rows 4 and 5 are removed, then the
        // fresh children go in from row 4.
        m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + row + 1 + old);
        m_rowIndexDirty = true;
        removeRowsAtIndexes(IndexSet::range(row + 1, old));
        std::vector<Node> children;
        appendChildren(item, m_rows[size_t(row)].level + 1, children);
        m_rows.insert(m_rows.begin() + row + 1, children.begin(), children.end());
        m_rowIndexDirty = true;
        insertRowsAtIndexes(IndexSet::range(row + 1, int(children.size())));
    }
    // Everything replaced lies below the item, so its own row number still holds.
    reloadDataForRowIndexes(IndexSet{row});
}

bool OutlineView::isExpandable(const OutlineItem& item) const
{
    const int row = rowForItem(item);
    return row >= 0 && m_rows[size_t(row)].expandable;
}

int OutlineView::descendantCount(int row) const
{
    // Descendants follow their ancestor without a gap, up to the first row that is no deeper. For
    // levels 0, 1, 2, 1, 0, row 0 has three descendants.
    const int level = m_rows[size_t(row)].level;
    int end = row + 1;
    while (end < int(m_rows.size()) && m_rows[size_t(end)].level > level)
        ++end;
    return end - row - 1;
}

void OutlineView::expandItem(const OutlineItem& itemRef, bool expandChildren)
{
    // Callers may pass a reference into m_rows, which the expansion below reallocates.
    const OutlineItem item = itemRef;
    if (item.isNull()) {
        // The root is always open; expanding it opens every top-level item.
        std::vector<OutlineItem> topLevel;
        // The items are collected first, since each expansion inserts into m_rows and would break
        // the iteration.
        for (const Node& node : m_rows) {
            if (node.level == 0)
                topLevel.push_back(node.item);
        }
        for (const OutlineItem& top : topLevel)
            expandItem(top, expandChildren);
        return;
    }
    const int row = rowForItem(item);
    if (row < 0 || !m_rows[size_t(row)].expandable)
        return;
    if (!isItemExpanded(item)) {
        // The delegate can refuse before anything changes; its "will" call still sees the old
        // rows, its "did" call and the signal the new ones.
        if (m_delegate && !m_delegate->outlineViewShouldExpandItem(this, item))
            return;
        if (m_delegate)
            m_delegate->outlineViewItemWillExpand(this, item);
        // Marked before the table is told, so that a repaint during the insertion already draws
        // the open mark.
        m_expanded.insert(item);
        std::vector<Node> children;
        // Children that were left open bring their own subtrees along, so more than one level may
        // appear at once.
        appendChildren(item, m_rows[size_t(row)].level + 1, children);
        m_rows.insert(m_rows.begin() + row + 1, children.begin(), children.end());
        m_rowIndexDirty = true;
        insertRowsAtIndexes(IndexSet::range(row + 1, int(children.size())));
        // The row may have no view at the moment. Where it has one, the disclosure mark needs
        // repainting.
        if (TableRowView* rowView = rowViewAtRow(row))
            rowView->update();
        if (m_delegate)
            m_delegate->outlineViewItemDidExpand(this, item);
        Q_EMIT itemDidExpand(item);
    }
    // An item that was already open also gets here, so its children can still be expanded.
    if (!expandChildren)
        return;
    std::vector<OutlineItem> children;
    const int start = rowForItem(item);
    const int level = m_rows[size_t(start)].level;
    for (int r = start + 1; r < int(m_rows.size()) && m_rows[size_t(r)].level > level; ++r) {
        // Only direct children are gathered; the recursion reaches the deeper levels.
        if (m_rows[size_t(r)].level == level + 1)
            children.push_back(m_rows[size_t(r)].item);
    }
    for (const OutlineItem& child : children)
        expandItem(child, true);
}

void OutlineView::collapseItem(const OutlineItem& item, bool collapseChildren)
{
    // The null root has no row, so it cannot be collapsed.
    const int row = rowForItem(item);
    if (row < 0 || !isItemExpanded(item))
        return;
    if (m_delegate && !m_delegate->outlineViewShouldCollapseItem(this, item))
        return;
    if (m_delegate)
        m_delegate->outlineViewItemWillCollapse(this, item);
    const int count = descendantCount(row);
    // Forgets the descendants shown now, which must happen while their rows still exist. Without
    // it they stay in m_expanded and reopen together with this item.
    if (collapseChildren) {
        for (int r = row + 1; r <= row + count; ++r)
            m_expanded.remove(m_rows[size_t(r)].item);
    }
    m_expanded.remove(item);
    m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + row + 1 + count);
    m_rowIndexDirty = true;
    removeRowsAtIndexes(IndexSet::range(row + 1, count));
    if (TableRowView* rowView = rowViewAtRow(row))
        rowView->update();
    if (m_delegate)
        m_delegate->outlineViewItemDidCollapse(this, item);
    Q_EMIT itemDidCollapse(item);
}

const QHash<OutlineItem, int>& OutlineView::rowIndex() const
{
    // Rebuilt on the first lookup after a change, so several changes in a row cost one rebuild. If
    // an item occurs twice, its last row wins.
    if (m_rowIndexDirty) {
        m_rowIndex.clear();
        m_rowIndex.reserve(qsizetype(m_rows.size()));
        for (int row = 0; row < int(m_rows.size()); ++row)
            m_rowIndex.insert(m_rows[size_t(row)].item, row);
        m_rowIndexDirty = false;
    }
    return m_rowIndex;
}

OutlineItem OutlineView::itemAtRow(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return OutlineItem();
    return m_rows[size_t(row)].item;
}

int OutlineView::rowForItem(const OutlineItem& item) const
{
    if (item.isNull())
        return -1;
    return rowIndex().value(item, -1);
}

int OutlineView::levelForRow(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return -1;
    return m_rows[size_t(row)].level;
}

int OutlineView::levelForItem(const OutlineItem& item) const
{
    return levelForRow(rowForItem(item));
}

OutlineItem OutlineView::parentForItem(const OutlineItem& item) const
{
    const int row = rowForItem(item);
    // Null stands both for a top-level item, whose parent is the root, and for an item that is not
    // shown.
    return row < 0 ? OutlineItem() : m_rows[size_t(row)].parent;
}

QRect OutlineView::frameOfOutlineCellAtRow(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || !m_rows[size_t(row)].expandable)
        return QRect();
    const QRect bounds = rectOfRow(row);
    // The mark takes the indentation step just before the cell. At level 2 with an indentation of
    // 16 it spans x 32 to 47, and the cell starts at 48.
    return QRect(m_rows[size_t(row)].level * m_indentation, 0, m_indentation, bounds.height());
}

QRect OutlineView::frameOfCellAtRow(int row, const QRect& rowBounds) const
{
    // A row out of range has level -1, which gives x 0 and the full width.
    const int x = (levelForRow(row) + 1) * m_indentation;
    return QRect(x, 0, std::max(rowBounds.width() - x, 0), rowBounds.height());
}

void OutlineView::drawRowDecorations(QPainter& painter, int row, const QRect&)
{
    const QRect mark = frameOfOutlineCellAtRow(row);
    if (mark.isEmpty())
        return;
    const QPointF c = QRectF(mark).center();
    // A quarter of the shorter side: a mark 16 wide and 24 high gives 4. The triangle points down
    // when open and right when closed.
    const double s = std::min(mark.width(), mark.height()) / 4.0;
    QPainterPath path;
    if (isItemExpanded(itemAtRow(row))) {
        path.moveTo(c.x() - s, c.y() - s / 2);
        path.lineTo(c.x() + s, c.y() - s / 2);
        path.lineTo(c.x(), c.y() + s);
    } else {
        path.moveTo(c.x() - s / 2, c.y() - s);
        path.lineTo(c.x() + s, c.y());
        path.lineTo(c.x() - s / 2, c.y() + s);
    }
    path.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor(120, 120, 120));
}

void OutlineView::handleClick(int row, const QPoint& viewportPoint, Qt::KeyboardModifiers mods)
{
    const QRect mark = frameOfOutlineCellAtRow(row);
    if (!mark.isEmpty()) {
        // Adding the scroll offset turns the viewport position into a content position; taking off
        // the row's top makes it relative to the row, as the mark's frame is.
        const QPoint inRow(viewportPoint.x(),
                           int(viewportPoint.y() + scrollOffset() - rectOfRow(row).top()));
        if (mark.contains(inRow)) {
            const OutlineItem item = itemAtRow(row);
            if (isItemExpanded(item))
                collapseItem(item, mods & Qt::AltModifier);
            else
                expandItem(item, mods & Qt::AltModifier);
            // A click on the mark ends here and does not reach the table's own click handling.
            return;
        }
    }
    TableView::handleClick(row, viewportPoint, mods);
}

void OutlineView::keyPressEvent(QKeyEvent* event)
{
    const int row = selectedRow();
    if (row >= 0 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const OutlineItem item = itemAtRow(row);
        // Right opens the item. Left closes an open item and otherwise selects its parent; at top
        // level the parent has no row, so the selection stays. The key is accepted even when
        // nothing changes.
        if (event->key() == Qt::Key_Right)
            expandItem(item);
        else if (isItemExpanded(item))
            collapseItem(item);
        else if (int parent = rowForItem(parentForItem(item)); parent >= 0)
            selectRowIndexes(IndexSet{parent}, false);
        event->accept();
        return;
    }
    TableView::keyPressEvent(event);
}

int OutlineView::numberOfRowsInTableView(TableView*)
{
    return int(m_rows.size());
}

QWidget* OutlineView::tableViewViewForRow(TableView*, int row)
{
    return m_delegate ? m_delegate->outlineViewViewForItem(this, itemAtRow(row)) : nullptr;
}

double OutlineView::tableViewHeightOfRow(TableView*, int row)
{
    return m_delegate ? m_delegate->outlineViewHeightOfRowByItem(this, itemAtRow(row))
                      : rowHeight();
}

TableRowView* OutlineView::tableViewRowViewForRow(TableView*, int row)
{
    return m_delegate ? m_delegate->outlineViewRowViewForItem(this, itemAtRow(row)) : nullptr;
}

bool OutlineView::tableViewIsGroupRow(TableView*, int row)
{
    return m_delegate && m_delegate->outlineViewIsGroupItem(this, itemAtRow(row));
}

bool OutlineView::tableViewShouldSelectRow(TableView*, int row)
{
    // Without a delegate every row can be selected.
    return !m_delegate || m_delegate->outlineViewShouldSelectItem(this, itemAtRow(row));
}

void OutlineView::tableViewSelectionDidChange(TableView*)
{
    if (m_delegate)
        m_delegate->outlineViewSelectionDidChange(this);
}

void OutlineView::tableViewDidAddRowViewForRow(TableView*, TableRowView* rowView, int row)
{
    if (m_delegate)
        m_delegate->outlineViewDidAddRowViewForRow(this, rowView, row);
}

void OutlineView::tableViewDidRemoveRowViewForRow(TableView*, TableRowView* rowView, int row)
{
    if (m_delegate)
        m_delegate->outlineViewDidRemoveRowViewForRow(this, rowView, row);
}
