/*
 * Declares a tree view built on a table, with the two interfaces its user implements. The data
 * source describes the tree through child counts, child items and expandability; the delegate
 * supplies views and may refuse or follow changes. The view asks the source only when it builds
 * rows, and answers questions about rows, levels and parents from that stored list. The table
 * interfaces are inherited privately, so outside code cannot use the view as a table source or
 * delegate.
 */
#pragma once

#include "Platform/Widgets/OutlineItem.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QSet>

class OutlineView;

// The outline's data source; the null item is the root.
class OutlineViewDataSource
{
public:
    virtual ~OutlineViewDataSource() = default;
    // Called with the null item for the top level, and otherwise for expandable items that are
    // open or being opened.
    virtual int outlineViewNumberOfChildrenOfItem(OutlineView* outlineView,
                                                  const OutlineItem& item) = 0;
    // `index` runs from 0 to one less than the count just given. The same item must come back with
    // the same address each time, or its expanded state is not found again.
    virtual OutlineItem outlineViewChildOfItem(OutlineView* outlineView, int index,
                                               const OutlineItem& item) = 0;
    virtual bool outlineViewIsItemExpandable(OutlineView* outlineView, const OutlineItem& item) = 0;
};

// The outline's delegate, named after the outline delegate's selectors without the column.
class OutlineViewDelegate
{
public:
    virtual ~OutlineViewDelegate() = default;
    virtual QWidget* outlineViewViewForItem(OutlineView* outlineView, const OutlineItem& item) = 0;
    // By default the table's general row height.
    virtual double outlineViewHeightOfRowByItem(OutlineView* outlineView, const OutlineItem& item);
    virtual TableRowView* outlineViewRowViewForItem(OutlineView*, const OutlineItem&)
    {
        return nullptr;
    }
    virtual bool outlineViewIsGroupItem(OutlineView*, const OutlineItem&) { return false; }
    virtual bool outlineViewShouldSelectItem(OutlineView*, const OutlineItem&) { return true; }
    // Asked before any change; false leaves the item closed and skips the will and did calls.
    virtual bool outlineViewShouldExpandItem(OutlineView*, const OutlineItem&) { return true; }
    virtual bool outlineViewShouldCollapseItem(OutlineView*, const OutlineItem&) { return true; }
    virtual void outlineViewSelectionDidChange(OutlineView*) {}
    virtual void outlineViewItemWillExpand(OutlineView*, const OutlineItem&) {}
    virtual void outlineViewItemDidExpand(OutlineView*, const OutlineItem&) {}
    virtual void outlineViewItemWillCollapse(OutlineView*, const OutlineItem&) {}
    virtual void outlineViewItemDidCollapse(OutlineView*, const OutlineItem&) {}
    virtual void outlineViewDidAddRowViewForRow(OutlineView*, TableRowView*, int) {}
    virtual void outlineViewDidRemoveRowViewForRow(OutlineView*, TableRowView*, int) {}
};

// A table whose rows are the visible items of a tree: expanding an item inserts the rows of its
// children (and of their expanded children) below it, collapsing removes them. Expanded items
// stay expanded across reloads and across the collapse of a parent.
class OutlineView : public TableView, private TableViewDataSource, private TableViewDelegate
{
    Q_OBJECT
public:
    explicit OutlineView(QWidget* parent = nullptr);
    ~OutlineView() override;

    void setDataSource(OutlineViewDataSource* dataSource);
    OutlineViewDataSource* dataSource() const { return m_dataSource; }
    void setDelegate(OutlineViewDelegate* delegate);
    OutlineViewDelegate* delegate() const { return m_delegate; }

    void reloadData() override;
    // Asks again for the item's view; with `reloadChildren`, for its children too.
    void reloadItem(const OutlineItem& item, bool reloadChildren = false);

    void expandItem(const OutlineItem& item, bool expandChildren = false);
    void collapseItem(const OutlineItem& item, bool collapseChildren = false);
    // Tells the remembered state, which can be true for an item that is hidden below a closed
    // parent.
    bool isItemExpanded(const OutlineItem& item) const { return m_expanded.contains(item); }
    // False as well for an item that has no row at present.
    bool isExpandable(const OutlineItem& item) const;

    OutlineItem itemAtRow(int row) const;
    int rowForItem(const OutlineItem& item) const; // -1 when not shown
    int levelForRow(int row) const;                // -1 for no row
    int levelForItem(const OutlineItem& item) const;
    // Null for top-level items and for items not shown.
    OutlineItem parentForItem(const OutlineItem& item) const;

    int indentationPerLevel() const { return m_indentation; }
    void setIndentationPerLevel(int indentation);

    // The disclosure mark's frame in the row's coordinates; empty for rows that cannot expand.
    virtual QRect frameOfOutlineCellAtRow(int row) const;
    QRect frameOfCellAtRow(int row, const QRect& rowBounds) const override;
    void drawRowDecorations(QPainter& painter, int row, const QRect& rowBounds) override;

Q_SIGNALS:
    void itemDidExpand(const OutlineItem& item);
    void itemDidCollapse(const OutlineItem& item);

protected:
    void handleClick(int row, const QPoint& viewportPoint, Qt::KeyboardModifiers mods) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One visible row: what the data source said about the item when the row was built.
    struct Node
    {
        OutlineItem item;
        // The null item for rows at level 0.
        OutlineItem parent;
        int level = 0;
        bool expandable = false;
    };

    // Appends the visible subtree below `parent` to `out`, without touching m_rows or telling the
    // table.
    void appendChildren(const OutlineItem& parent, int level, std::vector<Node>& out);
    int descendantCount(int row) const;
    const QHash<OutlineItem, int>& rowIndex() const;

    int numberOfRowsInTableView(TableView*) override;
    QWidget* tableViewViewForRow(TableView*, int row) override;
    double tableViewHeightOfRow(TableView*, int row) override;
    TableRowView* tableViewRowViewForRow(TableView*, int row) override;
    bool tableViewIsGroupRow(TableView*, int row) override;
    bool tableViewShouldSelectRow(TableView*, int row) override;
    void tableViewSelectionDidChange(TableView*) override;
    void tableViewDidAddRowViewForRow(TableView*, TableRowView* rowView, int row) override;
    void tableViewDidRemoveRowViewForRow(TableView*, TableRowView* rowView, int row) override;

    // Neither pointer is owned; both may be null.
    OutlineViewDataSource* m_dataSource = nullptr;
    OutlineViewDelegate* m_delegate = nullptr;
    // Depth first: a row's descendants directly follow it, with higher levels.
    std::vector<Node> m_rows;
    // Items made from a shared pointer keep their record alive here, so its address cannot be
    // reused meanwhile.
    QSet<OutlineItem> m_expanded;
    // Derived from m_rows and valid only while the flag below is false. Code that changes m_rows
    // must set the flag, or lookups return old rows.
    mutable QHash<OutlineItem, int> m_rowIndex;
    mutable bool m_rowIndexDirty = true;
    int m_indentation = 16;
};
