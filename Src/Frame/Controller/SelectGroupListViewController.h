#pragma once

#include "Contact/ListTableView.h"
#include "Frame/View/SelectContactCell.h"
#include "Platform/Signal.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

class AppGroup;
class AppUser;
class NotificationObservers;

// What the owner of the pickers' groups tab answers; all optional.
class groupSelectTableDelegate
{
public:
    virtual ~groupSelectTableDelegate() = default;
    virtual void didClickGroup(const std::shared_ptr<AppGroup>&) {}
    virtual void didGroupListSelectTableGroup(const std::shared_ptr<AppUser>&) {}
    virtual void cancelGroupListSelectTableGroup(const std::shared_ptr<AppUser>&) {}
    virtual bool isCanSelectUser() { return true; }
};

// The groups tab of the recipient picker: the sections "群组" (department and custom groups)
// and "讨论组" (discussion groups) of the group list, each group a checkable row. A group is
// ticked when the choice holds its JID; a tick reaches the owner as a user record copied from
// the group.
class SelectGroupListViewController : public QWidget,
                                      public ListTableCellDelegate,
                                      public selectContactCellDelegate
{
    Q_OBJECT
public:
    explicit SelectGroupListViewController(QWidget* parent = nullptr);
    ~SelectGroupListViewController() override;

    // Rebuilds the rows from the directory cache and selects the group clicked last again.
    void initData();
    // "ReloadGroupTable".
    void refreshTable() { initData(); }
    // Redraws the rows only, after the choice changed.
    void reloadData();

    void cellClick(const ListRow& row) override;
    QWidget* treeTableView(ListTableView* list, qint64 row, const ListRows& rows) override;
    bool didSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectUser(const std::shared_ptr<AppUser>& user) override;

    // Not owned; an owner that goes away first sets none.
    void setDelegate(groupSelectTableDelegate* delegate) { m_delegate = delegate; }
    ListTableView* groupTableView() const { return m_groupTableView; }
    // How often the rows were rebuilt from the cache.
    int rebuildCount() const { return m_rebuilds; }

    QList<std::shared_ptr<AppUser>> SelectedUsers;
    QList<std::shared_ptr<AppGroup>> listGroups;
    QList<std::shared_ptr<AppGroup>> listTalkGroups;
    ListRows data;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restoreSelection();

    ListTableView* m_groupTableView = nullptr;
    std::unique_ptr<NotificationObservers> m_observers;
    std::vector<Disposable> m_subscriptions;
    groupSelectTableDelegate* m_delegate = nullptr;
    QString m_selectedJid;
    int m_rebuilds = 0;
};
