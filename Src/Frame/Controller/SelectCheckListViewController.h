#pragma once

#include "Frame/View/SelectContactCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppUser;

// A tab of the pickers that lists users as one flat table of check-mark rows: the chosen users
// show checked, the fore-selected ones checked and, where the tab says so, locked. A tab says
// which users it lists, who is who, when a fore-selected row locks and whom it tells of a pick.
class SelectCheckListViewController : public QWidget,
                                      public selectContactCellDelegate,
                                      private TableViewDataSource,
                                      private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    ~SelectCheckListViewController() override;

    void initDataWithListUsers(const QList<std::shared_ptr<AppUser>>& listUsers,
                               const QList<std::shared_ptr<AppUser>>& selectedUsers,
                               const QList<std::shared_ptr<AppUser>>& foreSelectedUsers);
    void reloadData();

    bool didSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectUser(const std::shared_ptr<AppUser>& user) override;

    QList<std::shared_ptr<AppUser>> ListContacts;
    QList<std::shared_ptr<AppUser>> SelectedUsers;
    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    qint32 selectType = 0;

protected:
    SelectCheckListViewController(const QString& objectName, const QString& tableName,
                                  bool selectsRows, QWidget* parent);

    TableView* table() const { return m_table; }
    void resizeEvent(QResizeEvent* event) override;

    // The rows shown, built from `ListContacts` when the data is set.
    virtual void parseData() {}
    virtual const QList<std::shared_ptr<AppUser>>& rows() const { return ListContacts; }
    virtual bool containsUser(const QList<std::shared_ptr<AppUser>>& users,
                              const AppUser& user) const = 0;
    virtual bool locksForeSelected() const = 0;
    // The owner's answer; a tab with no owner allows every pick and tells nobody.
    virtual bool hasOwner() const = 0;
    virtual bool ownerCanSelect() = 0;
    virtual void tellOwnerPicked(const std::shared_ptr<AppUser>& user) = 0;
    virtual void tellOwnerCancelled(const std::shared_ptr<AppUser>& user) = 0;

private:
    int numberOfRowsInTableView(TableView*) override { return int(rows().size()); }
    QWidget* tableViewViewForRow(TableView* table, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return kRowHeight; }
    bool tableViewShouldSelectRow(TableView*, int) override { return m_selectsRows; }

    TableView* m_table = nullptr;
    bool m_selectsRows = false;
};
