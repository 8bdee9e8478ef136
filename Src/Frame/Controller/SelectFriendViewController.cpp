/*
 * Holds the pick rules shared by the picking lists and the friends tab built on them. The tab
 * flattens its contacts into one ordered list, compares users by account and takes locking from
 * its `selectType`.
 */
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
    // The alert goes over the top-level window that holds the list, or has no parent when none is
    // given.
    WindowHelpers::showAlertViewAndMessageText(QString::fromUtf8(kLimitText),
                                               window ? window->window() : nullptr);
    return false;
}

bool locksForeSelected(int selectType)
{
    // Modes outside these cases leave fore-selected rows free: 2 locks them, 3 does not.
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

SelectFriendViewController::SelectFriendViewController(QWidget* parent)
    : SelectCheckListViewController(QStringLiteral("selectFrID"), QStringLiteral("friendTable"),
                                    false, parent)
{}

void SelectFriendViewController::parseData()
{
    QStringList titles;
    // Emptied first so that setting the data again does not double the rows. The section titles
    // are dropped, so a table row number indexes `m_allFriend` directly.
    m_allFriend.clear();
    for (const auto& section : ChineseString::getChineseStringArr(ListContacts, titles))
        for (const ChineseStringPtr& entry : section)
            if (entry && entry->user)
                m_allFriend.append(entry->user);
}

bool SelectFriendViewController::containsUser(const QList<std::shared_ptr<AppUser>>& users,
                                              const AppUser& user) const
{
    return PickingContract::containsAccount(users, user.account);
}

bool SelectFriendViewController::locksForeSelected() const
{
    return PickingContract::locksForeSelected(selectType);
}
