#pragma once

#include "Frame/View/SelectContactCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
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
} // namespace PickingContract

// The friends tab of the pickers: the friends in letter order as one flat list, each row with a
// check mark. The chosen users show checked, the fore-selected ones checked and locked.
class SelectFriendViewController : public QWidget,
                                   public selectContactCellDelegate,
                                   private TableViewDataSource,
                                   private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    explicit SelectFriendViewController(QWidget* parent = nullptr);
    ~SelectFriendViewController() override;

    void initDataWithListUsers(const QList<std::shared_ptr<AppUser>>& listUsers,
                               const QList<std::shared_ptr<AppUser>>& selectedUsers,
                               const QList<std::shared_ptr<AppUser>>& foreSelectedUsers);
    void reloadData();
    void clearData() {}

    bool didSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectUser(const std::shared_ptr<AppUser>& user) override;

    // Not owned; an owner that goes away first sets none.
    void setDelegate(selectContactTableDelegate* delegate) { m_delegate = delegate; }
    TableView* friendTable() const { return m_friendTable; }
    const QList<std::shared_ptr<AppUser>>& allFriend() const { return m_allFriend; }

    QList<std::shared_ptr<AppUser>> ListContacts;
    QList<std::shared_ptr<AppUser>> SelectedUsers;
    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    qint32 selectType = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void parseData();
    int numberOfRowsInTableView(TableView*) override { return int(m_allFriend.size()); }
    QWidget* tableViewViewForRow(TableView* table, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return kRowHeight; }
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

    TableView* m_friendTable = nullptr;
    QList<std::shared_ptr<AppUser>> m_allFriend;
    selectContactTableDelegate* m_delegate = nullptr;
};
