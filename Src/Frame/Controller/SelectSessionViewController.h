#pragma once

#include "Frame/View/SelectContactCell.h"
#include "Platform/Widgets/TableView.h"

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
class SelectSessionViewController : public QWidget,
                                    public selectContactCellDelegate,
                                    private TableViewDataSource,
                                    private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    explicit SelectSessionViewController(QWidget* parent = nullptr);
    ~SelectSessionViewController() override;

    void initDataWithListUsers(const QList<std::shared_ptr<AppUser>>& listUsers,
                               const QList<std::shared_ptr<AppUser>>& selectedUsers,
                               const QList<std::shared_ptr<AppUser>>& foreSelectedUsers);
    void reloadData();

    bool didSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectUser(const std::shared_ptr<AppUser>& user) override;

    // Not owned; an owner that goes away first sets none.
    void setDelegate(selectSessionTableDelegate* delegate) { m_delegate = delegate; }
    TableView* sessionTableView() const { return m_sessionTableView; }

    QList<std::shared_ptr<AppUser>> ListContacts;
    QList<std::shared_ptr<AppUser>> SelectedUsers;
    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    qint32 selectType = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int numberOfRowsInTableView(TableView*) override { return int(ListContacts.size()); }
    QWidget* tableViewViewForRow(TableView* table, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return kRowHeight; }
    bool tableViewShouldSelectRow(TableView*, int) override { return true; }

    TableView* m_sessionTableView = nullptr;
    selectSessionTableDelegate* m_delegate = nullptr;
};
