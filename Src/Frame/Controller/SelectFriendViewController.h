#pragma once

#include "Frame/Controller/SelectCheckListViewController.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppUser;

// What the owner of a friends tab (the recipient picker, the create-group window) answers.
class selectContactTableDelegate
{
public:
    virtual ~selectContactTableDelegate() = default;
    // Whether one more may be picked; a list that asks refuses with the limit alert on false.
    virtual bool isCanSelectUser() { return true; }
    virtual void didSelectTableUser(const std::shared_ptr<AppUser>&) {}
    virtual void cancelSelectTableUser(const std::shared_ptr<AppUser>&) {}
};

// The shared answer of every picking list to a row's pick: the owner's limit first.
namespace PickingContract {
inline constexpr char kLimitText[] = "群人数已达上限，无法邀请更多成员";
// True when `canSelect` allows the pick; otherwise shows the limit alert over `window`.
bool allowPick(bool canSelect, QWidget* window);
// Whether a row with this record is locked by the fore-selected users in a mode.
bool locksForeSelected(int selectType);
bool containsAccount(const QList<std::shared_ptr<AppUser>>& users, const QString& account);

// A row's pick handed on to the list's owner by `tell`: with no owner it is allowed and goes
// nowhere; an owner at its limit refuses it with the alert over `list`.
template <typename Owner, typename Tell>
bool passPick(Owner* owner, QWidget* list, Tell tell, const std::shared_ptr<AppUser>& user)
{
    if (!owner)
        return true;
    if (!allowPick(owner->isCanSelectUser(), list))
        return false;
    std::invoke(tell, owner, user);
    return true;
}

// A row's uncheck handed on to the list's owner, if it has one.
template <typename Owner, typename Tell>
void passCancel(Owner* owner, Tell tell, const std::shared_ptr<AppUser>& user)
{
    if (owner)
        std::invoke(tell, owner, user);
}
} // namespace PickingContract

// The friends tab of the pickers: the friends in letter order as one flat list, each row with a
// check mark. The chosen users show checked, the fore-selected ones checked and locked.
class SelectFriendViewController : public SelectCheckListViewController
{
    Q_OBJECT
public:
    explicit SelectFriendViewController(QWidget* parent = nullptr);

    void clearData() {}

    // Not owned; an owner that goes away first sets none.
    void setDelegate(selectContactTableDelegate* delegate) { m_delegate = delegate; }
    TableView* friendTable() const { return table(); }
    const QList<std::shared_ptr<AppUser>>& allFriend() const { return m_allFriend; }

private:
    void parseData() override;
    const QList<std::shared_ptr<AppUser>>& rows() const override { return m_allFriend; }
    bool containsUser(const QList<std::shared_ptr<AppUser>>& users,
                      const AppUser& user) const override;
    bool locksForeSelected() const override;
    bool hasOwner() const override { return m_delegate; }
    bool ownerCanSelect() override { return m_delegate->isCanSelectUser(); }
    void tellOwnerPicked(const std::shared_ptr<AppUser>& user) override
    {
        m_delegate->didSelectTableUser(user);
    }
    void tellOwnerCancelled(const std::shared_ptr<AppUser>& user) override
    {
        m_delegate->cancelSelectTableUser(user);
    }

    QList<std::shared_ptr<AppUser>> m_allFriend;
    selectContactTableDelegate* m_delegate = nullptr;
};
