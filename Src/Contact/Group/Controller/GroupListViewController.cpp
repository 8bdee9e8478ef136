/*
 * Shows department groups and discussion groups as two sections of one table and reports clicks to
 * a delegate. Every cache refill or reload notification leads to initData, which copies both lists
 * from the cache, refills the table and then restores the selection. The selection is remembered
 * by the group's JID, since row numbers can shift between rebuilds. This object is also the
 * table's cell delegate, so it supplies the view for each row and must detach itself before it
 * goes away.
 */
#include "Contact/Group/Controller/GroupListViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/Group/Controller/GroupCell.h"
#include "Contact/Group/Controller/GroupSectionRows.h"
#include "Contact/ListHeaderCellView.h"
#include "Frame/Controller/ContactInfoViewController.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

const QString GroupListViewController::kGroupsSection = QStringLiteral("群组");
const QString GroupListViewController::kDiscussSection = QStringLiteral("讨论组");

using GroupSectionRows::groupOfRow;

GroupListViewController::GroupListViewController(QWidget* parent)
    : QWidget(parent), data(std::make_shared<QList<ListRow>>()),
      m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(QStringLiteral("GroupListID"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    groupTable = new ListTableView(this);
    groupTable->setObjectName(QStringLiteral("groupTable"));
    groupTable->setListTableCellDelegate(this);
    initData();
    // The queued call below may run after the page is destroyed; the guarded pointer then makes it
    // do nothing.
    QPointer<GroupListViewController> self(this);
    // One rebuild per refill of the cache's lists.
    m_subscriptions.push_back(GroupSectionRows::followGroupCache(this, [this] { initData(); }));
    // The lists as they are now, once the page stands.
    DispatchQueue::main().async([self] {
        if (self)
            self->initData();
    });
    m_observers->observe(QStringLiteral("ReloadGroupTable"),
                         [this](const Notification&) { refreshTable(); });
}

GroupListViewController::~GroupListViewController()
{
    // The sources of rebuilds are cut off first. The table is a child widget and outlives this
    // destructor's body, so it must also drop its pointer to this object.
    m_subscriptions.clear();
    m_observers->removeAll();
    groupTable->setListTableCellDelegate(nullptr);
}

void GroupListViewController::setDelegate(groupTableDelegate* delegate, QObject* lifetime)
{
    m_delegate = delegate;
    m_delegateLife = lifetime;
    // A null m_delegateLife can mean that no lifetime object was given or that the given one is
    // gone. This flag separates the cases, so cellClick drops the delegate only in the second.
    m_delegateGuarded = lifetime != nullptr;
}

void GroupListViewController::initData()
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // Both lists are emptied first, so a list the cache does not have (a null pointer) leaves its
    // section without groups instead of with old ones.
    listGroups.clear();
    listTalkGroups.clear();
    if (const NBCacheManager::GroupList groups = cache.deptGroupData())
        for (const AppGroupPtr& group : *groups)
            listGroups.append(group);
    if (const NBCacheManager::GroupList groups = cache.discussGroupData())
        for (const AppGroupPtr& group : *groups)
            listTalkGroups.append(group);
    data = GroupSectionRows::fill(groupTable, listGroups, listTalkGroups);
    restoreSelection();
}

void GroupListViewController::forgetSelection()
{
    // The group is chosen again by its JID at every rebuild.
    m_selectedJid.clear();
    selectedRow = 0;
    groupTable->deselectAll();
}

void GroupListViewController::refreshTable()
{
    initData();
}

void GroupListViewController::restoreSelection()
{
    const int found = GroupSectionRows::restoreSelection(groupTable, m_selectedJid);
    // A negative result means the group was not found. It is turned into 0 because the cast would
    // make -1 into 18446744073709551615; a selectedRow of 0 can therefore mean the first row or no
    // selection.
    selectedRow = found < 0 ? 0 : quint64(found);
}

void GroupListViewController::cellClick(const ListRow& row)
{
    // Section rows carry no group, so a click on one ends here.
    const AppGroupPtr group = groupOfRow(row);
    if (!group)
        return;
    // The delegate is a plain pointer, so it is dropped once the object that vouched for its
    // lifetime is gone.
    if (m_delegateGuarded && !m_delegateLife)
        m_delegate = nullptr;
    if (!m_delegate)
        return;
    const ListRows rows = groupTable->tempData();
    qsizetype index = -1;
    // Looks for the same shared record among the rows the table holds now. Section rows count as
    // well: with a section row followed by groups A and B, a click on B gives index 2.
    for (qsizetype i = 0; i < rows->count(); ++i) {
        if (groupOfRow(rows->at(i)) == group) {
            index = i;
            break;
        }
    }
    TLOG_DEBUG(QStringLiteral("[GroupListViewController][%1] index = %2").arg(__LINE__).arg(index));
    selectedRow = index < 0 ? 0 : quint64(index);
    // Stored before the delegate is called, so a rebuild set off by the delegate already restores
    // this group.
    m_selectedJid = group->Jid;
    m_delegate->didClickGroup(GroupSectionRows::clickedGroup(group));
}

QWidget* GroupListViewController::treeTableView(ListTableView* list, qint64 row,
                                                const ListRows& rows)
{
    // A row outside the list gets no view, which also protects the access below.
    if (row < 0 || row >= rows->count())
        return nullptr;
    const ListRow& object = rows->at(int(row));
    if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&object))
        return GroupSectionRows::sectionView(list, *node, this);
    if (const AppGroupPtr group = groupOfRow(object)) {
        auto* cell = qobject_cast<GroupCell*>(
            list->makeViewWithIdentifier(QStringLiteral("groupCell"), this));
        // A cell is created only if the table has none to reuse. New and reused cells both go
        // through showUserData, which replaces what a reused one showed before.
        if (!cell) {
            cell = new GroupCell(QRect(0, 0, list->width(), 60));
            TableView::setIdentifier(cell, QStringLiteral("groupCell"));
        }
        cell->showUserData(group);
        return cell;
    }
    return nullptr;
}

void GroupListViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    groupTable->setGeometry(rect());
}
