/*
 * Shows the organisations as an expandable tree and, in picking mode, lets members of a single
 * organisation be checked. takeTree turns the cached flat node list into linked items in m_data,
 * which the outline callbacks read. A click on a department opens or closes it; a click on a
 * member in picking mode goes through pickItem, which locks the other organisations, updates the
 * marks and informs tableDelegate. The lock is held in m_isChange, m_treeRoot, m_closeData and
 * m_preOrgId, and notifications from the chosen list act on the same state.
 */
#include "Contact/Organization/View/OrganizationTable.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/RADataObject.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Contact/CellControls.h"
#include "Contact/MyTableRowView.h"
#include "Contact/Organization/View/OrganizationCheckCell.h"
#include "Contact/PresenceImage.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

namespace {

std::shared_ptr<RADataObject> itemOf(const OutlineItem& item)
{
    return item.as<RADataObject>();
}

} // namespace

OrganizationTable::OrganizationTable(QWidget* parent)
    : BranchList(parent), m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(QStringLiteral("OrganizationTable"));
    setRowHeight(kRowHeight);
    BranchList::setDataSource(this);
    BranchList::setDelegate(this);
    // The chosen list this tree serves names itself as the notification's object.
    auto fromMyList = [this](const Notification& note) {
        // Only a notification naming a different list is turned away. One without a recognisable
        // list, or any at all while this table has no delegate, is accepted.
        auto* list = dynamic_cast<organizationTableDelegate*>(note.object.value<QObject*>());
        return !tableDelegate || !list || list == tableDelegate;
    };
    m_observers->observe(QStringLiteral("RemoveContacts"), [this,
                                                            fromMyList](const Notification& n) {
        if (fromMyList(n))
            cancelCheckImage(
                n.userInfo.value(QStringLiteral("selectedUser")).value<std::shared_ptr<AppUser>>());
    });
    m_observers->observe(QStringLiteral("AgainChoiceContacts"),
                         [this, fromMyList](const Notification& n) {
                             if (fromMyList(n))
                                 cancelHidden();
                         });
    m_observers->observe(QStringLiteral("Notification_tableRefreshStatusRow"),
                         [this](const Notification& n) { refleshStatusRow(n.object.toString()); });
    m_observers->observe(QStringLiteral("ReloadOrgTable"),
                         [this](const Notification&) { reformData(); });
}

OrganizationTable::~OrganizationTable()
{
    // Observers go first, so that no notification reaches a table being torn down. The base is
    // then unhooked, because this object is its own data source and delegate.
    m_observers->removeAll();
    BranchList::setDataSource(nullptr);
    BranchList::setDelegate(nullptr);
}

void OrganizationTable::takeTree()
{
    m_data.clear();
    m_orgOf.clear();
    m_orgNames.clear();
    // The old tree is already cleared at this point, so without a cached list the table is left
    // empty.
    const NBCacheManager::NodeList tree = NBCacheManager::sharedInstance().deptTreeData();
    if (!tree)
        return;
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString myAccount = me ? me->account : QString();
    QHash<QString, std::shared_ptr<RADataObject>> departments;
    // Items are collected first and linked in a second pass, because a child may come before its
    // parent in the list.
    QList<std::pair<QString, std::shared_ptr<RADataObject>>> placed;
    for (const NodePtr& node : *tree) {
        if (!node)
            continue;
        if (node->nodeType == ::Node::Department) {
            auto item = RADataObject::dataObjectWithDepartment(node->nodeDept, {});
            // A department without a name of its own shows the name of its node.
            if (item->name.isEmpty())
                item->name = node->name;
            departments.insert(node->nodeId, item);
            placed.append({node->parentId, item});
            continue;
        }
        if (!node->nodeUser)
            continue;
        // In picking mode the user does not list himself.
        if (isSetGroup && node->nodeUser->account == myAccount)
            continue;
        placed.append({node->parentId, RADataObject::dataObjectWithUser(node->nodeUser, {})});
    }
    for (const auto& [parentId, item] : std::as_const(placed)) {
        // A department under "0" becomes a top row. For a list of A under "0", B under A and a
        // user under B, m_data holds only A, with B as its child and the user as B's. An item
        // whose parent is not among the departments is left out.
        if (parentId == QLatin1String("0") && !item->isUser) {
            m_data.append(item);
            continue;
        }
        if (const auto parent = departments.value(parentId))
            parent->children.append(item);
    }
    DBserver& store = DBserver::sharedInstance();
    for (const auto& root : std::as_const(m_data)) {
        const QString orgId = root->department ? root->department->orgId : QString();
        // The stored organisation name replaces the root's, unless the organisation is not found
        // or its name is empty.
        if (const AppOrganizationPtr org = orgId.isEmpty() ? nullptr : store.loadOrg(orgId))
            root->name = org->orgName.isEmpty() ? root->name : org->orgName;
        m_orgNames.insert(orgId, root->name);
        // Every item is mapped to its organisation by address, so the map fits this tree only and
        // has to be rebuilt together with it.
        forEachItem(root, [&](const std::shared_ptr<RADataObject>& item) {
            m_orgOf.insert(item.get(), orgId);
        });
    }
}

void OrganizationTable::setTreeData()
{
    // With a cached list the tree is taken at once and the caller can reload straight away.
    // Otherwise the list is loaded in the background, and reloadDataSource runs again when it has
    // arrived.
    if (NBCacheManager::sharedInstance().deptTreeData()) {
        takeTree();
        return;
    }
    // The table may be destroyed while the list loads; the guarded pointer then turns null. It is
    // tested on the main queue, where the widgets live.
    QPointer<OrganizationTable> self(this);
    DispatchQueue::global().async([self] {
        NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([self] {
            DispatchQueue::main().async([self] {
                if (self)
                    self->reloadDataSource();
            });
        });
    });
}

void OrganizationTable::reloadDataSource()
{
    setTreeData();
    reloadData();
}

void OrganizationTable::reformData()
{
    // The lock is dropped together with the data, since its roots belong to the tree being
    // replaced.
    m_data.clear();
    m_closeData.clear();
    m_treeRoot.reset();
    m_closeTree.reset();
    m_preOrgId.clear();
    m_isChange = false;
    reloadDataSource();
}

void OrganizationTable::forEachItem(
    const std::shared_ptr<RADataObject>& from,
    const std::function<void(const std::shared_ptr<RADataObject>&)>& visit) const
{
    if (!from)
        return;
    // Visits an item before its children, depth first, and has no way to stop early.
    visit(from);
    for (const auto& child : from->children)
        forEachItem(child, visit);
}

QString OrganizationTable::orgIdOf(const std::shared_ptr<RADataObject>& item) const
{
    return item ? m_orgOf.value(item.get()) : QString();
}

bool OrganizationTable::isLocked(const std::shared_ptr<RADataObject>& item) const
{
    // Nothing is locked while there is just one organisation, because m_closeData is then empty.
    // With organisations A and B and a pick made in A, the items of B are locked and those of A
    // are not.
    return m_isChange && !m_closeData.isEmpty() &&
           (!m_treeRoot || orgIdOf(item) != orgIdOf(m_treeRoot));
}

bool OrganizationTable::showsCheckMark(const std::shared_ptr<RADataObject>& item) const
{
    return item && item->isUser && !isLocked(item);
}

QList<std::shared_ptr<RADataObject>>
OrganizationTable::childrenOf(const std::shared_ptr<RADataObject>& item) const
{
    // A null item stands for the invisible root, whose children are the organisations.
    return item ? item->children : m_data;
}

int OrganizationTable::sourceListNumberOfChildrenOfItem(BranchList*, const OutlineItem& item)
{
    return int(childrenOf(item.isNull() ? nullptr : itemOf(item)).size());
}

OutlineItem OrganizationTable::sourceListChildOfItem(BranchList*, int index,
                                                     const OutlineItem& item)
{
    // value() gives a null pointer for an index out of range instead of failing.
    return OutlineItem::of(childrenOf(item.isNull() ? nullptr : itemOf(item)).value(index));
}

bool OrganizationTable::sourceListIsItemExpandable(BranchList*, const OutlineItem& item)
{
    const auto data = itemOf(item);
    return data && !data->isUser;
}

TableRowView* OrganizationTable::sourceListRowViewForItem(BranchList*, const OutlineItem&)
{
    return new MyTableRowView;
}

QWidget* OrganizationTable::sourceListViewForItem(BranchList*, const OutlineItem& outlineItem)
{
    const auto item = itemOf(outlineItem);
    if (!item)
        return nullptr;
    // The two row shapes need separate identifiers: a cell's shape is fixed when it is made, so a
    // department's cell cannot be reused for a member.
    const QString identifier =
        item->isUser ? QStringLiteral("UserCell") : QStringLiteral("HeaderCell");
    auto* cell = qobject_cast<OrganizationCheckCell*>(makeViewWithIdentifier(identifier, this));
    if (!cell) {
        cell = new OrganizationCheckCell(item->isUser);
        TableView::setIdentifier(cell, identifier);
    }
    const int row = rowForItem(outlineItem);
    if (item->isUser) {
        cell->setCheckImageName(item->isChecked ? QStringLiteral("勾（选中）")
                                                : QStringLiteral("勾（为空）"));
        // A locked member loses his check mark here, which is why a change of the lock needs
        // nothing more than a reload of the rows concerned.
        cell->selectedImageView->setVisible(!isLocked(item));
        const AppUser* user = item->user.get();
        // Without a user the value -1 matches neither case below and leads to the neutral
        // placeholder.
        const int sex = user ? user->sex : -1;
        const QString placeholder = sex == 0   ? QStringLiteral("默认女头像")
                                    : sex == 1 ? QStringLiteral("默认男头像")
                                               : QStringLiteral("默认头像");
        cell->headView->setTag(row);
        cell->headView->loadImage(user ? user->portrait : QString(),
                                  CellControls::image(placeholder), row);
        // Presence is drawn only outside picking mode. The empty image for an offline user removes
        // the dot that a reused cell may still show.
        if (!isSetGroup && user) {
            const bool online = user->isOnline();
            cell->headView->setAlphaValue(online ? 1.0 : 0.35);
            cell->stateImageView->setImage(
                online ? CellControls::image(PresenceImage::nameForStatusText(user->statusText()))
                       : QImage());
        }
        cell->textField->setText(item->name);
        return cell;
    }
    QString text = item->name;
    // Outside picking mode a closed department adds its member count, as in "Sales(12)", and an
    // open one shows the name alone.
    if (!isSetGroup && !isItemExpanded(outlineItem))
        text = QStringLiteral("%1(%2)").arg(
            item->name, QString::number(item->department ? item->department->memberNum : 0));
    cell->textField->setText(text);
    return cell;
}

void OrganizationTable::handleClick(int row, const QPoint& viewportPoint,
                                    Qt::KeyboardModifiers mods)
{
    const OutlineItem outlineItem = itemAtRow(row);
    const auto item = itemOf(outlineItem);
    // A row without an item is left entirely to the base class.
    if (!item) {
        BranchList::handleClick(row, viewportPoint, mods);
        return;
    }
    if (!item->isUser) {
        if (isItemExpanded(outlineItem))
            collapseItem(outlineItem, mods & Qt::AltModifier);
        else
            expandItem(outlineItem, mods & Qt::AltModifier);
        // The state is read back from the outline after the call instead of being assumed.
        item->isSpread = isItemExpanded(outlineItem);
        // The row's text depends on whether it is open, so it has to be asked for again.
        reloadItem(outlineItem);
        return;
    }
    // The pick comes before the base handling and does not depend on the selection, so a further
    // click on the same member can take the mark away again.
    if (isSetGroup)
        pickItem(item);
    BranchList::handleClick(row, viewportPoint, mods);
}

void OrganizationTable::sourceListSelectionDidChange(const Notification&)
{
    const auto item = itemOf(itemAtRow(selectedRow()));
    // Departments and an empty selection are passed over; a member is announced both by
    // notification and to the delegate.
    if (!item || !item->isUser || !item->user)
        return;
    NotificationCenter::defaultCenter().post(
        QStringLiteral("didOrgMember"), {},
        {{QStringLiteral("user"), QVariant::fromValue(item->user)}});
    if (tableDelegate)
        tableDelegate->didClickOrgnizationUser(item->user);
}

void OrganizationTable::reloadWithChildren(const std::shared_ptr<RADataObject>& item)
{
    // Only marks change under the item, never its children: the rows in sight of its subtree
    // ask for their views again, and no row is removed or inserted.
    const OutlineItem top = OutlineItem::of(item);
    const int topRow = rowForItem(top);
    // An item that has no row at present, for example inside a closed department, needs no redraw.
    if (topRow < 0)
        return;
    const int topLevel = levelForRow(topRow);
    const auto [first, count] = rowsWithViews();
    IndexSet shown;
    // Rows above the item cannot belong to its subtree, so the search starts at the later of the
    // item's row and the first row that has a view.
    for (int row = std::max(first, topRow); row < first + count; ++row) {
        OutlineItem at = itemAtRow(row);
        // Climbs from the row towards the root until it meets the item or reaches its level. With
        // the item at level 1, a row at level 3 climbs two steps and counts if it ends on the
        // item; a row in a neighbouring branch ends on another one and is skipped.
        while (!at.isNull() && !(at == top) && levelForItem(at) > topLevel)
            at = parentForItem(at);
        if (at == top)
            shown.add(row);
    }
    reloadDataForRowIndexes(shown);
}

void OrganizationTable::lockOtherOrganisations(const QString& orgId)
{
    // While a lock is in force this does nothing, so the first organisation chosen stays the open
    // one until cancelHidden or reformData lifts the lock.
    if (orgId == m_preOrgId || m_isChange)
        return;
    m_isChange = true;
    m_closeData.clear();
    m_treeRoot.reset();
    // With roots A, B and C and a pick in B, m_treeRoot becomes B, and m_closeData holds A and C.
    for (const auto& root : std::as_const(m_data)) {
        if (orgIdOf(root) == orgId && !m_treeRoot) {
            m_treeRoot = root;
            continue;
        }
        m_closeTree = root;
        m_closeData.append(root);
    }
    // The reload follows once all lock fields are set, because the rows consult isLocked when they
    // are built again.
    for (const auto& root : std::as_const(m_closeData))
        reloadWithChildren(root);
    m_preOrgId = orgId;
}

void OrganizationTable::pickItem(const std::shared_ptr<RADataObject>& item)
{
    if (!item || !item->isUser)
        return;
    const QString orgId = orgIdOf(item);
    lockOtherOrganisations(orgId);
    // A click on a member of a locked organisation ends here, with no mark changed and the
    // delegate not told.
    if (!m_treeRoot || orgIdOf(m_treeRoot) != orgId)
        return;
    item->isChecked = !item->isChecked;
    const bool checked = item->isChecked;
    // The same person may sit in several departments of the organisation, so the new state is
    // carried to every item with this profile.
    setUSerChecked(checked, item->profileID);
    const int row = rowForItem(OutlineItem::of(item));
    if (tableDelegate) {
        if (checked)
            tableDelegate->didClickAddContacts(item->user, row);
        else
            tableDelegate->didClickRemoveContacts(item->user, row);
    }
}

void OrganizationTable::setUSerChecked(bool checked, const QString& profileId)
{
    // Without a chosen organisation there is nothing to mark, and an empty profile would match
    // unrelated items that have none.
    if (!m_treeRoot || profileId.isEmpty())
        return;
    bool found = false;
    forEachItem(m_treeRoot, [&](const std::shared_ptr<RADataObject>& item) {
        if (item->isUser && item->profileID == profileId) {
            item->isChecked = checked;
            found = true;
        }
    });
    // The department marks are worked out once, from the root down, after all of the person's
    // items have been set.
    if (found)
        checkSelectIcon(m_treeRoot, checked);
}

void OrganizationTable::checkSelectIcon(const std::shared_ptr<RADataObject>& item, bool isCheck)
{
    if (!item)
        return;
    // The marks must be final before the rows are asked for their views again.
    recomputeMarks(item, isCheck);
    reloadWithChildren(item);
}

void OrganizationTable::recomputeMarks(const std::shared_ptr<RADataObject>& item, bool isCheck)
{
    // A department is checked only if all its children are. With X checked and Y not, it stays
    // unchecked; once Y is checked too, it becomes checked.
    bool all = true;
    for (const auto& child : std::as_const(item->children)) {
        if (!child->isUser) {
            // A department with children is worked out before its own mark is read below. One
            // without children has nothing to derive a mark from and takes over the value passed
            // in.
            if (!child->children.isEmpty())
                recomputeMarks(child, child->isChecked);
            else
                child->isChecked = isCheck;
        }
        all = all && child->isChecked;
    }
    item->isChecked = all;
}

void OrganizationTable::cancelCheckImage(const std::shared_ptr<AppUser>& user)
{
    if (!user)
        return;
    // Clears the mark in the organisation chosen so far; the lock is looked at afterwards.
    setUSerChecked(false, user->profileId);
    // The one-organisation rule as for a click on his row.
    for (const auto& root : std::as_const(m_data)) {
        bool his = false;
        forEachItem(root, [&](const std::shared_ptr<RADataObject>& item) {
            his = his || (item->isUser && item->profileID == user->profileId);
        });
        // If he belongs to several organisations, the first one in the tree counts. The call
        // changes nothing while a lock is already in force.
        if (his) {
            lockOtherOrganisations(orgIdOf(root));
            break;
        }
    }
}

void OrganizationTable::cancelHidden()
{
    // The flag has to fall before the reload, or the rows would still count as locked and hide
    // their check marks. Marks already set are left alone, and m_closeData is kept because it
    // names the roots to redraw.
    m_isChange = false;
    m_preOrgId.clear();
    for (const auto& root : std::as_const(m_closeData))
        reloadWithChildren(root);
}

void OrganizationTable::refleshStatusRow(const QString& jid)
{
    // Keeps what stands before the "@", so "u12@host/pc" gives "u12"; a text without "@" is taken
    // whole as far as the comparison goes.
    const QString account = jid.section(QLatin1Char('@'), 0, 0);
    if (account.isEmpty())
        return;
    for (const auto& root : std::as_const(m_data)) {
        forEachItem(root, [&](const std::shared_ptr<RADataObject>& item) {
            // The search goes on after a match, since the same account can appear under several
            // departments and organisations.
            if (item->isUser && item->user && item->user->account == account)
                reloadItem(OutlineItem::of(item));
        });
    }
}
