#pragma once

#include "Base/Views/BranchListBadgeCell.h"
#include "Platform/Widgets/OutlineView.h"

#include <limits>
#include <memory>

class BranchListDataSource;
class BranchListDelegate;
class BranchListDelegateDataSourceProxy;
class RightClickDelegate;

// The outline source list: top-level items are group header rows, lower levels ordinary rows,
// with optional count badges and icons, groups that stay expanded, arrow keys that skip group
// rows, a delete-key notification and a callback for the row under the pointer. Its client
// speaks `BranchListDataSource` and `BranchListDelegate` through the list's proxy.
class BranchList : public OutlineView
{
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    // Pointer movement is followed only over this area (list coordinates).
    static constexpr int kHoverWidth = 200;
    static constexpr int kHoverHeight = 2000000;

    explicit BranchList(QWidget* parent = nullptr);
    ~BranchList() override;

    // Neither is owned; an owner that goes away first sets them to none.
    void setDelegate(BranchListDelegate* delegate);
    BranchListDelegate* delegate() const;
    void setDataSource(BranchListDataSource* dataSource);
    BranchListDataSource* dataSource() const;
    BranchListDelegateDataSourceProxy* delegateDataSourceProxy() const { return m_proxy.get(); }

    void reloadData() override;
    void selectRowIndexes(const IndexSet& rows, bool extend) override;

    bool isGroupItem(const OutlineItem& item) const;
    bool isGroupAlwaysExpanded(const OutlineItem& item);
    // A view-based list draws no badges of its own.
    bool itemHasBadge(const OutlineItem& item);
    // kNotFound without a badge or when the client cannot answer.
    qint64 badgeValueForItem(const OutlineItem& item);
    int numberOfGroups();
    bool isViewBased() const;

    // The list's own answers to the outline machinery.
    bool shouldSelectItem(const OutlineItem& item);
    bool shouldEditItem(const OutlineItem& item);
    bool shouldCollapseItem(const OutlineItem& item);
    // The row view of a cell-based list: the item's value.
    QWidget* cellViewForItem(const OutlineItem& item);

    QSize iconSize() const { return m_iconSize; }
    // Scaled down to the row height, proportions kept, when the rows are lower than the icon.
    void setIconSize(const QSize& size);
    RightClickDelegate* rightDelegate() const { return m_rightDelegate; }
    void setRightDelegate(RightClickDelegate* delegate) { m_rightDelegate = delegate; }
    qint64 cutRow() const { return m_cutRow; }

    BranchListBadgeCell& reusableBadgeCell();
    QSize sizeOfBadgeAtRow(int row);
    void drawBadgeForRow(QPainter& painter, int row, const QRect& rowBounds);

    // The content frame of view-based rows that show a group, a sorted name or a person: moved
    // left and widened by the same amount.
    static QRect shiftedFrame(const QRect& standard);

    QRect frameOfOutlineCellAtRow(int row) const override;
    QRect frameOfCellAtRow(int row, const QRect& rowBounds) const override;
    void drawRowDecorations(QPainter& painter, int row, const QRect& rowBounds) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void repairSelection();
    bool isGroupRow(int row) const { return levelForRow(row) == 0; }
    bool showsShiftedFrame(const OutlineItem& item) const;

    std::unique_ptr<BranchListDelegateDataSourceProxy> m_proxy;
    std::unique_ptr<BranchListBadgeCell> m_badgeCell;
    RightClickDelegate* m_rightDelegate = nullptr;
    QSize m_iconSize{16, 16};
    qint64 m_cutRow = -1;
};
