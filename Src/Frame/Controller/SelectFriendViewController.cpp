#include "Frame/Controller/SelectFriendViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/ChineseString.h"
#include "Base/Views/WindowHelpers.h"

#include <QtWidgets/QApplication>

namespace PickingContract {

bool allowPick(bool canSelect, QWidget* window)
{
    if (canSelect)
        return true;
    WindowHelpers::showAlertViewAndMessageText(QString::fromUtf8(kLimitText),
                                               window ? window->window() : nullptr);
    return false;
}

bool locksForeSelected(int selectType)
{
    switch (selectType) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

bool containsAccount(const QList<std::shared_ptr<AppUser>>& users, const QString& account)
{
    for (const auto& user : users)
        if (user && user->account == account)
            return true;
    return false;
}

} // namespace PickingContract

SelectFriendViewController::SelectFriendViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("selectFrID"));
    m_friendTable = new TableView(this);
    m_friendTable->setObjectName(QStringLiteral("friendTable"));
    m_friendTable->setRowHeight(kRowHeight);
    m_friendTable->setDataSource(this);
    m_friendTable->setDelegate(this);
    m_friendTable->setFrameShape(QFrame::NoFrame);
}

SelectFriendViewController::~SelectFriendViewController()
{
    m_friendTable->setDataSource(nullptr);
    m_friendTable->setDelegate(nullptr);
}

void SelectFriendViewController::resizeEvent(QResizeEvent*)
{
    m_friendTable->setGeometry(rect());
}

void SelectFriendViewController::initDataWithListUsers(
    const QList<std::shared_ptr<AppUser>>& listUsers,
    const QList<std::shared_ptr<AppUser>>& selectedUsers,
    const QList<std::shared_ptr<AppUser>>& foreSelectedUsers)
{
    ListContacts = listUsers;
    SelectedUsers = selectedUsers;
    ForeSelectedUsers = foreSelectedUsers;
    parseData();
    reloadData();
}

void SelectFriendViewController::parseData()
{
    QStringList titles;
    m_allFriend.clear();
    for (const auto& section : ChineseString::getChineseStringArr(ListContacts, titles))
        for (const ChineseStringPtr& entry : section)
            if (entry && entry->user)
                m_allFriend.append(entry->user);
}

void SelectFriendViewController::reloadData()
{
    m_friendTable->reloadData();
}

QWidget* SelectFriendViewController::tableViewViewForRow(TableView* table, int row)
{
    auto* cell = qobject_cast<SelectContactCell*>(
        table->makeViewWithIdentifier(QStringLiteral("SelectContactList"), this));
    if (!cell) {
        cell = new SelectContactCell(QRect(0, 0, width(), 60));
        TableView::setIdentifier(cell, QStringLiteral("SelectContactList"));
    }
    cell->setDelegate(this);
    const std::shared_ptr<AppUser> user = m_allFriend.value(row);
    if (!user)
        return cell;
    user->isSelected = PickingContract::containsAccount(SelectedUsers, user->account);
    user->isSelectAble = true;
    if (PickingContract::containsAccount(ForeSelectedUsers, user->account)) {
        user->isSelected = true;
        user->isSelectAble = !PickingContract::locksForeSelected(selectType);
    }
    cell->setTag(row);
    cell->showUserData(user, false);
    return cell;
}

bool SelectFriendViewController::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    if (m_delegate && !PickingContract::allowPick(m_delegate->isCanSelectUser(), this))
        return false;
    if (m_delegate)
        m_delegate->didSelectTableUser(user);
    return true;
}

void SelectFriendViewController::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    if (m_delegate)
        m_delegate->cancelSelectTableUser(user);
}
