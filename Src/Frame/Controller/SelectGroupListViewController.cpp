#include "Frame/Controller/SelectGroupListViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/ListHeaderCellView.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>

namespace {

std::shared_ptr<ListNode> pickerGroupSection(const QString& name, qsizetype count)
{
    auto node = ListNode::initWithNodeName(name);
    node->nodeType = ListNode::Section;
    node->orderNum = quint64(count);
    node->isSpread = true;
    return node;
}

std::shared_ptr<AppGroup> pickerGroupOfRow(const ListRow& row)
{
    const auto* group = std::get_if<std::shared_ptr<AppGroup>>(&row);
    return group ? *group : nullptr;
}

} // namespace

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
    QPointer<SelectGroupListViewController> self(this);
    m_subscriptions.push_back(
        NBCacheManager::sharedInstance().groupDataChanged().subscribeOnMain([self](int) {
            if (self)
                self->initData();
        }));
    m_observers->observe(QStringLiteral("ReloadGroupTable"),
                         [this](const Notification&) { refreshTable(); });
}

SelectGroupListViewController::~SelectGroupListViewController()
{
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
    listGroups.clear();
    listTalkGroups.clear();
    if (const NBCacheManager::GroupList groups = cache.deptGroupData())
        listGroups = *groups;
    if (const NBCacheManager::GroupList groups = cache.discussGroupData())
        listTalkGroups = *groups;
    QList<ListRow> head, tail;
    data = std::make_shared<QList<ListRow>>();
    data->append(pickerGroupSection(QStringLiteral("群组"), listGroups.size()));
    for (const auto& group : std::as_const(listGroups)) {
        data->append(group);
        head.append(group);
    }
    data->append(pickerGroupSection(QStringLiteral("讨论组"), listTalkGroups.size()));
    for (const auto& group : std::as_const(listTalkGroups)) {
        data->append(group);
        tail.append(group);
    }
    m_groupTableView->setHeadTagName(QStringLiteral("群组"));
    m_groupTableView->setTailTageName(QStringLiteral("讨论组"));
    m_groupTableView->setDataSourceWithDataArray(data, head, tail);
    restoreSelection();
}

void SelectGroupListViewController::restoreSelection()
{
    if (m_selectedJid.isEmpty())
        return;
    const ListRows rows = m_groupTableView->tempData();
    for (int i = 0; i < rows->count(); ++i) {
        const auto group = pickerGroupOfRow(rows->at(i));
        if (group && group->Jid == m_selectedJid) {
            NotificationCenter::defaultCenter().post(QStringLiteral("NotReloadTable"));
            m_groupTableView->selectRowIndexes(IndexSet{i}, true);
            m_groupTableView->scrollRowToVisible(i);
            return;
        }
    }
    // The group is gone: nothing stays selected rather than whatever took its row.
    m_groupTableView->deselectAll();
}

void SelectGroupListViewController::reloadData()
{
    m_groupTableView->reloadData();
}

void SelectGroupListViewController::cellClick(const ListRow& row)
{
    const auto group = pickerGroupOfRow(row);
    if (!group || !m_delegate)
        return;
    const ListRows rows = m_groupTableView->tempData();
    const qsizetype index = rows->indexOf(ListRow(group));
    TLOG_DEBUG(
        QStringLiteral("[SelectGroupListViewController][%1] index = %2").arg(__LINE__).arg(index));
    m_selectedJid = group->Jid;
    const auto stored = DBserver::sharedInstance().loadGroupInfo(group->Jid);
    m_delegate->didClickGroup(stored ? stored : group);
}

QWidget* SelectGroupListViewController::treeTableView(ListTableView* list, qint64 row,
                                                      const ListRows& rows)
{
    if (row < 0 || row >= rows->count())
        return nullptr;
    const ListRow& object = rows->at(int(row));
    if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&object)) {
        auto* view = qobject_cast<ListHeaderCellView*>(
            list->makeViewWithIdentifier(QStringLiteral("ListHeaderell"), this));
        if (!view) {
            view = new ListHeaderCellView(QRect(0, 0, list->width(), 60));
            view->setBackgroundColor(QColor(211, 217, 225));
            TableView::setIdentifier(view, QStringLiteral("ListHeaderell"));
        }
        view->showUserData(*node);
        return view;
    }
    const auto group = pickerGroupOfRow(object);
    if (!group)
        return nullptr;
    auto* cell = qobject_cast<SelectContactCell*>(
        list->makeViewWithIdentifier(QStringLiteral("groupCell"), this));
    if (!cell) {
        cell = new SelectContactCell(QRect(0, 0, list->width(), 60));
        TableView::setIdentifier(cell, QStringLiteral("groupCell"));
    }
    cell->setDelegate(this);
    bool chosen = false;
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
    if (m_delegate && !PickingContract::allowPick(m_delegate->isCanSelectUser(), this))
        return false;
    if (m_delegate)
        m_delegate->didGroupListSelectTableGroup(user);
    return true;
}

void SelectGroupListViewController::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    if (m_delegate)
        m_delegate->cancelGroupListSelectTableGroup(user);
}
