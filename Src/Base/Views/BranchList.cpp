/*
 * Builds a source list on the outline view, with the proxy standing between the base class and the
 * client's data source and delegate. An item's level decides its role: level 0 is a heading, which
 * cannot be selected or edited. A reload fetches the rows, expands the groups that must stay open
 * and then repairs the selection, in that order. In cell-based lists frameOfCellAtRow reserves the
 * room that drawRowDecorations fills with icon and badge; view-based lists leave both to the
 * client's views.
 */
#include "Base/Views/BranchList.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/ChineseString.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/BranchListDataSource.h"
#include "Base/Views/BranchListDelegate.h"
#include "Base/Views/BranchListDelegateDataSourceProxy.h"
#include "Base/Views/RightClickDelegate.h"
#include "Platform/NotificationCenter.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

const QString kCellIdentifier = QStringLiteral("BranchListCell");

} // namespace

BranchList::BranchList(QWidget* parent)
    : OutlineView(parent), m_proxy(std::make_unique<BranchListDelegateDataSourceProxy>(this))
{
    // Views come from the proxy also while no client delegate is set (cell-based lists).
    OutlineView::setDelegate(m_proxy.get());
    // Without tracking, move events would come only while a button is held, and mouseMoveEvent
    // could not follow the hovering pointer.
    viewport()->setMouseTracking(true);
}

// The proxy is a member and is destroyed before the base class part, so the base must let go of it
// here first.
BranchList::~BranchList()
{
    OutlineView::setDataSource(nullptr);
    OutlineView::setDelegate(nullptr);
    m_proxy->setDelegate(nullptr);
}

// The base holds the same proxy before and after, so it is taken out and put back to make the
// change of client visible as a change of delegate. The proxy gets its client first, so that it is
// ready when the base takes it again.
void BranchList::setDelegate(BranchListDelegate* delegate)
{
    m_proxy->setDelegate(delegate);
    OutlineView::setDelegate(nullptr);
    OutlineView::setDelegate(m_proxy.get());
}

BranchListDelegate* BranchList::delegate() const
{
    return m_proxy->delegate();
}

// The base gets the proxy only while there is a client behind it. The reload comes last, so that
// it reads from the new source.
void BranchList::setDataSource(BranchListDataSource* dataSource)
{
    m_proxy->setDataSource(dataSource);
    OutlineView::setDataSource(nullptr);
    if (dataSource)
        OutlineView::setDataSource(m_proxy.get());
    reloadData();
}

BranchListDataSource* BranchList::dataSource() const
{
    return m_proxy->dataSource();
}

// The client decides the mode; without a delegate the list is cell-based.
bool BranchList::isViewBased() const
{
    return delegate() && delegate()->respondsToViewForItem();
}

// The empty item stands for the root, so its children are the groups. A negative answer counts as
// none.
int BranchList::numberOfGroups()
{
    return dataSource() ? std::max(dataSource()->sourceListNumberOfChildrenOfItem(this, {}), 0) : 0;
}

bool BranchList::isGroupItem(const OutlineItem& item) const
{
    return !item.isNull() && levelForItem(item) == 0;
}

bool BranchList::isGroupAlwaysExpanded(const OutlineItem& item)
{
    return isGroupItem(item) && delegate() &&
           delegate()->sourceListIsGroupAlwaysExpanded(this, item);
}

bool BranchList::itemHasBadge(const OutlineItem& item)
{
    return !isViewBased() && dataSource() && dataSource()->sourceListItemHasBadge(this, item);
}

// A client that reports a badge but gives no value yields kNotFound too.
qint64 BranchList::badgeValueForItem(const OutlineItem& item)
{
    if (!itemHasBadge(item))
        return kNotFound;
    return dataSource()->sourceListBadgeValueForItem(this, item).value_or(kNotFound);
}

// Groups are refused before the client is asked, so it cannot make them selectable. Without a
// client ordinary rows are selectable.
bool BranchList::shouldSelectItem(const OutlineItem& item)
{
    if (isGroupItem(item))
        return false;
    return !delegate() || delegate()->sourceListShouldSelectItem(this, item);
}

bool BranchList::shouldEditItem(const OutlineItem& item)
{
    if (isGroupItem(item))
        return false;
    return !delegate() || delegate()->sourceListShouldEditItem(this, item);
}

bool BranchList::shouldCollapseItem(const OutlineItem& item)
{
    if (isGroupAlwaysExpanded(item))
        return false;
    return !delegate() || delegate()->sourceListShouldCollapseItem(this, item);
}

// A reused label may have served the other kind of row, so text, font, colour and alignment are
// all set again on each call. The font starts from the list's own, which drops the bold and size
// of a former heading.
QWidget* BranchList::cellViewForItem(const OutlineItem& item)
{
    auto* label = qobject_cast<AppLabel*>(makeViewWithIdentifier(kCellIdentifier, this));
    if (!label) {
        label = new AppLabel;
        TableView::setIdentifier(label, kCellIdentifier);
    }
    const QVariant value =
        dataSource() ? dataSource()->sourceListObjectValueForItem(this, item) : QVariant();
    label->setText(value.toString());
    QFont font = this->font();
    QPalette palette = label->palette();
    if (isGroupItem(item)) {
        font.setBold(true);
        font.setPixelSize(11);
        palette.setColor(QPalette::WindowText, QColor(112, 126, 140));
    } else {
        palette.setColor(QPalette::WindowText, QColor(40, 40, 40));
    }
    label->setFont(font);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void BranchList::reloadData()
{
    OutlineView::reloadData();
    if (delegate()) {
        // Without a data source the count is 0, so the body never uses a null source.
        for (int index = 0; index < numberOfGroups(); ++index) {
            const OutlineItem group = dataSource()->sourceListChildOfItem(this, index, {});
            if (isGroupAlwaysExpanded(group))
                expandItem(group);
        }
    }
    // Comes after the expansion, because opened groups add rows that may take the selection.
    repairSelection();
}

// Moves the selection off a heading after a reload. The first selected row decides: if it is
// ordinary, nothing changes. With row 3 a selected group and row 2 ordinary, row 2 takes over;
// with row 0 selected the loop does not run and the selection is cleared.
void BranchList::repairSelection()
{
    const IndexSet selected = selectedRowIndexes();
    if (!selected.isEmpty()) {
        const int first = selected.first();
        if (!isGroupRow(first))
            return;
        // Row 0 is always a group: the nearest ordinary row above, if any, takes the selection.
        for (int row = first - 1; row > 0; --row) {
            if (!isGroupRow(row)) {
                TableView::selectRowIndexes(IndexSet{row}, false);
                return;
            }
        }
        deselectAll();
        return;
    }
    if (allowsEmptySelection())
        return;
    // Where an empty selection is not allowed, the first ordinary row from the top is chosen. A
    // list of groups alone stays unselected.
    for (int row = 0; row < numberOfRows(); ++row) {
        if (!isGroupRow(row)) {
            TableView::selectRowIndexes(IndexSet{row}, false);
            return;
        }
    }
}

// Headings are filtered out of every request: {0, 1, 3} with groups at 0 and 3 selects row 1. A
// request made up of groups alone leaves the present selection as it is, and an empty one clears
// it only where that is allowed.
void BranchList::selectRowIndexes(const IndexSet& rows, bool extend)
{
    if (rows.isEmpty()) {
        if (allowsEmptySelection())
            TableView::selectRowIndexes(rows, extend);
        return;
    }
    IndexSet ordinary;
    for (int row : rows.indexes()) {
        if (!isGroupRow(row))
            ordinary.add(row);
    }
    if (!ordinary.isEmpty())
        TableView::selectRowIndexes(ordinary, extend);
}

void BranchList::setIconSize(const QSize& size)
{
    QSize stored = size;
    // The unbounded width leaves the height as the only limit: a 64x32 icon at row height 16
    // becomes 32x16. The row height is read at this call, so a later change of it does not rescale
    // the icon.
    if (rowHeight() < size.height())
        stored = size.scaled(QSize(INT_MAX, rowHeight()), Qt::KeepAspectRatio);
    m_iconSize = stored;
    viewport()->update();
}

// One cell, made at first use, serves all rows. Its fields hold whatever row was handled last, so
// they must be set before each measurement or drawing.
BranchListBadgeCell& BranchList::reusableBadgeCell()
{
    if (!m_badgeCell)
        m_badgeCell = std::make_unique<BranchListBadgeCell>();
    return *m_badgeCell;
}

// Also leaves the row's value in the shared cell, which drawBadgeForRow relies on. Negative counts
// are taken as 0, and the width is at least 22. A row without a badge gives an invalid size.
QSize BranchList::sizeOfBadgeAtRow(int row)
{
    const OutlineItem item = itemAtRow(row);
    if (item.isNull() || !itemHasBadge(item))
        return QSize();
    BranchListBadgeCell& cell = reusableBadgeCell();
    cell.badgeValue = quint64(std::max<qint64>(badgeValueForItem(item), 0));
    return QSize(std::max(cell.cellSize().width(), 22), 14);
}

void BranchList::drawBadgeForRow(QPainter& painter, int row, const QRect& rowBounds)
{
    const QSize size = sizeOfBadgeAtRow(row);
    if (size.isEmpty())
        return;
    const OutlineItem item = itemAtRow(row);
    // The cell already holds this row's value from the size call above; the colours and the
    // highlight are added here. A badge also implies a data source, so it is used without a check.
    BranchListBadgeCell& cell = reusableBadgeCell();
    cell.textColor = dataSource()->sourceListBadgeTextColorForItem(this, item);
    cell.backgroundColor = dataSource()->sourceListBadgeBackgroundColorForItem(this, item);
    cell.highlighted = isRowSelected(row);
    // Ends 5 pixels before the row's right edge: a badge 22 wide in a row from 0 to 200 starts at
    // 173.
    const QRect frame(rowBounds.x() + rowBounds.width() - size.width() - 5,
                      int(rowBounds.y() + rowBounds.height() / 2.0 - size.height() / 2.0),
                      size.width(), size.height());
    // Focus on a child, such as the viewport, counts as focus on the list.
    const QWidget* focus = QApplication::focusWidget();
    const BranchListBadgeCell::Context context{window()->isVisible(),
                                               focus && (focus == this || isAncestorOf(focus))};
    cell.draw(painter, frame, context);
}

// An item may hold a group or person directly or through the base record type, so the second test
// looks at the record's actual class.
bool BranchList::showsShiftedFrame(const OutlineItem& item) const
{
    if (item.is<AppGroup>() || item.is<AppUser>() || item.is<ChineseString>())
        return true;
    const auto record = item.as<NBUserBase>();
    return std::dynamic_pointer_cast<AppGroup>(record) ||
           std::dynamic_pointer_cast<AppUser>(record);
}

// Moves left by 18 but not past x = 6: 30 becomes 12, 20 becomes 6, and 4 stays. The width grows
// by the same shift, so the right edge keeps its place.
QRect BranchList::shiftedFrame(const QRect& standard)
{
    const int x = standard.x();
    const int shift = x - 18 >= 6 ? 18 : std::max(x - 6, 0);
    return QRect(x - shift, standard.y(), standard.width() + shift, standard.height());
}

QRect BranchList::frameOfOutlineCellAtRow(int row) const
{
    // The client interface takes a non-const list, hence the cast in this const method. Groups
    // that stay open get an empty rectangle, which leaves no place for the expand control.
    auto* self = const_cast<BranchList*>(this);
    if (self->isGroupAlwaysExpanded(itemAtRow(row)))
        return QRect();
    return OutlineView::frameOfOutlineCellAtRow(row);
}

QRect BranchList::frameOfCellAtRow(int row, const QRect& rowBounds) const
{
    const QRect standard = OutlineView::frameOfCellAtRow(row, rowBounds);
    const OutlineItem item = itemAtRow(row);
    if (isViewBased())
        return showsShiftedFrame(item) ? shiftedFrame(standard) : standard;
    auto* self = const_cast<BranchList*>(this);
    const int h = std::min(fontMetrics().height() + 4, rowBounds.height());
    const int y = int(rowBounds.height() / 2.0 - h / 2.0);
    if (isGroupItem(item)) {
        const int x = self->isGroupAlwaysExpanded(item) ? 7 : standard.x();
        return QRect(x, y, std::max(rowBounds.width() - x, 0), h);
    }
    // With level 1, an indentation of 14 and an icon 16 wide, the text starts at 18 + 14 + 16 + 4
    // = 52.
    int x = 18 + levelForRow(row) * indentationPerLevel();
    if (dataSource() && dataSource()->sourceListItemHasIcon(self, item))
        x += m_iconSize.width() + 4;
    // A row without a badge reports a width of -1, so 4 pixels stay free at the right; a badge of
    // 22 takes 27.
    const int badge = self->sizeOfBadgeAtRow(row).width();
    return QRect(x, y, std::max(rowBounds.width() - (badge + 5) - x, 0), h);
}

void BranchList::drawRowDecorations(QPainter& painter, int row, const QRect& rowBounds)
{
    OutlineView::drawRowDecorations(painter, row, rowBounds);
    if (isViewBased())
        return;
    const OutlineItem item = itemAtRow(row);
    if (!isGroupItem(item) && dataSource() && dataSource()->sourceListItemHasIcon(this, item)) {
        const QImage icon = dataSource()->sourceListIconForItem(this, item);
        const QRect content = frameOfCellAtRow(row, rowBounds);
        // Fits the gap that frameOfCellAtRow left before the text: of its 4 spare pixels, 2 lie on
        // each side of the icon.
        const QRect box(content.x() - m_iconSize.width() - 2,
                        content.center().y() - m_iconSize.height() / 2, m_iconSize.width(),
                        m_iconSize.height());
        if (!icon.isNull()) {
            QRect target = box;
            // Smaller pictures keep their own size, centred in the box.
            if (icon.width() < box.width() || icon.height() < box.height())
                target = QRect(QPoint(), icon.size().boundedTo(box.size()));
            target.moveCenter(box.center());
            painter.drawImage(target, icon);
        }
    }
    drawBadgeForRow(painter, row, rowBounds);
}

// Plain arrows are handled here only for a single selected row; with Shift, several rows or no
// selection the key goes to the base class.
void BranchList::keyPressEvent(QKeyEvent* event)
{
    const IndexSet selected = selectedRowIndexes();
    const int key = event->key();
    if (!selected.isEmpty()) {
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && selected.count() == 1 &&
            !(event->modifiers() & Qt::ShiftModifier)) {
            const int step = key == Qt::Key_Up ? -1 : 1;
            // Steps over headings: from row 2, with row 3 a group, Down selects row 4.
            for (int row = selected.first() + step; row >= 0 && row < numberOfRows(); row += step) {
                if (!isGroupRow(row)) {
                    TableView::selectRowIndexes(IndexSet{row}, false);
                    scrollRowToVisible(row);
                    break;
                }
            }
            // With no ordinary row that way the selection stays where it is.
            event->accept();
            return;
        }
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            QVariantList rows;
            for (int row : selected.indexes())
                rows << row;
            // The list removes nothing itself; it announces the selected rows and leaves the
            // deletion to whoever listens.
            NotificationCenter::defaultCenter().post(
                QStringLiteral("BranchListDeleteKeyPressedOnRows"),
                QVariant::fromValue(static_cast<QObject*>(this)), {{QStringLiteral("rows"), rows}});
            event->accept();
            return;
        }
    }
    OutlineView::keyPressEvent(event);
}

void BranchList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The scroll offset turns the viewport position into list coordinates for the limit check,
    // while rowAtPoint below takes the viewport position.
    const qint64 y = at.y() + scrollOffset();
    if (at.x() < 0 || at.x() >= kHoverWidth || y < 0 || y >= kHoverHeight) {
        OutlineView::mouseMoveEvent(event);
        return;
    }
    const int row = rowAtPoint(at);
    // The callback runs once per change of row, not per movement. Leaving the area keeps m_cutRow,
    // so coming back to the same row calls nothing.
    if (row != m_cutRow) {
        if (m_rightDelegate)
            m_rightDelegate->didRightMouseRow(row);
        m_cutRow = row;
    }
    OutlineView::mouseMoveEvent(event);
}

void BranchList::contextMenuEvent(QContextMenuEvent* event)
{
    if (delegate()) {
        const int row = rowAtPoint(event->pos());
        // A click outside the rows still asks the client, with an empty item. If it offers no
        // menu, the base class handles the event.
        const OutlineItem item = row >= 0 ? itemAtRow(row) : OutlineItem();
        if (QMenu* menu = delegate()->sourceListMenuForEvent(this, event, item)) {
            menu->exec(event->globalPos());
            return;
        }
    }
    OutlineView::contextMenuEvent(event);
}
