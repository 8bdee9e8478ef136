#include "Frame/Controller/SelectSessionViewController.h"

#include "Base/Model/AppUser.h"
#include "Frame/Controller/SelectFriendViewController.h"

namespace RecipientMatch {

bool isGroupRecord(const AppUser& user)
{
    return user.infoType == AppUser::InfoGroup || user.account.isEmpty();
}

bool same(const AppUser& a, const AppUser& b)
{
    // A group copied into a user record has no account: two groups would all look alike.
    if (isGroupRecord(a) || isGroupRecord(b))
        return isGroupRecord(a) && isGroupRecord(b) && !a.Jid.isEmpty() && a.Jid == b.Jid;
    return a.account == b.account;
}

bool contains(const QList<std::shared_ptr<AppUser>>& users, const AppUser& user)
{
    for (const auto& other : users)
        if (other && same(*other, user))
            return true;
    return false;
}

} // namespace RecipientMatch

SelectSessionViewController::SelectSessionViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("selectSessionID"));
    m_sessionTableView = new TableView(this);
    m_sessionTableView->setObjectName(QStringLiteral("sessionTableView"));
    m_sessionTableView->setRowHeight(kRowHeight);
    m_sessionTableView->setDataSource(this);
    m_sessionTableView->setDelegate(this);
    m_sessionTableView->setFrameShape(QFrame::NoFrame);
}

SelectSessionViewController::~SelectSessionViewController()
{
    m_sessionTableView->setDataSource(nullptr);
    m_sessionTableView->setDelegate(nullptr);
}

void SelectSessionViewController::resizeEvent(QResizeEvent*)
{
    m_sessionTableView->setGeometry(rect());
}

void SelectSessionViewController::initDataWithListUsers(
    const QList<std::shared_ptr<AppUser>>& listUsers,
    const QList<std::shared_ptr<AppUser>>& selectedUsers,
    const QList<std::shared_ptr<AppUser>>& foreSelectedUsers)
{
    ListContacts = listUsers;
    SelectedUsers = selectedUsers;
    ForeSelectedUsers = foreSelectedUsers;
    reloadData();
}

void SelectSessionViewController::reloadData()
{
    m_sessionTableView->reloadData();
}

QWidget* SelectSessionViewController::tableViewViewForRow(TableView* table, int row)
{
    auto* cell = qobject_cast<SelectContactCell*>(
        table->makeViewWithIdentifier(QStringLiteral("SelectContactList"), this));
    if (!cell) {
        cell = new SelectContactCell(QRect(0, 0, width(), 60));
        TableView::setIdentifier(cell, QStringLiteral("SelectContactList"));
    }
    cell->setDelegate(this);
    const std::shared_ptr<AppUser> user = ListContacts.value(row);
    if (!user)
        return cell;
    user->isSelected = RecipientMatch::contains(SelectedUsers, *user);
    user->isSelectAble = true;
    if (RecipientMatch::contains(ForeSelectedUsers, *user)) {
        user->isSelectAble = selectType > 2;
        user->isSelected = true;
    }
    cell->setTag(row);
    cell->showUserData(user, false);
    return cell;
}

bool SelectSessionViewController::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    if (m_delegate && !PickingContract::allowPick(m_delegate->isCanSelectUser(), this))
        return false;
    if (m_delegate)
        m_delegate->didSessionSelectTableUser(user);
    return true;
}

void SelectSessionViewController::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    if (m_delegate)
        m_delegate->cancelSessionSelectTableUser(user);
}
