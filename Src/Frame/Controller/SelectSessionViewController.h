#pragma once

#include "Frame/Controller/SelectCheckListViewController.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppUser;

// Who is who among the recipients of the pickers: a person by his account, a group (or any peer
// without an account) by its JID. A display name never identifies anybody.
namespace RecipientMatch {
bool isGroupRecord(const AppUser& user);
bool same(const AppUser& a, const AppUser& b);
bool contains(const QList<std::shared_ptr<AppUser>>& users, const AppUser& user);
} // namespace RecipientMatch

// What the owner of the recent-conversation tab (the recipient picker) answers.
class selectSessionTableDelegate
{
public:
    virtual ~selectSessionTableDelegate() = default;
    virtual bool isCanSelectUser() { return true; }
    virtual void didSessionSelectTableUser(const std::shared_ptr<AppUser>&) {}
    virtual void cancelSessionSelectTableUser(const std::shared_ptr<AppUser>&) {}
};

// The recent-conversation tab of the recipient picker: the peers of the conversation list in its
// order, each row with a check mark; the picker keeps the choice and hands it back as
// `SelectedUsers`.
class SelectSessionViewController : public SelectCheckListViewController
{
    Q_OBJECT
public:
    explicit SelectSessionViewController(QWidget* parent = nullptr);

    // Not owned; an owner that goes away first sets none.
    void setDelegate(selectSessionTableDelegate* delegate) { m_delegate = delegate; }
    TableView* sessionTableView() const { return table(); }

private:
    bool containsUser(const QList<std::shared_ptr<AppUser>>& users,
                      const AppUser& user) const override
    {
        return RecipientMatch::contains(users, user);
    }
    bool locksForeSelected() const override { return selectType <= 2; }
    bool hasOwner() const override { return m_delegate; }
    bool ownerCanSelect() override { return m_delegate->isCanSelectUser(); }
    void tellOwnerPicked(const std::shared_ptr<AppUser>& user) override
    {
        m_delegate->didSessionSelectTableUser(user);
    }
    void tellOwnerCancelled(const std::shared_ptr<AppUser>& user) override
    {
        m_delegate->cancelSessionSelectTableUser(user);
    }

    selectSessionTableDelegate* m_delegate = nullptr;
};
