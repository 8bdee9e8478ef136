/*
 * Shows a list of rows with widgets only for those in or near the viewport. Heights are asked for
 * all rows up front and kept in m_heights, which turns a scroll offset into a row and back.
 * layoutRows() recycles the rows that left the range and has makeRow() build those that entered,
 * with cells from m_pool where the delegate takes them. Edits shift heights, visible rows and
 * selection alike, then restore the scroll position from an anchor taken before. The delegate is
 * asked about new rows during the edit, so its data must already hold them.
 */
#include "Platform/Widgets/TableView.h"

#include "Platform/Widgets/TableRowView.h"

#include <QtCore/QMetaMethod>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const char* const kIdentifierProperty = "tesselReuseIdentifier";

// Contiguous runs (first, count) of an index set, in ascending order.
std::vector<std::pair<int, int>> runsOf(const IndexSet& rows)
{
    // Relies on indexes() being ascending: {2, 3, 4, 7} gives (2, 3) and (7, 1).
    std::vector<std::pair<int, int>> runs;
    for (int row : rows.indexes()) {
        if (!runs.empty() && runs.back().first + runs.back().second == row)
            ++runs.back().second;
        else
            runs.emplace_back(row, 1);
    }
    return runs;
}

void prepareForReuse(QWidget* view)
{
    const QMetaObject* meta = view->metaObject();
    // Found by name through the meta-object, so a view needs no common base class, but the method
    // must be a slot or Q_INVOKABLE. A view without it is reused as it is.
    const int index = meta->indexOfMethod("prepareForReuse()");
    if (index >= 0)
        meta->method(index).invoke(view, Qt::DirectConnection);
}

} // namespace

double TableViewDelegate::tableViewHeightOfRow(TableView* tableView, int)
{
    return tableView->rowHeight();
}

TableView::TableView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
}

TableView::~TableView()
{
    // The base class still has child widgets to destroy after this; from here on the table no
    // longer reaches objects that may be gone already.
    m_delegate = nullptr;
    m_dataSource = nullptr;
}

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    m_dataSource = dataSource;
}

void TableView::setDelegate(TableViewDelegate* delegate)
{
    m_delegate = delegate;
}

void TableView::setRowHeight(int height)
{
    // Heights already stored in m_heights stay until they are asked for again, by reloadData() or
    // noteHeightOfRowsWithIndexesChanged().
    m_rowHeight = std::max(height, 0);
}

int TableView::askHeight(int row)
{
    const double height = m_delegate ? m_delegate->tableViewHeightOfRow(this, row) : m_rowHeight;
    // A negative or undefined height would corrupt every row top below it.
    if (!(height > 0))
        return 0;
    // Rounded up so that content is not cut: 20.2 becomes 21. The cap of 16777216 also keeps an
    // infinite height within what int can hold.
    return int(std::min(std::ceil(height), double(1 << 24)));
}

std::vector<int> TableView::askHeights(int first, int count)
{
    std::vector<int> heights;
    heights.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        heights.push_back(askHeight(first + i));
    return heights;
}

void TableView::reloadData()
{
    // The views go back to the pool first, so the layout below asks the delegate for every row
    // afresh.
    recycleAll();
    const int count = m_dataSource ? std::max(m_dataSource->numberOfRowsInTableView(this), 0) : 0;
    m_heights.reset(askHeights(0, count));
    // A copy is trimmed, not m_selection itself, so that setSelection() can still see a difference
    // and announce it. With rows 1 and 5 selected and 4 rows left, everything from 4 up is cut and
    // {1} remains.
    IndexSet kept = m_selection;
    kept.shiftForRemove(count, INT_MAX - count);
    updateScrollBars();
    layoutRows();
    setSelection(kept);
}

void TableView::reloadDataForRowIndexes(const IndexSet& rows)
{
    for (int row : rows.indexes()) {
        // A row without a view needs nothing: the delegate is asked when it comes into range.
        // Heights are not asked again here.
        auto it = m_visible.find(row);
        if (it == m_visible.end())
            continue;
        recycleRow(it->second);
        m_visible.erase(it);
    }
    // The recycled rows are now missing from m_visible, which is what makes the layout build them
    // anew.
    layoutRows();
}

void TableView::noteHeightOfRowsWithIndexesChanged(const IndexSet& rows)
{
    // Taken before any height changes, since it is worked out from the old row tops.
    const Anchor anchor = captureAnchor();
    for (int row : rows.indexes()) {
        if (row >= 0 && row < numberOfRows())
            m_heights.setHeight(row, askHeight(row));
    }
    restoreAnchor(anchor);
}

void TableView::noteNumberOfRowsChanged()
{
    const int count = m_dataSource ? std::max(m_dataSource->numberOfRowsInTableView(this), 0) : 0;
    // The difference is taken to be at the end: going from 10 rows to 12 inserts rows 10 and 11,
    // going back removes them. A change elsewhere must be reported by its own indexes.
    if (count > numberOfRows())
        insertRowsAtIndexes(IndexSet::range(numberOfRows(), count - numberOfRows()));
    else if (count < numberOfRows())
        removeRowsAtIndexes(IndexSet::range(count, numberOfRows() - count));
}

void TableView::insertRowsAtIndexes(const IndexSet& rows, TableViewAnimation)
{
    if (rows.isEmpty())
        return;
    Anchor anchor = captureAnchor();
    // The indexes are places in the finished table. Going upwards, each run finds the earlier ones
    // in place: {1, 4} put into 3 rows inserts at 1, making 4 rows, then at 4, making 5.
    for (const auto& run : runsOf(rows)) {
        if (run.first < 0)
            continue;
        // A run that starts past the end is appended, so no gap can arise in the heights.
        const int at = std::min(run.first, numberOfRows());
        const int count = run.second;
        m_heights.insert(at, askHeights(at, count));
        shiftVisibleRows([at, count](int row) { return row >= at ? row + count : row; });
        m_selection.shiftForInsert(at, count);
        if (m_selectionAnchor >= at)
            m_selectionAnchor += count;
        // The row at the top edge keeps its place on screen when rows are inserted above it. A
        // view scrolled to the very top is the exception: restoreAnchor() leaves it there and the
        // new rows show.
        if (anchor.row >= at)
            anchor.row += count;
    }
    restoreAnchor(anchor);
}

void TableView::removeRowsAtIndexes(const IndexSet& rows, TableViewAnimation)
{
    if (rows.isEmpty())
        return;
    Anchor anchor = captureAnchor();
    const IndexSet before = m_selection;
    auto runs = runsOf(rows);
    // The indexes are those before the removal, so the last run goes first and the earlier ones
    // stay valid.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const int at = std::max(it->first, 0);
        // Cuts the run to the rows that exist: (8, 5) in a table of 10 rows removes 2, and (-2, 4)
        // removes rows 0 and 1.
        const int count = std::min(it->first + it->second, numberOfRows()) - at;
        if (count <= 0)
            continue;
        shiftVisibleRows([at, count](int row) {
            if (row < at)
                return row;
            return row >= at + count ? row - count : -1;
        });
        m_heights.remove(at, count);
        m_selection.shiftForRemove(at, count);
        if (m_selectionAnchor >= at + count)
            m_selectionAnchor -= count;
        else if (m_selectionAnchor >= at)
            m_selectionAnchor = -1;
        if (anchor.row >= at + count) {
            anchor.row -= count;
        } else if (anchor.row >= at) {
            // The top row itself is gone: the row that moves into its place is put at the top
            // edge, and the old offset within the row no longer applies.
            anchor.row = at;
            anchor.delta = 0;
        }
    }
    // When the tail was removed, the last row left takes over. In an emptied table this gives -1,
    // which restoreAnchor() takes as the top.
    if (anchor.row >= numberOfRows())
        anchor.row = numberOfRows() - 1;
    restoreAnchor(anchor);
    // m_selection was changed in place, past setSelection(), so the change is announced here,
    // after the layout. A shift counts too: removing row 0 turns a selected {3} into {2}.
    if (!(before == m_selection)) {
        if (m_delegate)
            m_delegate->tableViewSelectionDidChange(this);
        Q_EMIT selectionDidChange();
    }
}

void TableView::moveRowAtIndex(int from, int to)
{
    const int count = numberOfRows();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    Anchor anchor = captureAnchor();
    // Both indexes are final places: moving 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2, while the
    // others stay. Heights, visible rows, selection and anchors must all follow this same mapping.
    auto moved = [from, to](int row) {
        if (row == from)
            return to;
        if (from < to && row > from && row <= to)
            return row - 1;
        if (from > to && row >= to && row < from)
            return row + 1;
        return row;
    };
    m_heights.move(from, to);
    shiftVisibleRows(moved);
    m_selection.shiftForMove(from, to);
    if (m_selectionAnchor >= 0)
        m_selectionAnchor = moved(m_selectionAnchor);
    // The view stays where it is when its top row is the one that moves away.
    if (anchor.row >= 0 && anchor.row != from)
        anchor.row = moved(anchor.row);
    restoreAnchor(anchor);
}

void TableView::beginUpdates()
{
    // Calls nest, and only the layout waits. Heights, selection and row numbers change at once, so
    // indexes in later edits must count the earlier ones.
    ++m_updateDepth;
}

void TableView::endUpdates()
{
    // A call without its beginUpdates() is ignored; otherwise the outermost one runs the single
    // layout that was put off.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    if (m_layoutPending) {
        m_layoutPending = false;
        layoutRows();
    }
}

QWidget* TableView::makeViewWithIdentifier(const QString& identifier, QObject* owner)
{
    auto pooled = m_pool.find(identifier);
    if (pooled != m_pool.end() && !pooled->isEmpty()) {
        // The view leaves the pool here, so it cannot be handed out twice. It may still sit in its
        // old hidden row view, which makeRow() then takes back into use with it.
        QWidget* view = pooled->takeLast();
        prepareForReuse(view);
        return view;
    }
    auto factory = m_factories.constFind(identifier);
    if (factory == m_factories.constEnd() || !*factory)
        return nullptr;
    QWidget* view = (*factory)(owner);
    // The tag is what lets recycleRow() put the view into the pool later; an untagged one is
    // deleted with its row.
    if (view)
        setIdentifier(view, identifier);
    return view;
}

void TableView::registerViewFactory(const QString& identifier,
                                    std::function<QWidget*(QObject*)> factory)
{
    m_factories.insert(identifier, std::move(factory));
}

void TableView::setIdentifier(QWidget* view, const QString& identifier)
{
    view->setProperty(kIdentifierProperty, identifier);
}

QString TableView::identifier(const QWidget* view)
{
    return view->property(kIdentifierProperty).toString();
}

void TableView::selectRowIndexes(const IndexSet& rows, bool extend)
{
    IndexSet valid;
    for (int row : rows.indexes()) {
        if (row >= 0 && row < numberOfRows())
            valid.add(row);
    }
    IndexSet next = extend ? m_selection : IndexSet();
    next.add(valid);
    // With single selection a newly asked row wins over the old one: extending {2} by {5} gives
    // {5}. Only when no valid row was asked for does the old first row stay.
    if (!m_allowsMultipleSelection && next.count() > 1)
        next = IndexSet{valid.isEmpty() ? next.first() : valid.first()};
    if (next.isEmpty() && !m_allowsEmptySelection)
        return;
    if (!valid.isEmpty())
        m_selectionAnchor = valid.first();
    setSelection(next);
}

void TableView::deselectRow(int row)
{
    if (!m_selection.contains(row))
        return;
    IndexSet next = m_selection;
    next.remove(row);
    if (next.isEmpty() && !m_allowsEmptySelection)
        return;
    setSelection(next);
}

void TableView::deselectAll()
{
    if (m_allowsEmptySelection)
        setSelection(IndexSet());
}

void TableView::setSelection(const IndexSet& rows)
{
    if (rows == m_selection)
        return;
    // Stored before anyone is told, so the delegate and the signal's receivers read the new
    // selection. Setting an equal one tells nobody.
    m_selection = rows;
    refreshSelectionMarks();
    if (m_delegate)
        m_delegate->tableViewSelectionDidChange(this);
    Q_EMIT selectionDidChange();
}

void TableView::refreshSelectionMarks()
{
    for (auto& [row, rowView] : m_visible)
        rowView->setSelected(m_selection.contains(row));
}

qint64 TableView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void TableView::scrollToOffset(qint64 y)
{
    // Clamped while still 64 bits wide, before the cast to int. A changed value comes back through
    // scrollContentsBy() and lays out the rows.
    verticalScrollBar()->setValue(int(std::clamp<qint64>(y, 0, verticalScrollBar()->maximum())));
}

void TableView::scrollRowToVisible(int row)
{
    if (row < 0 || row >= numberOfRows())
        return;
    const qint64 top = m_heights.top(row);
    const qint64 bottom = top + m_heights.height(row);
    const qint64 offset = scrollOffset();
    // Moves no further than needed: with a viewport of 200 at offset 100, a row from 350 to 400
    // scrolls to 200, which puts its bottom on the lower edge.
    if (top < offset)
        scrollToOffset(top);
    else if (bottom > offset + viewport()->height())
        scrollToOffset(bottom - viewport()->height());
}

QRect TableView::rectOfRow(int row) const
{
    if (row < 0 || row >= numberOfRows())
        return QRect();
    // In content coordinates, counted from the top of row 0; rowAtPoint() takes viewport
    // coordinates instead.
    return QRect(0, int(m_heights.top(row)), viewport()->width(), m_heights.height(row));
}

int TableView::rowAtPoint(const QPoint& viewportPoint) const
{
    const qint64 y = scrollOffset() + viewportPoint.y();
    // layoutRows() counts on rowAt() giving a row even for positions beyond either end, so the
    // empty space below the last row has to be ruled out here.
    if (y < 0 || y >= m_heights.total() || viewportPoint.x() < 0 ||
        viewportPoint.x() >= viewport()->width())
        return -1;
    return m_heights.rowAt(y);
}

std::pair<int, int> TableView::rowsWithViews() const
{
    if (m_visible.empty())
        return {-1, 0};
    // A first row and a count describe the views because a finished layout leaves no gaps between
    // them.
    return {m_visible.begin()->first, int(m_visible.size())};
}

QWidget* TableView::viewAtRow(int row) const
{
    TableRowView* rowView = rowViewAtRow(row);
    return rowView ? rowView->m_cell : nullptr;
}

TableRowView* TableView::rowViewAtRow(int row) const
{
    auto it = m_visible.find(row);
    return it == m_visible.end() ? nullptr : it->second;
}

int TableView::rowForView(const QWidget* view) const
{
    // Walks up from any widget inside a cell. The check on m_table passes over rows of another
    // table nested in the cell, and a recycled row answers -1.
    for (const QWidget* w = view; w && w != viewport(); w = w->parentWidget()) {
        if (auto* rowView = qobject_cast<const TableRowView*>(w);
            rowView && rowView->m_table == this)
            return rowView->m_row;
    }
    return -1;
}

QRect TableView::frameOfCellAtRow(int, const QRect& rowBounds) const
{
    return rowBounds;
}

void TableView::drawRowDecorations(QPainter&, int, const QRect&) {}

void TableView::scrollContentsBy(int, int)
{
    // The base class is not called: the rows are placed from the scroll bar's value, so the
    // distances are not needed.
    layoutRows();
}

void TableView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height and must be right before the layout reads the
    // offset.
    updateScrollBars();
    layoutRows();
}

void TableView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int row = rowAtPoint(point);
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // Selection changes on the press, while clicked() waits for the release and reports the
        // row pressed, even if the pointer has moved since. Other buttons only record the row.
        handleClick(row, point, event->modifiers());
    } else {
        m_clickedRow = row;
    }
    event->accept();
}

void TableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(m_clickedRow);
    event->accept();
}

void TableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends this in place of the second press, so handleClick() does not run again and a double
    // click with Ctrl toggles its row once. The release that follows still emits clicked().
    m_clickedRow = rowAtPoint(event->position().toPoint());
    Q_EMIT doubleClicked(m_clickedRow);
    event->accept();
}

void TableView::handleClick(int row, const QPoint&, Qt::KeyboardModifiers mods)
{
    m_clickedRow = row;
    if (row < 0) {
        deselectAll();
        return;
    }
    if (m_delegate && !m_delegate->tableViewShouldSelectRow(this, row))
        return;
    if (m_allowsMultipleSelection && (mods & Qt::ControlModifier)) {
        if (m_selection.contains(row)) {
            // May refuse, when this is the last selected row and an empty selection is not
            // allowed.
            deselectRow(row);
        } else {
            IndexSet next = m_selection;
            next.add(row);
            setSelection(next);
        }
        m_selectionAnchor = row;
        return;
    }
    if (m_allowsMultipleSelection && (mods & Qt::ShiftModifier) && m_selectionAnchor >= 0) {
        // The range replaces the old selection and m_selectionAnchor stays as the pivot: from 3, a
        // click on 6 selects 3 to 6 and a further one on 1 selects 1 to 3. Rows the delegate
        // refuses are left out.
        IndexSet next;
        for (int r = std::min(row, m_selectionAnchor); r <= std::max(row, m_selectionAnchor); ++r) {
            if (!m_delegate || m_delegate->tableViewShouldSelectRow(this, r))
                next.add(r);
        }
        setSelection(next);
        return;
    }
    m_selectionAnchor = row;
    setSelection(IndexSet{row});
}

int TableView::nextSelectableRow(int from, int step) const
{
    for (int row = from + step; row >= 0 && row < numberOfRows(); row += step) {
        if (!m_delegate || m_delegate->tableViewShouldSelectRow(const_cast<TableView*>(this), row))
            return row;
    }
    return -1;
}

void TableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        // With nothing selected the start lies just outside the table, so Down reaches row 0 and
        // Up the last row. From {3, 4, 5}, Up goes to 2 and Down to 6, skipping rows the delegate
        // refuses.
        const int from = m_selection.isEmpty() ? (step < 0 ? numberOfRows() : -1)
                         : step < 0            ? m_selection.first()
                                               : m_selection.last();
        const int next = nextSelectableRow(from, step);
        if (next >= 0) {
            m_selectionAnchor = next;
            setSelection(IndexSet{next});
            scrollRowToVisible(next);
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

TableView::Anchor TableView::captureAnchor() const
{
    Anchor anchor;
    const qint64 offset = scrollOffset();
    anchor.atTop = offset <= 0;
    // The position is kept as a row and a distance into it. At offset 130 with rows of 50 that is
    // row 2 and 30; if row 0 then grows to 70, row 2 starts at 120 and the offset becomes 150.
    anchor.row = m_heights.rowAt(offset);
    if (anchor.row >= 0)
        anchor.delta = offset - m_heights.top(anchor.row);
    return anchor;
}

void TableView::restoreAnchor(const Anchor& anchor)
{
    // The range comes first, or the old maximum would clamp the new offset.
    updateScrollBars();
    if (anchor.atTop || anchor.row < 0)
        scrollToOffset(0);
    else
        scrollToOffset(m_heights.top(anchor.row) + anchor.delta);
    // Needed even after scrolling: if the scroll bar's value did not change, no scrollContentsBy()
    // has placed the rows.
    layoutRows();
}

void TableView::updateScrollBars()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(page, 1));
    // The largest offset puts the last row on the lower edge: 1000 of content in a page of 300
    // gives 700. Content shorter than the page gives 0.
    bar->setRange(0, int(std::clamp<qint64>(m_heights.total() - page, 0, INT_MAX)));
}

void TableView::layoutRows()
{
    if (m_updateDepth > 0) {
        m_layoutPending = true;
        return;
    }
    // Making and recycling rows calls the delegate, which may scroll or resize the table; a layout
    // nested in this one would change m_visible under the loops below.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int count = numberOfRows();
    if (count == 0) {
        recycleAll();
        m_inLayout = false;
        return;
    }
    const qint64 offset = scrollOffset();
    const int first = m_heights.rowAt(offset - m_margin);
    const int last = m_heights.rowAt(offset + viewport()->height() + m_margin);
    // Rows out of range are recycled before new ones are made, so that their cells are in the pool
    // when the delegate asks for one.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it->first < first || it->first > last) {
            recycleRow(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        auto it = m_visible.find(row);
        if (it == m_visible.end()) {
            makeRow(row, offset);
            continue;
        }
        TableRowView* rowView = it->second;
        const QRect frame(0, int(m_heights.top(row) - offset), width, m_heights.height(row));
        // Rows that have not moved are left alone, which spares their cells needless resize and
        // move events.
        if (rowView->geometry() != frame) {
            rowView->setGeometry(frame);
            if (rowView->m_cell)
                rowView->m_cell->setGeometry(frameOfCellAtRow(row, rowView->rect()));
        }
    }
    m_inLayout = false;
}

void TableView::makeRow(int row, qint64 offset)
{
    TableRowView* custom = m_delegate ? m_delegate->tableViewRowViewForRow(this, row) : nullptr;
    QWidget* cell = m_delegate ? m_delegate->tableViewViewForRow(this, row) : nullptr;
    if (cell) {
        // The delegate may return a view it kept itself while the pool still lists it. It is taken
        // out, or another row could be given the same widget.
        const QString id = identifier(cell);
        if (!id.isEmpty()) {
            auto pooled = m_pool.find(id);
            if (pooled != m_pool.end())
                pooled->removeOne(cell);
        }
    }
    auto* holder = cell ? qobject_cast<TableRowView*>(cell->parentWidget()) : nullptr;
    if (holder && holder->m_table == this && holder->m_row >= 0 && holder->m_cell == cell) {
        // The delegate moved a view that another row still shows: that row lets go of it.
        holder->m_cell = nullptr;
        holder = nullptr;
    }
    // Only a hidden, recycled row view of this table may be taken over along with the cell.
    if (holder && (holder->m_table != this || holder->m_row >= 0))
        holder = nullptr;
    TableRowView* rowView = custom;
    if (!rowView) {
        if (holder && holder->m_madeByTable) {
            rowView = holder;
        } else if (!m_emptyRowViews.isEmpty()) {
            rowView = m_emptyRowViews.takeLast();
        } else {
            rowView = new TableRowView(viewport());
            rowView->m_madeByTable = true;
        }
    } else {
        if (rowView->parentWidget() != viewport())
            rowView->setParent(viewport());
        // Marks the delegate's own row view: recycleRow() deletes it instead of pooling it, so the
        // delegate must not return the same one for a later row.
        rowView->m_madeByTable = false;
    }
    // The cell moves to a different row view. Its old holder, hidden and now empty, is listed for
    // reuse, since it was reachable only through that cell.
    if (holder && holder != rowView) {
        holder->m_cell = nullptr;
        if (holder->m_madeByTable)
            m_emptyRowViews.append(holder);
    }
    rowView->m_table = this;
    rowView->m_row = row;
    rowView->m_cell = cell;
    rowView->setSelected(m_selection.contains(row));
    rowView->setGroupRowStyle(m_delegate && m_delegate->tableViewIsGroupRow(this, row));
    rowView->setGeometry(
        QRect(0, int(m_heights.top(row) - offset), viewport()->width(), m_heights.height(row)));
    if (cell) {
        if (cell->parentWidget() != rowView)
            cell->setParent(rowView);
        cell->setGeometry(frameOfCellAtRow(row, rowView->rect()));
        // Changing the parent hides a widget, and pooled cells may have been hidden explicitly.
        if (cell->isHidden())
            cell->show();
    }
    rowView->show();
    m_visible[row] = rowView;
    // Told last, when the row view is placed, filled and already found by rowViewAtRow().
    if (m_delegate)
        m_delegate->tableViewDidAddRowViewForRow(this, rowView, row);
}

void TableView::recycleRow(TableRowView* rowView)
{
    // Told first, while the row number and the cell are still in place. Callers must drop the row
    // view from m_visible afterwards, as it may be about to be deleted.
    if (m_delegate)
        m_delegate->tableViewDidRemoveRowViewForRow(this, rowView, rowView->m_row);
    rowView->hide();
    rowView->m_row = -1;
    rowView->setSelected(false);
    if (QWidget* cell = rowView->m_cell) {
        const QString id = identifier(cell);
        if (id.isEmpty()) {
            // A view without an identifier cannot be asked for again: it goes with its row.
            rowView->m_cell = nullptr;
            cell->hide();
            cell->deleteLater();
        } else {
            // A table-made row view keeps its cell and both wait hidden as a pair, which saves
            // changing parents later. The delegate's own row view is deleted and would take the
            // cell along, so the cell moves to the viewport first.
            if (!rowView->m_madeByTable) {
                cell->hide();
                cell->setParent(viewport());
                rowView->m_cell = nullptr;
            }
            m_pool[id].append(cell);
        }
    }
    if (!rowView->m_madeByTable)
        rowView->deleteLater();
    else if (!rowView->m_cell)
        m_emptyRowViews.append(rowView);
}

void TableView::recycleAll()
{
    for (auto& [row, rowView] : m_visible)
        recycleRow(rowView);
    m_visible.clear();
}

void TableView::shiftVisibleRows(const std::function<int(int)>& newRow)
{
    // Built as a second map because new numbers can collide with old ones: moving rows 3 and 4
    // down by one in place would overwrite 4. Only numbers change here; the next layout moves the
    // widgets. A negative result recycles the row.
    std::map<int, TableRowView*> shifted;
    for (auto& [row, rowView] : m_visible) {
        const int next = newRow(row);
        if (next < 0) {
            recycleRow(rowView);
            continue;
        }
        rowView->m_row = next;
        shifted[next] = rowView;
    }
    m_visible.swap(shifted);
}
