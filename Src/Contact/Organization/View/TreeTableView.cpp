/*
 * Shows a flat list of departments and members as a tree that opens and closes in a table. m_data
 * holds the published entries, m_index finds positions in it, and m_tempData holds the rows listed
 * now. A click goes from handleClick through handleRootSpread to handleTableRowExpand, which edits
 * m_tempData first and then tells the table which rows came or went. Presence changes and
 * refreshed departments arrive from outside and are applied to the same lists.
 */
#include "Contact/Organization/View/TreeTableView.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/AppCenter.h"
#include "Contact/ContactRequests.h"
#include "Contact/MyTableRowView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBDeptTree.h"

#include <QtCore/QPointer>

namespace {

bool isRootNode(const Node& node)
{
    return node.parentId == QLatin1String("0");
}

} // namespace

TreeTableView::TreeTableView(QWidget* parent)
    : TableView(parent), m_observers(std::make_unique<NotificationObservers>(this)),
      m_index(NBDeptTree::index(nullptr))
{
    setObjectName(QStringLiteral("TreeTableView"));
    TableView::setDataSource(this);
    TableView::setDelegate(this);
    m_observers->observe(QStringLiteral("ReloadOrgTable"),
                         [this](const Notification&) { reformData(); });
    m_observers->observe(
        QStringLiteral("Notification_tableRefreshStatusRow"),
        [this](const Notification& note) { refleshStatusRow(note.object.toString()); });
}

// The base class outlives m_tempData during destruction, so it is detached here and cannot ask
// this object for rows any more.
TreeTableView::~TreeTableView()
{
    m_observers->removeAll();
    TableView::setDataSource(nullptr);
    TableView::setDelegate(nullptr);
}

void TreeTableView::takeCacheTree()
{
    // The worker that built the tree made its look-ups: nothing here walks the tree.
    if (auto published = NBCacheManager::sharedInstance().deptTreeIndex())
        m_index = std::move(published);
    // The look-ups in m_index are positions in m_data, so the two are replaced together.
    m_data = *m_index->nodes;
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    m_myAccount = me ? me->account : QString();
}

bool TreeTableView::isLeftOut(const Node& node) const
{
    return !m_isContainMe && node.nodeType == Node::Member && node.nodeUser &&
           node.nodeUser->account == m_myAccount;
}

// The flag and the account must be in place before createTempData, because isLeftOut reads both.
void TreeTableView::setTreeDataIsContainMe(bool isContainMe)
{
    m_isContainMe = isContainMe;
    takeCacheTree();
    m_tempData = createTempData(m_data);
    ifHasOrg(m_tempData);
}

// The rows become new objects, so a node kept from the old list has no row afterwards and rowOf
// gives -1 for it.
void TreeTableView::reformData()
{
    m_tempData.clear();
    setTreeDataIsContainMe(m_isContainMe);
    reloadData();
}

// Only entries marked expand become rows at first. Each row is a node of its own, so opening and
// closing it leaves the published entry alone.
QList<NodePtr> TreeTableView::createTempData(const QList<NodePtr>& nodes) const
{
    QList<NodePtr> rows;
    for (const NodePtr& node : nodes)
        if (node && node->expand && !isLeftOut(*node))
            rows.append(Node::initWithNode(*node));
    return rows;
}

void TreeTableView::ifHasOrg(const QList<NodePtr>& rows)
{
    m_focusPoint = rows.isEmpty() ? nullptr : rows.first();
    if (m_cellDelegate)
        m_cellDelegate->isHasOrgData(!rows.isEmpty());
}

// Compares pointers, not ids: a different node with the same nodeId is not found and gives -1.
int TreeTableView::rowOf(const NodePtr& node) const
{
    return int(m_tempData.indexOf(node));
}

void TreeTableView::handleClick(int row, const QPoint& viewportPoint, Qt::KeyboardModifiers mods)
{
    TableView::handleClick(row, viewportPoint, mods);
    if (row < 0 || row >= m_tempData.size())
        return;
    // Held by value, so the node stays alive even if the delegate's handler replaces the rows.
    const NodePtr node = m_tempData.at(row);
    if (m_cellDelegate)
        m_cellDelegate->cellClick(node);
    if (node->nodeType != Node::Department)
        return;
    if (node->isSpread) {
        handleTableRowExpand(node);
        return;
    }
    // Set before the summary is requested, because the reply reopens the department only while it
    // is still the focus point.
    m_focusPoint = node;
    handleRootSpread(node);
    getUpdateDeptSummary(node);
}

// Opening a root first closes the other open one. The loop has to end there, since closing removes
// rows from the list it walks.
void TreeTableView::handleRootSpread(const NodePtr& node)
{
    if (isRootNode(*node) && !node->isSpread) {
        for (const NodePtr& row : std::as_const(m_tempData)) {
            if (row != node && isRootNode(*row) && row->isSpread) {
                handleTableRowExpand(row);
                break;
            }
        }
    }
    handleTableRowExpand(node);
}

// Flips the open state, then adds or removes the rows below. Both ways m_tempData changes before
// the table is told, so that its row count already fits.
void TreeTableView::handleTableRowExpand(const NodePtr& node)
{
    const int i = rowOf(node);
    if (i < 0)
        return;
    node->isSpread = !node->isSpread;
    if (!node->isSpread) {
        // A department with no direct child listed below it has no rows to take away.
        bool hasChild = false;
        for (int r = i + 1; r < m_tempData.size() && !hasChild; ++r)
            hasChild = m_tempData.at(r)->parentId == node->nodeId;
        reloadDataForRowIndexes(IndexSet{i});
        if (!hasChild)
            return;
        // With the department at row 2 and three descendants, end is 6 and the range starts at 3
        // with 6 - 2 - 1 = 3 rows.
        const qint64 end = removeAllNodesAtParentNode(node);
        if (end > i + 1)
            removeRowsAtIndexes(IndexSet::range(i + 1, int(end) - i - 1),
                                TableViewAnimation::SlideUp);
        return;
    }
    // Fresh department data (its member count) comes with the tree's own entry.
    const auto department = m_index->departments.constFind(node->nodeId);
    if (department != m_index->departments.constEnd())
        node->nodeDept = m_data.at(*department)->nodeDept;
    reloadDataForRowIndexes(IndexSet{i});
    QStringList jids;
    int at = i + 1;
    // Gives only the direct children, as positions in m_data; a department without an entry here
    // opens with no rows.
    const auto children = m_index->children.constFind(node->nodeId);
    for (int index : children != m_index->children.constEnd() ? *children : QList<int>()) {
        const Node& entry = *m_data.at(index);
        if (isLeftOut(entry))
            continue;
        NodePtr child = Node::initWithNode(entry);
        child->expand = true;
        if (child->nodeType == Node::Member && child->nodeUser) {
            // A member whose profile is not stored yet has no JID: his account names him.
            const AppUser& user = *child->nodeUser;
            jids.append(!user.Jid.isEmpty()
                            ? user.Jid
                            : AppCenter::sharedInstance().userJID(user.account, false));
        }
        // Moving the position on with each insert keeps the children in index order: below row 2
        // they take rows 3, 4 and 5.
        m_tempData.insert(at++, child);
    }
    // Presence is asked only for the members just listed, and not at all when there are none.
    if (!jids.isEmpty())
        ContactRequests::shared().detectPresence(jids, QStringLiteral("dept"), node->nodeId);
    if (at > i + 1)
        insertRowsAtIndexes(IndexSet::range(i + 1, at - i - 1), TableViewAnimation::SlideUp);
}

// Drops the node's descendants from m_tempData only; the caller removes the table rows.
// Descendants are the unbroken run of deeper rows below it: for depth 1 followed by depths 2, 3,
// 2, 1, the run stops at the last 1. Returns the index just past that run as counted before the
// removal, or -1 when the node is not listed.
qint64 TreeTableView::removeAllNodesAtParentNode(const NodePtr& node)
{
    const int i = rowOf(node);
    if (i < 0)
        return -1;
    int end = i + 1;
    while (end < m_tempData.size() && m_tempData.at(end)->depth > node->depth) {
        m_tempData.at(end)->expand = false;
        ++end;
    }
    m_tempData.erase(m_tempData.begin() + i + 1, m_tempData.begin() + end);
    return end;
}

void TreeTableView::getUpdateDeptSummary(const NodePtr& node)
{
    if (!node || !node->nodeDept)
        return;
    // The reply may come after this view is gone, so the callback checks a guarded pointer.
    QPointer<TreeTableView> self(this);
    ContactRequests::shared().refreshDeptSummary(node->nodeDept, [self, node](bool changed) {
        if (!self || !changed)
            return;
        // The new tree replaces the copy; the rows stay until the department is shown again.
        self->takeCacheTree();
        if (!self->m_focusPoint || self->m_focusPoint->nodeId != node->nodeId || !node->isSpread ||
            self->rowOf(node) < 0)
            return;
        // The node is open here, so this call closes it and the next one opens it again with
        // children from the new tree.
        self->handleTableRowExpand(node);
        self->handleRootSpread(node);
    });
}

void TreeTableView::refleshStatusRow(const QString& jid)
{
    findUser(AppCenter::getAccountFromJID(jid),
             AppCenter::sharedInstance().getStatusTextWithJid(jid));
}

void TreeTableView::findUser(const QString& account, const QString& statusString)
{
    if (!m_isContainMe && account == m_myAccount)
        return;
    // One account can stand in several departments, so each of its entries is visited.
    auto [member, end] = m_index->members.equal_range(account);
    if (member == end)
        return;
    for (; member != end; ++member)
        m_data.at(member.value())->nodeUser->setStatusText(statusString);
    // Only rows in sight have views to redraw; the others show the text when they are built.
    const auto [first, count] = rowsWithViews();
    IndexSet rows;
    // The range in sight is also bounded by m_tempData, so no row past its end is read.
    for (int row = first; row < first + count && row < m_tempData.size(); ++row) {
        const Node& node = *m_tempData.at(row);
        if (node.nodeType == Node::Member && node.nodeUser && node.nodeUser->account == account)
            rows.add(row);
    }
    if (!rows.isEmpty())
        reloadDataForRowIndexes(rows);
}

int TreeTableView::numberOfRowsInTableView(TableView*)
{
    return int(m_tempData.size());
}

QWidget* TreeTableView::tableViewViewForRow(TableView*, int row)
{
    return m_cellDelegate ? m_cellDelegate->treeTableView(this, row, m_tempData) : nullptr;
}

TableRowView* TreeTableView::tableViewRowViewForRow(TableView*, int)
{
    return new MyTableRowView;
}
