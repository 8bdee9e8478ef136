#pragma once

#include "Contact/Organization/View/TreeTableView.h"
#include "Frame/NotificationObservers.h"
#include "Frame/View/SelectOrgMemberCell.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppUser;

// What the owner of an organisation tab (the recipient picker, the create-group window) answers.
class selectOrgMemberTableDelegate
{
public:
    virtual ~selectOrgMemberTableDelegate() = default;
    virtual bool isCanSelectUser() { return true; }
    virtual void didSelectOrgTableUser(const std::shared_ptr<AppUser>&) {}
    virtual void cancelSelectOrgTableUser(const std::shared_ptr<AppUser>&) {}
    virtual void didSelectOrgTableDept(const QList<std::shared_ptr<AppUser>>&) {}
    virtual void cancelSelectOrgTableDept(const QList<std::shared_ptr<AppUser>>&) {}
};

// The organisation tab of the pickers: the organisation tree with a check mark on every member
// row. The chosen users show checked, the fore-selected ones checked and locked.
class SelectOrgMemberViewController : public QWidget,
                                      public TreeTableCellDelegate,
                                      public selectOrgMemberCellDelegate
{
    Q_OBJECT
public:
    explicit SelectOrgMemberViewController(QWidget* parent = nullptr);
    ~SelectOrgMemberViewController() override;

    // Rebuilds the tree from the directory cache, with or without the user's own member rows.
    void reloadDataHasMe(bool hasMe);
    void reloadData();
    void setSelectType(qint32 type) { selectType = type; }
    void setForeSelectedUsers(const QList<std::shared_ptr<AppUser>>& users)
    {
        ForeSelectedUsers = users;
    }
    // Checks or unchecks the visible rows of a member (by account).
    void setUSerChecked(bool checked, const QString& account);

    QWidget* treeTableView(TreeTableView* tree, qint64 row,
                           const QList<std::shared_ptr<Node>>& rows) override;
    void cellClick(const std::shared_ptr<Node>& node) override;

    // Not owned; an owner that goes away first sets none.
    void setDelegate(selectOrgMemberTableDelegate* delegate) { m_delegate = delegate; }
    TreeTableView* treeView() const { return m_treeView; }

    QList<std::shared_ptr<AppUser>> SelectedUsers;
    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    qint32 selectType = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TreeTableView* m_treeView = nullptr;
    selectOrgMemberTableDelegate* m_delegate = nullptr;
    // The cache's tree the rows were last built from: the same tree is not copied again.
    std::shared_ptr<const QList<std::shared_ptr<Node>>> m_builtFrom;
    bool m_builtHasMe = false;
    // The tree view rebuilds itself on "ReloadOrgTable"; what it was built from follows.
    std::unique_ptr<NotificationObservers> m_observers;
};
