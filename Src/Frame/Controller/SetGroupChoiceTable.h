/*
 * Lists the members picked in the create-group window and carries out its create button. The table
 * serves as its own data source and delegate, drawing one row of fixed height for each entry of
 * listData. The window that owns it writes the public fields directly and then calls reloadData(),
 * because changing a field redraws nothing. auditType and customGroupName are handed over just
 * before didClickCreateGroup() runs, so they need not be set earlier.
 */
#pragma once

#include "Contact/Organization/View/OrganizationTable.h"
#include "Frame/Controller/SetGroupTitleViewController.h"
#include "Frame/View/ContactsCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <memory>

class AppGroup;
class AppUser;

// The create button's receiver.
class createGroupDelegate
{
public:
    virtual ~createGroupDelegate() = default;
    virtual void didClickCreateGroup(QObject* sender) = 0;
};

// The chosen members of the create-group window, each with its remove button, and the action of
// the window's create button: the invitation into a group, the custom group's creation, or the
// discussion group's name window, after the group-size limits.
class SetGroupChoiceTable : public TableView,
                            public organizationTableDelegate,
                            public ContactsCellDelegate,
                            public createGroupDelegate,
                            private TableViewDataSource,
                            private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;

    explicit SetGroupChoiceTable(QWidget* parent = nullptr);
    ~SetGroupChoiceTable() override;

    void didClickCreateGroup(QObject* sender) override;
    void didClickBtnRemove(const std::shared_ptr<AppUser>& user) override;
    void didClickAddContacts(const std::shared_ptr<AppUser>& user, int row) override;
    void didClickRemoveContacts(const std::shared_ptr<AppUser>& user, int row) override;
    static QString addMemberStr(const QString& jid, const QString& text);
    void createGroupWithAuditType(qint64 audit, const QString& name);

    SetGroupTitleViewController* setTitleWC() const { return m_setTitleWC; }

    // Kept in step with the window's own list of picked people. Members who were there beforehand
    // go in ForeSelectedUsers instead and get no row here.
    QList<std::shared_ptr<AppUser>> listData;
    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    // The window passes on 0 (new discussion group), 6 (new custom group), and 2 or 7
    // (invitation).
    int type = 0;
    std::shared_ptr<AppGroup> group;
    qint64 auditType = 0;
    QString customGroupName;

private:
    QString memberItem(const std::shared_ptr<AppUser>& user) const;
    void inviteMembers();
    void createDiscussionGroup();
    void finishCreate(const std::shared_ptr<AppGroup>& created);
    void closeWindow();

    int numberOfRowsInTableView(TableView*) override { return int(listData.size()); }
    QWidget* tableViewViewForRow(TableView* table, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return kRowHeight; }
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }
    TableRowView* tableViewRowViewForRow(TableView*, int) override;

    // A QPointer turns null when the dialog is destroyed, so callers of setTitleWC() must test the
    // result.
    QPointer<SetGroupTitleViewController> m_setTitleWC;
};
