#pragma once

#include "Base/Views/AppViewController.h"

#include <QtCore/QPointer>

class AppView;
class CreateOrgnizationViewController;
class QPushButton;
class QStackedWidget;
class SearchFriendViewController;
class SearchOrgnizationViewController;

// The content of the organisation manager window: a grey header with the three tab buttons
// (tags 0, 1 and 2, the index of their tab) over the tabs' pages.
class OrganizationManagerViewController : public AppViewController
{
    Q_OBJECT
public:
    static constexpr int kHeadHeight = 60;

    explicit OrganizationManagerViewController(QWidget* parent = nullptr);

    // Shows the tab of the button; the button stays disabled while its tab is shown.
    void btnClick(QPushButton* button);
    void addTabviewItems();

    AppView* headView = nullptr;
    AppView* backgroundView = nullptr;
    QPushButton* searchFriendBtn = nullptr;
    QPushButton* searchOrgBtn = nullptr;
    QPushButton* creatOrgBtn = nullptr;
    QPushButton* closeBtn = nullptr;
    QStackedWidget* tabView = nullptr;
    SearchFriendViewController* searchFriendViewController = nullptr;
    SearchOrgnizationViewController* searchOrgnizationViewController = nullptr;
    CreateOrgnizationViewController* createOrgnizationViewController = nullptr;
    QPointer<QPushButton> previousBtn;

private:
    void viewDidLoad();
};
