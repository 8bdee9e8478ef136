#pragma once

#include "Contact/ListRow.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QMenu>

class ListTableView;

// How a two-level list asks its owner for row views and reports clicks.
class ListTableCellDelegate
{
public:
    virtual ~ListTableCellDelegate() = default;
    // A right click landed on another row than the last one; -1 outside every row.
    virtual void didRightMouseRow(qint64) {}
    virtual void isHasOrgData(bool) {}
    // An item row was clicked or reached with the arrow keys.
    virtual void cellClick(const ListRow&) {}
    virtual QWidget* treeTableView(ListTableView* list, qint64 row, const ListRows& rows) = 0;
};

// A table of a few sections: a section row, then its items while it is open. Clicking a section
// row opens or closes it; clicking an item row reports it; the Up and Down keys move the
// selection and act on the row reached. Opening the phone-book section refreshes its contacts'
// relations from the server.
class ListTableView : public TableView, private TableViewDataSource, private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;
    static constexpr int kEmptyPhoneBookHeight = 180;

    explicit ListTableView(QWidget* parent = nullptr);
    ~ListTableView() override;

    void setDataSourceWithDataArray(const ListRows& rows, const QList<ListRow>& head,
                                    const QList<ListRow>& tail);
    void reloadDataWithFriend(const QList<ListRow>& tail, const ListRows& rows);
    void setHeadTagName(const QString& name) { m_headTagName = name; }
    void setTailTageName(const QString& name) { m_tailTageName = name; }
    QString headTagName() const { return m_headTagName; }
    QString tailTageName() const { return m_tailTageName; }

    // Not owned; an owner that goes away first sets none.
    void setListTableCellDelegate(ListTableCellDelegate* delegate) { m_cellDelegate = delegate; }
    ListTableCellDelegate* listTableCellDelegate() const { return m_cellDelegate; }

    const ListRows& tempData() const { return m_tempData; }
    const QList<ListRow>& headArray() const { return m_headArray; }
    const QList<ListRow>& tailArray() const { return m_tailArray; }
    qint64 currentRow() const { return m_currentRow; }
    qint64 forLength() const { return m_forLength; }
    qint64 rightRow() const { return m_rightRow; }

    void expandItemOrcollaspeItemWithRow(qint64 row);
    void handleTableRowExpand(const std::shared_ptr<ListNode>& section);
    qint64 removeAllNodesAtParentNode(const std::shared_ptr<ListNode>& section);
    void getUpdateDeptSummary(const std::shared_ptr<ListNode>& section);
    // Rebuilds the phone-book items from the store's contacts that have a relation.
    void paraData();

    // The menu of the right-clicked row (not owned); none or an empty one shows nothing.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }
    // What a right click at `viewportPoint` does; the menu opens at `globalPoint`.
    void rightMouseDown(const QPoint& viewportPoint, const QPoint& globalPoint);

    static QString phoneBookSectionName();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int rowOfSection(const std::shared_ptr<ListNode>& section) const;

    int numberOfRowsInTableView(TableView*) override;
    QWidget* tableViewViewForRow(TableView*, int row) override;
    double tableViewHeightOfRow(TableView*, int row) override;
    TableRowView* tableViewRowViewForRow(TableView*, int row) override;
    void tableViewSelectionDidChange(TableView*) override;

    ListRows m_tempData;
    QList<ListRow> m_headArray;
    QList<ListRow> m_tailArray;
    QString m_headTagName;
    QString m_tailTageName;
    ListTableCellDelegate* m_cellDelegate = nullptr;
    qint64 m_currentRow = 0;
    qint64 m_forLength = 0;
    qint64 m_rightRow = -1;
    bool m_isMouseDown = false;
    QPointer<QMenu> m_menu;
};
