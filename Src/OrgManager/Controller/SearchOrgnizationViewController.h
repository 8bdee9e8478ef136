#pragma once

#include "Base/Views/AppViewController.h"
#include "OrgManager/View/Cell/OrgTableViewCell.h"
#include "Platform/Signal.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

class AppOrganization;
class AppView;
class CodeJionORGWindowController;
class QLabel;
class QLineEdit;
class QPushButton;
class SearchOrgTipsView;
class orgApplyObject;

// The organisation search of the organisation manager: pages of ten results, each with the
// user's join state, and the application or the join by code from a row's button.
class SearchOrgnizationViewController : public AppViewController,
                                        public TableViewDataSource,
                                        public TableViewDelegate,
                                        public OrgTableViewCellDelegate
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    explicit SearchOrgnizationViewController(QWidget* parent = nullptr);
    ~SearchOrgnizationViewController() override;

    void searchORG();
    void pullUpLoadData();
    void getAlreadyApplyOrg();
    void applyORG(const std::shared_ptr<AppOrganization>& org);
    void OrgTableViewCelldidClickJoinBtn(qint64 row) override;
    void searchOrgBtn();
    void showText(const QString& text);

    int numberOfRowsInTableView(TableView* tableView) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return 60; }
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

    // Whether the results (not the tips) are shown.
    bool showsResults() const;

    QList<std::shared_ptr<AppOrganization>> searchOrgNameArr;
    QStringList reciveJoinORGArr;
    QStringList reciveApplyORGArr;
    QList<std::shared_ptr<orgApplyObject>> resultArr;
    qint32 starIndex = 0;
    QString searchStr;
    std::unique_ptr<CodeJionORGWindowController> codeJionORGWindowController;

    QLineEdit* searchField = nullptr;
    QPushButton* searchBtn = nullptr;
    TableView* tableView = nullptr;
    QLabel* msgLab = nullptr;
    AppView* backgroundView = nullptr;
    SearchOrgTipsView* searchOrgTipsView = nullptr;

private:
    void textDidChange();
    void showTips();
    void markJoinStates();
    void reloadJoined();

    Disposable m_cacheUpdates;
    // A search's answers count only while it is the latest one: each search and each edit of
    // the text starts a new one.
    quint64 m_generation = 0;
    bool m_pageInFlight = false;
    // The last page came (a short page or a "404"): no further page is asked for.
    bool m_lastPage = false;
};
