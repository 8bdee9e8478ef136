/*
 * Shows the organisation tree with check marks and reports member picks to the delegate. Each mark
 * is worked out anew when treeTableView draws a row, from SelectedUsers and ForeSelectedUsers, so
 * the owner changes those lists and then reloads. cellClick goes the other way: it flips the node
 * and its user, then tells the delegate, without touching the lists itself.
 */
#include "Frame/Controller/SelectOrgMemberViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Message/Main/Model/NBCacheManager.h"

SelectOrgMemberViewController::SelectOrgMemberViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("selectOrgID"));
    m_treeView = new TreeTableView(this);
    m_treeView->setFrameShape(QFrame::NoFrame);
    m_treeView->setTreeTableCellDelegate(this);
    m_observers = std::make_unique<NotificationObservers>(this);
    m_observers->observe(QStringLiteral("ReloadOrgTable"), [this](const Notification&) {
        // Nothing was built from a cached tree yet, so there is nothing to follow; the next
        // reloadDataHasMe builds it.
        if (!m_builtFrom)
            return;
        m_builtFrom = NBCacheManager::sharedInstance().deptTreeData();
        m_builtHasMe = m_treeView->isContainMe();
    });
}

SelectOrgMemberViewController::~SelectOrgMemberViewController()
{
    m_observers->removeAll();
    // The tree view is a child widget and is deleted after this class's own part is gone, so it
    // must not keep the pointer.
    m_treeView->setTreeTableCellDelegate(nullptr);
}

void SelectOrgMemberViewController::resizeEvent(QResizeEvent*)
{
    m_treeView->setGeometry(rect());
}

void SelectOrgMemberViewController::reloadDataHasMe(bool hasMe)
{
    const auto tree = NBCacheManager::sharedInstance().deptTreeData();
    // Trees are compared by pointer: a new tree, another hasMe, an empty view or no cached tree
    // leads to a rebuild, anything else just to a redraw.
    if (!tree || tree != m_builtFrom || hasMe != m_builtHasMe || m_treeView->data().isEmpty()) {
        m_treeView->setTreeDataIsContainMe(hasMe);
        m_builtFrom = tree;
        m_builtHasMe = hasMe;
    }
    reloadData();
}

void SelectOrgMemberViewController::reloadData()
{
    m_treeView->reloadData();
}

QWidget* SelectOrgMemberViewController::treeTableView(TreeTableView* tree, qint64 row,
                                                      const QList<std::shared_ptr<Node>>& rows)
{
    auto* cell = qobject_cast<SelectOrgMemberCell*>(
        tree->makeViewWithIdentifier(QStringLiteral("SelectOrgCell"), this));
    if (!cell) {
        cell = new SelectOrgMemberCell(QRect(0, 0, width(), 60), selectType);
        TableView::setIdentifier(cell, QStringLiteral("SelectOrgCell"));
    }
    cell->setGeometry(0, 0, width(), 60);
    cell->setDelegate(this);
    cell->setTag(int(row));
    const std::shared_ptr<Node> node = rows.value(row);
    if (!node)
        return cell;
    if (node->nodeType == Node::Member && node->nodeUser) {
        AppUser& user = *node->nodeUser;
        user.isSelected = false;
        if (PickingContract::containsAccount(SelectedUsers, user.account)) {
            user.isSelected = true;
            node->isChecked = true;
        } else if (node->isChecked) {
            node->isChecked = false;
        }
        user.isSelectAble = true;
        // Reached unchecked only by members outside SelectedUsers. A fore-selected one is shown
        // checked, and whether it can still be clicked depends on selectType.
        if (!node->isChecked && PickingContract::containsAccount(ForeSelectedUsers, user.account)) {
            user.isSelectAble = !PickingContract::locksForeSelected(selectType);
            user.isSelected = true;
            node->isChecked = true;
        }
    }
    cell->showUserData(node);
    return cell;
}

void SelectOrgMemberViewController::cellClick(const std::shared_ptr<Node>& node)
{
    if (!node || node->nodeType != Node::Member || !node->nodeUser)
        return;
    AppUser& user = *node->nodeUser;
    // The limit stops a press that would check; an uncheck is always let through.
    if (!node->isChecked && m_delegate &&
        !PickingContract::allowPick(m_delegate->isCanSelectUser(), this))
        return;
    // Set when treeTableView last drew the row; this is what keeps a locked member from being
    // unchecked.
    if (!user.isSelectAble)
        return;
    user.isSelected = !user.isSelected;
    node->isChecked = !node->isChecked;
    const int row = int(m_treeView->tempData().indexOf(node));
    // A node without a row or cell keeps the state set above.
    if (row >= 0) {
        if (auto* cell = qobject_cast<SelectOrgMemberCell*>(m_treeView->viewAtRow(row))) {
            // The view shows the old mark; flipping it writes the node's new state back.
            node->isChecked = !node->isChecked;
            cell->setCheckStatus();
        }
    }
    if (!m_delegate)
        return;
    if (node->isChecked)
        m_delegate->didSelectOrgTableUser(node->nodeUser);
    else
        m_delegate->cancelSelectOrgTableUser(node->nodeUser);
}

void SelectOrgMemberViewController::setUSerChecked(bool checked, const QString& account)
{
    const QList<std::shared_ptr<Node>>& rows = m_treeView->tempData();
    for (int row = 0; row < rows.size(); ++row) {
        const std::shared_ptr<Node>& node = rows.at(row);
        // The loop goes on after a hit, as a member may have several rows. Drawing takes the mark
        // from SelectedUsers again, so that list has to agree with `checked`.
        if (node->nodeType == Node::Member && node->nodeId == account) {
            node->isChecked = checked;
            m_treeView->reloadDataForRowIndexes(IndexSet{row});
        }
    }
}
