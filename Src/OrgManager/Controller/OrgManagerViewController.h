#pragma once

#include "Base/Views/AppViewController.h"
#include "OrgManager/View/Cell/OrgTableViewCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <memory>

class AppDepartment;
class AppOrganization;
class OrgMember;

// The user's own organisations, one row each, with the quit of those he may leave.
class OrgManagerViewController : public AppViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public OrgTableViewCellDelegate
{
    Q_OBJECT
public:
    explicit OrgManagerViewController(QWidget* parent = nullptr);
    ~OrgManagerViewController() override;

    // Both lists again from the store, and the table redrawn.
    void reloadOrgData();

    int numberOfRowsInTableView(TableView* tableView) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

    // The quit button of a row: asks first, then quits.
    void OrgTableViewCelldidClickJoinBtn(qint64 row) override;
    void quitOrg(qint64 row);
    void cleanDataWithIndex(qint64 row);
    void getMyAllInfoWithIndex(qint64 row);

    TableView* tableView = nullptr;
    QList<std::shared_ptr<AppOrganization>> allOrgArr;
    QList<std::shared_ptr<AppDepartment>> allDepartMentArr;
    std::shared_ptr<OrgMember> orgMemberInfo;
};

// The window of the user's organisations, made once and shown again after each reload.
class OrgManagerWindowController : public QObject
{
    Q_OBJECT
public:
    OrgManagerWindowController();
    ~OrgManagerWindowController() override;

    QWidget* window() const { return m_window; }
    OrgManagerViewController* contentViewController() const { return m_page; }
    // Reloads the list from the store, then shows and raises the window.
    void showWindow();
    void close();

private:
    QPointer<QWidget> m_window;
    QPointer<OrgManagerViewController> m_page;
};
