/*
 * Shows the cached department and discussion groups as a sectioned list with check marks, and
 * passes clicks and picks to a delegate. The lists are copied from the cache at construction and
 * again when the followed cache reports a change, and the clicked group's selection is then put
 * back. Clicking a row and checking it are separate paths: a click remembers the group's Jid and
 * reports the group, while a check goes through the shared limit rule as a user record.
 */
#include "Frame/Controller/SelectGroupListViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/Group/Controller/GroupSectionRows.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>

using GroupSectionRows::groupOfRow;

SelectGroupListViewController::SelectGroupListViewController(QWidget* parent)
    : QWidget(parent), data(std::make_shared<QList<ListRow>>()),
      m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(QStringLiteral("SelectGroupListID"));
    m_groupTableView = new ListTableView(this);
    m_groupTableView->setObjectName(QStringLiteral("groupTableView"));
    m_groupTableView->setFrameShape(QFrame::NoFrame);
    m_groupTableView->setListTableCellDelegate(this);
    initData();
    // Registered after the first fill; both callbacks capture `this`, so they must not outlive the
    // view.
    m_subscriptions.push_back(GroupSectionRows::followGroupCache(this, [this] { initData(); }));
    m_observers->observe(QStringLiteral("ReloadGroupTable"),
                         [this](const Notification&) { refreshTable(); });
}

SelectGroupListViewController::~SelectGroupListViewController()
{
    // Callbacks are dropped before the table is detached, so no cache change or notification can
    // start a rebuild on a half-destroyed view.
    m_subscriptions.clear();
    m_observers->removeAll();
    m_groupTableView->setListTableCellDelegate(nullptr);
}

void SelectGroupListViewController::resizeEvent(QResizeEvent*)
{
    m_groupTableView->setGeometry(rect());
}

void SelectGroupListViewController::initData()
{
    ++m_rebuilds;
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // Cleared first because the cache may hand back no list; that section is then filled from an
    // empty list instead of keeping old groups.
    listGroups.clear();
    listTalkGroups.clear();
    if (const NBCacheManager::GroupList groups = cache.deptGroupData())
        listGroups = *groups;
    if (const NBCacheManager::GroupList groups = cache.discussGroupData())
        listTalkGroups = *groups;
    data = GroupSectionRows::fill(m_groupTableView,
                                  QList<ListRow>(listGroups.cbegin(), listGroups.cend()),
                                  QList<ListRow>(listTalkGroups.cbegin(), listTalkGroups.cend()));
    // Has to follow the fill, which replaces the rows; `m_selectedJid` survives the rebuild, so
    // the selection is found again by Jid and not by row number.
    restoreSelection();
}

void SelectGroupListViewController::restoreSelection()
{
    GroupSectionRows::restoreSelection(m_groupTableView, m_selectedJid);
}

void SelectGroupListViewController::reloadData()
{
    m_groupTableView->reloadData();
}

void SelectGroupListViewController::cellClick(const ListRow& row)
{
    const auto group = groupOfRow(row);
    if (!group || !m_delegate)
        return;
    const ListRows rows = m_groupTableView->tempData();
    // The index serves only the log line; it is -1 when the group is not among the current rows.
    const qsizetype index = rows->indexOf(ListRow(group));
    TLOG_DEBUG(
        QStringLiteral("[SelectGroupListViewController][%1] index = %2").arg(__LINE__).arg(index));
    // Stored before the delegate is told, so a rebuild set off by its answer already restores this
    // group.
    m_selectedJid = group->Jid;
    m_delegate->didClickGroup(GroupSectionRows::clickedGroup(group));
}

QWidget* SelectGroupListViewController::treeTableView(ListTableView* list, qint64 row,
                                                      const ListRows& rows)
{
    if (row < 0 || row >= rows->count())
        return nullptr;
    const ListRow& object = rows->at(int(row));
    // A row holds either a section node or a group; nodes get a header view, and a row that yields
    // neither gets no view.
    if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&object))
        return GroupSectionRows::sectionView(list, *node, this);
    const auto group = groupOfRow(object);
    if (!group)
        return nullptr;
    auto* cell = SelectContactCell::reuse(list, QStringLiteral("groupCell"), this,
                                          QRect(0, 0, list->width(), 60), this);
    bool chosen = false;
    // Chosen groups are kept as user records whose Jid is the group's. With chosen Jids "a" and
    // "b", the row for "b" is checked and "c" is not. The empty test keeps a group without a Jid
    // from matching a user record that has none either.
    for (const auto& user : std::as_const(SelectedUsers))
        if (user && !group->Jid.isEmpty() && user->Jid == group->Jid)
            chosen = true;
    group->isSelected = chosen;
    group->isSelectAble = true;
    cell->setTag(int(row));
    cell->showGroupData(group, false);
    return cell;
}

bool SelectGroupListViewController::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    // With no delegate the pick is allowed and reported nowhere; at the delegate's limit the alert
    // is shown and false is returned without reporting the pick.
    return PickingContract::passPick(m_delegate, this,
                                     &groupSelectTableDelegate::didGroupListSelectTableGroup, user);
}

void SelectGroupListViewController::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    PickingContract::passCancel(m_delegate,
                                &groupSelectTableDelegate::cancelGroupListSelectTableGroup, user);
}
