/*
 * Lays out equal cells in a grid and keeps widgets just for the indexes near the viewport.
 * updateLayout() turns width, cell size and cell count into columns and rows, resizes the grid,
 * then exchanges cells between m_visible and the reuse queues; scrolling repeats that exchange
 * through moveEvent(). Cells come from the data source, so reloadData() has to be called once one
 * is set. Mouse and key events are turned into an index first and then into a change of
 * m_selection, which the delegate hears about. Hovering sets the cells' own selected flag without
 * touching m_selection, and reaches the preview boards through a posted notification.
 */
#include "Base/Views/IconShelf.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppView.h"
#include "Base/Views/IconShelfCell.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QFile>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QMovie>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <cmath>

namespace {

// Posted by mouseMoveEvent() and received by changeImage() in the grids that went through
// awakeFromNib(); both must use the same name.
const QString kEnteredImage = QStringLiteral("EnteredImage");
constexpr int kBoardSize = 64;
constexpr int kMoveMs = 100;

} // namespace

// No data source can be set yet, so this first reload finds zero cells and the grid starts with no
// height.
IconShelf::IconShelf(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    updateLayout();
    reloadData();
}

IconShelf::~IconShelf()
{
    // Zero means that awakeFromNib() never registered an observer.
    if (m_enteredObserver)
        NotificationCenter::defaultCenter().removeObserver(m_enteredObserver);
}

void IconShelf::awakeFromNib()
{
    // A second call would register a second observer and lose the id of the first, which the
    // destructor needs.
    if (m_showsBoards)
        return;
    m_showsBoards = true;
    // The observer holds a guarded pointer, which turns null when the grid is destroyed, so a late
    // notification does nothing.
    QPointer<IconShelf> self(this);
    // Any grid's pointer drives the preview, as the boards of the emoticon popover expect.
    m_enteredObserver = NotificationCenter::defaultCenter().addObserver(
        kEnteredImage, [self](const Notification& note) {
            if (self)
                self->changeImage(note);
        });
    buildBoards();
}

QRect IconShelf::visibleRect() const
{
    if (!parentWidget())
        return rect();
    // The parent's area in the grid's own coordinates: with the grid moved to y = -70 by
    // scrolling, the visible part starts at y = 70. Clipping to rect() leaves out the space beyond
    // the grid.
    return QRect(mapFromParent(QPoint(0, 0)), parentWidget()->size()) & rect();
}

void IconShelf::setCellSize(const QSize& size)
{
    m_cellSize = size;
    updateLayout();
}

// A fixed count overrides the width: the grid is then resized to columns times cell width.
// kAutomatic goes back to as many columns as fit.
void IconShelf::setDesiredNumberOfColumns(quint64 columns)
{
    m_desiredColumns = columns;
    updateLayout();
}

void IconShelf::setDesiredNumberOfRows(quint64 rows)
{
    m_desiredRows = rows;
    updateLayout();
}

void IconShelf::updateLayout()
{
    // Between beginChanges() and commitChanges() nothing is laid out; commitChanges() makes up for
    // it once.
    if (m_updatingData || m_inLayout)
        return;
    m_inLayout = true;
    int width = this->width();
    if (m_desiredColumns == kAutomatic) {
        // Whole columns only: a width of 200 with cells 32 wide gives 6, and 8 pixels stay free on
        // the right. A zero cell width gives no column instead of a division by zero.
        m_columns = m_cellSize.width() > 0 ? quint64(std::max(width, 0) / m_cellSize.width()) : 0;
    } else {
        m_columns = m_desiredColumns;
        width = int(m_columns * quint64(m_cellSize.width()));
    }
    if (m_desiredRows == kAutomatic) {
        // No column fits: no row either.
        m_rows = m_columns ? (quint64(m_cellCount) + m_columns - 1) / m_columns : 0;
    } else {
        m_rows = m_desiredRows;
    }
    // This can call resizeEvent() at once, which returns early while m_inLayout is set.
    resize(width, int(m_rows * quint64(m_cellSize.height())));
    m_inLayout = false;
    for (auto& [index, cell] : m_visible) {
        const QRect target = rectForCellAtIndex(index);
        if (cell->geometry() == target)
            continue;
        // With no start value the animation begins at the cell's present geometry. The cell is its
        // parent, so deleting the cell ends the animation too.
        auto* move = new QPropertyAnimation(cell, "geometry", cell);
        move->setDuration(kMoveMs);
        move->setEndValue(target);
        move->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Removal comes first, so that the cells it puts in the queues can be reused by
    // addMissingCells() right after.
    removeInvisibleCells();
    addMissingCells();
    update();
}

// The flag does not count: one commitChanges() ends the batch however often this was called.
void IconShelf::beginChanges()
{
    m_updatingData = true;
}

void IconShelf::commitChanges()
{
    // Must be cleared before the calls below, since reloadData() and updateLayout() both put off
    // their work while it is set.
    m_updatingData = false;
    if (m_reloadRequested)
        reloadData();
    else
        updateLayout();
    m_reloadRequested = false;
}

// Starts from nothing: shown and queued cells are destroyed and the selection is emptied without
// telling the delegate, since old indexes may no longer mean the same cells.
void IconShelf::reloadData()
{
    if (m_updatingData) {
        m_reloadRequested = true;
        return;
    }
    // Deleted later, not now, so that a reload may be started from code still running in one of
    // these cells.
    for (auto& [index, cell] : m_visible)
        cell->deleteLater();
    m_visible.clear();
    for (const QList<IconShelfCell*>& queue : std::as_const(m_queues))
        qDeleteAll(queue);
    m_queues.clear();
    m_selection.clear();
    // Without a data source, or with a negative answer, the grid is empty.
    m_cellCount =
        dataSource ? std::max<qint64>(dataSource->numberOfCellsInCollectionView(this), 0) : 0;
    updateLayout();
    addMissingCells();
    if (m_showsBoards)
        buildBoards();
}

// Creates both boards on the first call; later calls only put them back in place, hide them and
// raise them.
void IconShelf::buildBoards()
{
    const auto board = [this](AppView*& view, QLabel*& image, int x) {
        if (!view) {
            view = new AppView(this);
            view->setCanDrag(false);
            view->setBackgroundColor(QColor(Qt::white));
            image = new QLabel(view);
            image->setScaledContents(true);
            // Centred in the board: 20 + 24 + 20 = 64.
            image->setGeometry(20, 20, 24, 24);
        }
        view->setGeometry(x, 0, kBoardSize, kBoardSize);
        view->hide();
        view->raise();
    };
    board(m_appView, m_imageView, 0);
    // Leaves 6 pixels at the right edge: in a grid 300 wide the board covers x = 230 to 293.
    board(m_rightView, m_rightImageView, width() - 70);
}

std::pair<qint64, qint64> IconShelf::visibleRange() const
{
    const int h = m_cellSize.height();
    if (h <= 0 || m_columns == 0)
        return {0, 0};
    QRect visible = visibleRect();
    // Widens the visible area by a cell height above and below. With cells 32 high, 6 columns and
    // y = 70 to 169 in sight, top is 38 and height 164, so start is 1 * 6 = 6 and end is 6 * 6 =
    // 36: rows 1 to 5, cut off at the cell count.
    const int top = std::max(visible.top() - h, 0);
    const int height = visible.height() + 2 * h;
    const qint64 start = qint64(top / h) * qint64(m_columns);
    const qint64 end =
        std::min<qint64>(m_cellCount, qint64((top + height) / h) * qint64(m_columns));
    return {start, std::max<qint64>(end - start, 0)};
}

// The cell stays a hidden child of the grid, filed under its identifier until it is dequeued or
// the next reload deletes it.
void IconShelf::enqueue(IconShelfCell* cell)
{
    cell->hide();
    cell->setIndex(-1);
    m_queues[cell->cellIdentifier()].append(cell);
}

void IconShelf::removeInvisibleCells()
{
    const auto [start, count] = visibleRange();
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it->first < start || it->first >= start + count) {
            enqueue(it->second);
            // erase() returns the following entry, so the loop must not advance by itself here.
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
}

void IconShelf::addMissingCells()
{
    if (!dataSource)
        return;
    const auto [start, count] = visibleRange();
    for (qint64 index = start; index < start + count; ++index) {
        if (m_visible.count(index))
            continue;
        IconShelfCell* cell = dataSource->collectionViewCellForIndex(this, index);
        if (!cell)
            continue;
        // A reused cell has lost its state in prepareForReuse(), so the selection is restored from
        // m_selection, which also covers cells out of sight.
        cell->setSelected(m_selection.contains(int(index)));
        cell->setIndex(index);
        cell->setParent(this);
        cell->setGeometry(rectForCellAtIndex(index));
        // Needed for new and reused cells alike: changing the parent hides a widget, and enqueue()
        // hid the queued ones.
        cell->show();
        m_visible[index] = cell;
    }
    // Cells added just now lie above their older siblings and would cover the boards.
    for (AppView* board : {m_appView, m_rightView}) {
        if (board)
            board->raise();
    }
}

// A null result tells the data source to create a cell. A cell taken from here is in neither
// container until addMissingCells() enters it in m_visible.
IconShelfCell* IconShelf::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    auto queue = m_queues.find(identifier);
    if (queue == m_queues.end() || queue->isEmpty())
        return nullptr;
    IconShelfCell* cell = queue->takeLast();
    cell->prepareForReuse();
    return cell;
}

IconShelfCell* IconShelf::cellAtIndex(qint64 index) const
{
    const auto it = m_visible.find(index);
    return it == m_visible.end() ? nullptr : it->second;
}

// With 6 columns and 32 by 32 cells, index 14 is column 2 of row 2, at (64, 64). An index outside
// the grid gives an empty rectangle.
QRect IconShelf::rectForCellAtIndex(qint64 index) const
{
    if (index < 0 || index >= m_cellCount || m_columns == 0)
        return QRect();
    const qint64 columns = qint64(m_columns);
    return QRect(int(index % columns) * m_cellSize.width(),
                 int(index / columns) * m_cellSize.height(), m_cellSize.width(),
                 m_cellSize.height());
}

QPoint IconShelf::positionOfCellAtIndex(qint64 index) const
{
    if (index < 0 || index >= m_cellCount || m_columns == 0)
        return QPoint();
    const qint64 columns = qint64(m_columns);
    return QPoint(int(index % columns), int(index / columns));
}

// The fractions are dropped, so column 1.9 is column 1. Places after the last cell of a partly
// filled row give kNotFound.
qint64 IconShelf::indexOfCellAtPosition(double column, double row) const
{
    if (column < 0 || row < 0 || column >= double(m_columns) || row >= double(m_rows))
        return kNotFound;
    const qint64 index = qint64(std::floor(row)) * qint64(m_columns) + qint64(std::floor(column));
    return index < m_cellCount ? index : kNotFound;
}

qint64 IconShelf::indexOfCellAtPoint(const QPointF& point) const
{
    // The strip right of the last column must be refused: at a width of 200 with 6 columns, x =
    // 195 would compute as column 6 and name the first cell of the next row. The empty-size test
    // guards the divisions below.
    if (point.x() < 0 || point.y() < 0 || !QRectF(rect()).contains(point) ||
        point.x() >= double(m_columns) * m_cellSize.width() || m_cellSize.isEmpty())
        return kNotFound;
    const qint64 index = qint64(std::floor(point.y() / m_cellSize.height())) * qint64(m_columns) +
                         qint64(std::floor(point.x() / m_cellSize.width()));
    return index < m_cellCount ? index : kNotFound;
}

// Looks at existing widgets, so cells scrolled out of sight are not reported even if their place
// lies in the area.
IndexSet IconShelf::indexesOfCellsInRect(const QRect& area) const
{
    IndexSet found;
    for (const auto& [index, cell] : m_visible) {
        if (cell->geometry().intersects(area))
            found.add(int(index));
    }
    return found;
}

void IconShelf::selectCellAtIndex(qint64 index)
{
    // A click beside the cells keeps the selection. kNotFound must stop here because it does not
    // fit the int used below.
    if (index == kNotFound || index < 0 || !allowsSelection)
        return;
    selectCellsAtIndexes(IndexSet{int(index)});
}

void IconShelf::selectCellsAtIndexes(const IndexSet& indexes)
{
    if (!allowsSelection)
        return;
    // Needed after the deselection to tell a newly selected cell from one clicked again. The
    // delegate hears a deselection for every old cell, including one that is selected again below.
    const IndexSet before = m_selection;
    deselectAllCells();
    if (allowsMultipleSelection)
        m_selection = indexes;
    else if (!indexes.isEmpty())
        m_selection = IndexSet{indexes.first()};
    const qint64 now = Clock::uptimeMs();
    const qint64 interval = QApplication::doubleClickInterval();
    for (int index : m_selection.indexes()) {
        if (IconShelfCell* cell = cellAtIndex(index))
            cell->setSelected(true);
        if (!delegate)
            continue;
        if (!before.contains(index)) {
            // A double click is a repeated selection soon after a release. With an interval of 400
            // ms, a release at 1000 and a press at 1250 report one; the release at 1300 does not,
            // as the last report is just 50 ms old.
            delegate->collectionViewDidSelectCellAtIndex(this, index);
        } else if (now - m_lastSelectionMs <= interval && now - m_lastDoubleClickMs > interval) {
            delegate->collectionViewDidDoubleClickedCellAtIndex(this, index);
            m_lastDoubleClickMs = now;
        }
    }
}

void IconShelf::deselectCellAtIndex(qint64 index)
{
    if (index >= 0 && index != kNotFound)
        deselectCellsAtIndexes(IndexSet{int(index)});
}

// Clears the frame of each listed cell, even of one not in m_selection, which removes frames drawn
// by hovering. The delegate hears only of cells that were really selected.
void IconShelf::deselectCellsAtIndexes(const IndexSet& indexes)
{
    for (int index : indexes.indexes()) {
        const bool was = m_selection.contains(index);
        m_selection.remove(index);
        if (IconShelfCell* cell = cellAtIndex(index))
            cell->setSelected(false);
        if (was && delegate)
            delegate->collectionViewDidDeselectCellAtIndex(this, index);
    }
}

void IconShelf::deselectAllCells()
{
    deselectCellsAtIndexes(m_selection);
}

// Moves the frame from the previously framed cell to this one and records it in m_moveSelection;
// m_selection and the delegate are not involved.
void IconShelf::showCellBoard(qint64 index)
{
    if (index == kNotFound || index == m_formorSelection)
        return;
    if (IconShelfCell* old = cellAtIndex(m_formorSelection))
        old->setSelected(false);
    if (IconShelfCell* cell = cellAtIndex(index))
        cell->setSelected(true);
    m_formorSelection = index;
    m_moveSelection.add(int(index));
}

void IconShelf::hoverOverCellAtIndex(qint64 index)
{
    if (index == kNotFound)
        return;
    if (index != m_lastHoverIndex) {
        // On the first hover the old index is kNotFound, for which no cell exists, so nothing
        // happens.
        hoverOutOfCellAtIndex(m_lastHoverIndex);
        m_lastHoverIndex = index;
    }
    if (IconShelfCell* cell = cellAtIndex(index)) {
        cell->setHovering(true);
        // Brings the frame back when the pointer returns to the cell it left: showCellBoard()
        // returns at once for an unchanged index.
        cell->setSelected(true);
    }
}

void IconShelf::hoverOutOfCellAtIndex(qint64 index)
{
    if (IconShelfCell* cell = cellAtIndex(index))
        cell->setHovering(false);
}

void IconShelf::hoverOutOfLastCell()
{
    if (m_lastHoverIndex != kNotFound) {
        // If the cell had also been clicked, it leaves m_selection and the delegate is told.
        deselectCellAtIndex(m_lastHoverIndex);
        hoverOutOfCellAtIndex(m_lastHoverIndex);
    }
    for (AppView* board : {m_appView, m_rightView}) {
        if (board)
            board->hide();
    }
}

void IconShelf::changeImage(const Notification& note)
{
    if (!m_appView || !m_rightView)
        return;
    const QImage image = note.userInfo.value(QStringLiteral("image")).value<QImage>();
    const QString name = image.text(QStringLiteral("name")) + QStringLiteral("1.gif");
    const double x = note.userInfo.value(QStringLiteral("xPoint")).toDouble();
    // The preview goes to the side away from the pointer: x = 40 shows the right board, x = 200
    // the left one. The position is in the coordinates of the grid that posted it.
    const bool right = x < 150;
    m_rightView->setVisible(right);
    m_appView->setVisible(!right);
    QLabel* target = right ? m_rightImageView : m_imageView;
    const QString path = QStringLiteral(":/images/") + name;
    if (QFile::exists(path)) {
        // A label does not own its movie, so the label is made the parent and the previous movie
        // is deleted here; it has to be fetched before setMovie() replaces it.
        auto* movie = new QMovie(path, QByteArray(), target);
        if (QMovie* old = target->movie())
            old->deleteLater();
        target->setMovie(movie);
        movie->start();
    } else {
        target->setPixmap(QPixmap::fromImage(AppBundle::imageNamed(name)));
    }
}

void IconShelf::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void IconShelf::resizeEvent(QResizeEvent*)
{
    if (m_inLayout)
        return;
    // A new width can change the number of columns, and the right board's place depends on the
    // width too.
    updateLayout();
    if (m_rightView)
        m_rightView->move(width() - 70, 0);
}

void IconShelf::moveEvent(QMoveEvent*)
{
    // The enclosing scroll area scrolls by moving the grid.
    removeInvisibleCells();
    addMissingCells();
}

void IconShelf::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    selectCellAtIndex(indexOfCellAtPoint(event->position()));
}

void IconShelf::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Dragging selects the cell under the pointer and scrolls the nearest scroll area just far
    // enough to show that point.
    if (event->buttons() & Qt::LeftButton) {
        selectCellAtIndex(indexOfCellAtPoint(at));
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureVisible(int(at.x()), int(at.y()), 0, 0);
                break;
            }
        }
        return;
    }
    const qint64 index = indexOfCellAtPoint(at);
    IconShelfCell* cell = cellAtIndex(index);
    if (cell && !cell->image().isNull()) {
        // No board is touched directly: if this grid shows boards, its own observer brings the
        // picture back to changeImage().
        NotificationCenter::defaultCenter().post(
            kEnteredImage, QVariant::fromValue(static_cast<QObject*>(this)),
            {{QStringLiteral("image"), cell->image()}, {QStringLiteral("xPoint"), float(at.x())}});
    }
    showCellBoard(index);
    hoverOverCellAtIndex(index);
}

void IconShelf::mouseReleaseEvent(QMouseEvent* event)
{
    selectCellAtIndex(indexOfCellAtPoint(event->position()));
    if (unselectOnMouseUp)
        deselectAllCells();
    // Set after the selection above. Set earlier, the release of a single click would find its
    // cell already selected zero milliseconds ago and report a double click.
    m_lastSelectionMs = Clock::uptimeMs();
}

void IconShelf::enterEvent(QEnterEvent*)
{
    TLOG_DEBUG(QStringLiteral("鼠标进入"));
}

void IconShelf::leaveEvent(QEvent*)
{
    hoverOutOfLastCell();
}

void IconShelf::keyPressEvent(QKeyEvent* event)
{
    if (m_selection.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const qint64 first = m_selection.first();
    const QPoint position = positionOfCellAtIndex(first);
    qint64 target = kNotFound;
    switch (event->key()) {
    case Qt::Key_Left:
        // Left and right follow the index across row ends: with 6 columns, left from index 6 goes
        // to 5, the end of the row above.
        target = first - 1;
        break;
    case Qt::Key_Right:
        target = first + 1;
        break;
    case Qt::Key_Down:
        // Keeps the column: with 14 cells in 6 columns, 7 goes down to 13, while 8 finds no cell
        // at 14.
        target = indexOfCellAtPosition(position.x(), position.y() + 1);
        break;
    case Qt::Key_Up:
        target = indexOfCellAtPosition(position.x(), position.y() - 1);
        break;
    default:
        if (delegate) {
            for (int index : m_selection.indexes())
                delegate->collectionViewKeyEventForCellAtIndex(this, event, index);
        }
        return;
    }
    // Happens even when the target does not exist, so an arrow key pressed at the edge leaves
    // nothing selected.
    deselectAllCells();
    if (target >= 0 && target < m_cellCount)
        selectCellAtIndex(target);
}
