#include "Frame/Controller/SelectSessionViewController.h"

#include "Base/Model/AppUser.h"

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

SelectSessionViewController::SelectSessionViewController(QWidget* parent)
    : SelectCheckListViewController(QStringLiteral("selectSessionID"),
                                    QStringLiteral("sessionTableView"), true, parent)
{}
