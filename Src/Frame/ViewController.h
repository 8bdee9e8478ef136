#pragma once

#include "Base/Views/AppView.h"
#include "Frame/GuidePageView.h"
#include "Frame/MainSideBarDelegate.h"
#include "Search/SearchView.h"
#include "Search/showSearchDelegate.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class MainSideBar;
class MainSideButton;
class MainStateButton;
class MainTabViewController;
class NotificationObservers;
class OrganizationManagerWindowController;
class QLabel;
class SearchBarViewController;
class SearchInfoView;

// The main window's content: the side bar with avatar, buttons, badge and organisation buttons,
// the tabs, the search bar at the top left and the gray overlays.
class ViewController : public QWidget,
                       public MainSideBarDelegate,
                       public showSearchDelegate,
                       public ClickSearchCellDelegate
{
    Q_OBJECT
public:
    static constexpr int kSearchBarWidth = 250;
    static constexpr int kSearchBarHeight = 65;

    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    void viewDidLoad();
    void setChoiceFirstItemAndBtn();
    void orgManagerbtnIsShow();
    void showOrgManagerbtn();
    // Recounts the unread total from the store off the main thread; the badge, the dock and
    // the title follow when the count is back.
    void showMsgBadge();
    // Whether a count is still on its way.
    bool isCountingBadge() const { return m_countingBadge; }
    void addSearchView();
    void addShowView();
    // The click rule of the search panels, for a press at `point` in this view's coordinates.
    void clickAt(const QPoint& point);
    void showSearchViewToShow(bool show) override;
    void showSearchViewToRemove(bool show) override;
    void didClickSearchCell(const std::shared_ptr<NBUserBase>& item) override;
    void addHUD();
    void cancelHUD();
    // The new-user guide laid over the window once a new profile is completed.
    void addGuidePage();
    GuidePageView* guidePage() const { return m_guidePage; }
    void addGroupGrayView(const QVariantMap& userInfo);
    void cancelGroupGrapView();
    void choiceMessage();
    void discontinue();
    void toOrgManagerWeb();
    // A new organisation manager (add friend, join and create organisations), kept and shown.
    void addBtnAction();
    void loadViewController(MainSideButton* button) override;

    MainSideBar* mainSideBar() const { return m_mainSideBar; }
    MainTabViewController* mainTabVC() const { return m_mainTabVC; }
    MainStateButton* stateButton() const { return m_stateButton; }
    QLabel* badgeImageView() const { return m_badgeImageView; }
    QLabel* badgeTextField() const { return m_badgeTextField; }
    QString badgeImageName() const { return m_badgeImageName; }
    MainSideButton* orgManagerbtn() const { return m_orgManagerbtn; }
    MainSideButton* addBtn() const { return m_addBtn; }
    OrganizationManagerWindowController* organizationManagerWindowController() const
    {
        return m_organizationManagerWindowController.get();
    }
    AppView* HUD() const { return m_HUD; }
    AppView* groupGrayView() const { return m_groupGrayView; }
    SearchBarViewController* searchBarVC() const { return m_searchBarVC; }
    SearchView* searchShowView() const { return m_searchShowView; }
    SearchInfoView* searchInfoView() const { return m_searchInfoView; }
    // The click area of the search field, in this view's coordinates.
    QRect newRect() const { return m_newRect; }

    // The address "/forwardLogin.do" opens on the organisation-management host (a setting).
    static QString orgManagerAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The side bar beside what the tabs' panes need at least.
    QSize minimumSizeHint() const override;

private:
    void layoutViews();
    void badgeCounted(quint64 ticket, qint64 count);
    void computeNewRect();
    void hideSearchPanels();
    AppView* makeOverlay();

    MainSideBar* m_mainSideBar;
    MainTabViewController* m_mainTabVC;
    MainStateButton* m_stateButton;
    QLabel* m_badgeImageView;
    QLabel* m_badgeTextField;
    QString m_badgeImageName;
    MainSideButton* m_orgManagerbtn;
    MainSideButton* m_addBtn;
    std::unique_ptr<OrganizationManagerWindowController> m_organizationManagerWindowController;
    SearchBarViewController* m_searchBarVC = nullptr;
    SearchView* m_searchShowView = nullptr;
    SearchInfoView* m_searchInfoView = nullptr;
    QRect m_newRect;
    QPointer<AppView> m_HUD;
    QPointer<GuidePageView> m_guidePage;
    QPointer<AppView> m_groupGrayView;
    bool m_countingBadge = false;
    bool m_badgeCountAgain = false;
    NotificationObservers* m_observers;
};
