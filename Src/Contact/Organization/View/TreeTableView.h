#pragma once

#include "Platform/Signal.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <memory>

class AppUser;
class Node;
struct NBDeptTreeIndex;
class NotificationObservers;
class TreeTableView;

// How an organisation tree asks its owner for row views and reports clicks.
class TreeTableCellDelegate
{
public:
    virtual ~TreeTableCellDelegate() = default;
    virtual void cellClick(const std::shared_ptr<Node>&) {}
    virtual void isHasOrgData(bool) {}
    virtual QWidget* treeTableView(TreeTableView* tree, qint64 row,
                                   const QList<std::shared_ptr<Node>>& rows) = 0;
};

// The organisations of the signed-in user as a tree of departments and members over the
// directory cache's flat list: opening a department lists its children below it, closing removes
// its descendants, one organisation is open at a time. Presence changes redraw the members'
// rows in sight.
class TreeTableView : public TableView, private TableViewDataSource, private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    explicit TreeTableView(QWidget* parent = nullptr);
    ~TreeTableView() override;

    // Takes the cache's published tree and lists its initial rows; the table is not reloaded.
    void setTreeDataIsContainMe(bool isContainMe);
    // Back to the cache's tree as published ("ReloadOrgTable").
    void reformData();
    // A contact's presence changed (the bare JID).
    void refleshStatusRow(const QString& jid);
    void findUser(const QString& account, const QString& statusString);

    QList<std::shared_ptr<Node>> createTempData(const QList<std::shared_ptr<Node>>& nodes) const;
    void ifHasOrg(const QList<std::shared_ptr<Node>>& rows);
    void handleTableRowExpand(const std::shared_ptr<Node>& node);
    void handleRootSpread(const std::shared_ptr<Node>& node);
    qint64 removeAllNodesAtParentNode(const std::shared_ptr<Node>& node);
    void getUpdateDeptSummary(const std::shared_ptr<Node>& node);

    const QList<std::shared_ptr<Node>>& data() const { return m_data; }
    const QList<std::shared_ptr<Node>>& tempData() const { return m_tempData; }
    std::shared_ptr<Node> focusPoint() const { return m_focusPoint; }
    bool isContainMe() const { return m_isContainMe; }
    // Not owned; an owner that goes away first sets none.
    void setTreeTableCellDelegate(TreeTableCellDelegate* delegate) { m_cellDelegate = delegate; }
    TreeTableCellDelegate* treeTableCellDelegate() const { return m_cellDelegate; }

protected:
    void handleClick(int row, const QPoint& viewportPoint, Qt::KeyboardModifiers mods) override;

private:
    void takeCacheTree();
    int rowOf(const std::shared_ptr<Node>& node) const;
    // Without me, my own member entries are never listed.
    bool isLeftOut(const Node& node) const;

    int numberOfRowsInTableView(TableView*) override;
    QWidget* tableViewViewForRow(TableView*, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return kRowHeight; }
    TableRowView* tableViewRowViewForRow(TableView*, int row) override;

    std::unique_ptr<NotificationObservers> m_observers;
    Disposable m_treePublished;
    bool m_isContainMe = true;
    // The published tree (every entry, mine too) and its look-ups, shared with the cache and
    // never changed.
    std::shared_ptr<const NBDeptTreeIndex> m_index;
    QList<std::shared_ptr<Node>> m_data;
    QString m_myAccount;
    QList<std::shared_ptr<Node>> m_tempData;
    std::shared_ptr<Node> m_focusPoint;
    TreeTableCellDelegate* m_cellDelegate = nullptr;
};
