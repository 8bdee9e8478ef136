// ctest-label: ui
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBFileNumber.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/ViewEvents.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Frame/DockTile.h"
#include "Frame/MainSideBar.h"
#include "Frame/MainSideButton.h"
#include "Frame/MainTabViewController.h"
#include "Frame/MainWindiwController.h"
#include "Frame/UnreadBadge.h"
#include "Frame/ViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/DockBadge.h"
#include "Search/SearchBarViewController.h"
#include "Search/SearchInfoView.h"
#include "Search/SearchView.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The badge counts what the signed-in account's store holds.
        QDir(Paths::appSupport()).removeRecursively();
        QDir().mkpath(Paths::appSupport() + QStringLiteral("/badge/Tessel_DB"));
        AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("badge"));
        store().selectDB(QStringLiteral("badge"));
        ASSERT_FALSE(store().currentDBPath().isEmpty());
        for (const QString& peer : {QStringLiteral("alice"), QStringLiteral("bob")}) {
            auto user = std::make_shared<AppUser>();
            user->profileId = peer;
            user->account = peer;
            user->Jid = peer + QStringLiteral("@q");
            ASSERT_TRUE(store().insertUserInfo(user));
        }
        AppCenter::sharedInstance().setIsBeKicked(false);
        main().showWindow();
    }
    void TearDown() override
    {
        AppCenter::sharedInstance().setIsBeKicked(false);
        store().closeDB();
        showBadgeOf(0, 0);
        NotificationCenter::defaultCenter().post(QStringLiteral("cancelGrayView"));
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
        TestSupport::pumpFor(10);
    }
    static MainWindiwController& main() { return MainWindiwController::shareInsdtance(); }
    static ViewController* content() { return main().contentViewController(); }
    static DBserver& store() { return DBserver::sharedInstance(); }

    // Stores alice's unread messages and bob's unread file offers as the conversation list and
    // the file manager do, posts "refreshBadge" and waits for the count to come back.
    static void showBadgeOf(quint64 messages, quint64 files)
    {
        auto conversation = std::make_shared<NBSessionItem>();
        conversation->jId = QStringLiteral("alice@q");
        conversation->unReadNum = messages;
        conversation->msgId = 1;
        store().insertChatUser(conversation);
        auto offers = std::make_shared<NBFileNumber>();
        offers->jId = QStringLiteral("bob@q");
        offers->unReadNum = files;
        offers->msgId = 1;
        store().insertFileNumber(offers);
        NotificationCenter::defaultCenter().post(QStringLiteral("refreshBadge"));
        EXPECT_TRUE(TestSupport::waitUntil([] { return !content()->isCountingBadge(); }, 5000));
    }
};

TEST_F(MainWindowTest, SideBarTabsAndSearchBarStandWhereTheyBelong)
{
    MainSideBar* bar = content()->mainSideBar();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 70, content()->height()));
    EXPECT_EQ(bar->backgroundColor(), QColor(34, 40, 50));
    EXPECT_EQ(content()->mainTabVC()->geometry(),
              QRect(70, 0, content()->width() - 70, content()->height()));
    EXPECT_EQ(content()->searchBarVC()->geometry(), QRect(70, 0, 250, 65));
    EXPECT_EQ(content()->searchShowView()->geometry(),
              QRect(70, 65, 250, content()->height() - 65));
    EXPECT_EQ(content()->searchInfoView()->geometry().left(), 320);
    EXPECT_TRUE(content()->searchShowView()->isHidden());
    EXPECT_EQ(content()->mainTabVC()->widget(0)->objectName(), QStringLiteral("MsgSplitVC"));
    EXPECT_EQ(content()->mainTabVC()->widget(1)->objectName(), QStringLiteral("ContactID"));

    main().window()->grab().save(QStringLiteral(TESSEL_BINARY_DIR) +
                                 QStringLiteral("/screenshots/main-window.png"));
}

TEST_F(MainWindowTest, SideBarButtonsSelectTheirTabAndStayExclusive)
{
    MainSideBar* bar = content()->mainSideBar();
    bar->btnClick(bar->groupBtn());
    EXPECT_EQ(content()->mainTabVC()->currentIndex(), 1);
    EXPECT_TRUE(bar->groupBtn()->isChecked());
    EXPECT_FALSE(bar->groupBtn()->isEnabled());
    EXPECT_FALSE(bar->messageBtn()->isChecked());
    EXPECT_TRUE(bar->messageBtn()->isEnabled());
    EXPECT_EQ(bar->previousBtn(), bar->groupBtn());

    // Opening a conversation goes back to the messages tab.
    NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"));
    EXPECT_EQ(content()->mainTabVC()->currentIndex(), 0);
    EXPECT_TRUE(bar->messageBtn()->isChecked());
    EXPECT_FALSE(bar->messageBtn()->isEnabled());
    EXPECT_TRUE(bar->groupBtn()->isEnabled());
    EXPECT_EQ(bar->previousBtn(), bar->messageBtn());
}

TEST_F(MainWindowTest, BadgeFollowsTheUnreadCountOnRefreshBadge)
{
    struct Case
    {
        quint64 messages;
        quint64 files;
        bool shown;
        QString image;
        QString text;
    };
    const Case cases[] = {
        {9, 0, true, QStringLiteral("1位数"), QStringLiteral("9")},
        {7, 3, true, QStringLiteral("2位数"), QStringLiteral("10")},
        {99, 0, true, QStringLiteral("2位数"), QStringLiteral("99")},
        {0, 100, true, QStringLiteral("3位数"), QStringLiteral("99+")},
        {1200, 34, true, QStringLiteral("3位数"), QStringLiteral("99+")},
        {0, 0, false, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages + c.files);
        showBadgeOf(c.messages, c.files);
        EXPECT_EQ(content()->badgeImageView()->isVisible(), c.shown);
        EXPECT_EQ(content()->badgeTextField()->isVisible(), c.shown);
        EXPECT_EQ(content()->badgeImageName(), c.image);
        EXPECT_EQ(DockTile::badge().badgeLabel(), c.text);
        if (c.shown) {
            EXPECT_EQ(content()->badgeTextField()->text(), c.text);
            const QPixmap picture = content()->badgeImageView()->pixmap();
            EXPECT_EQ(content()->badgeImageView()->height(), picture.height() + 2);
            EXPECT_TRUE(main().window()->windowTitle().startsWith(QStringLiteral("(") + c.text +
                                                                  QStringLiteral(") ")));
        } else {
            EXPECT_FALSE(main().window()->windowTitle().startsWith(QStringLiteral("(")));
        }
    }
    showBadgeOf(5, 0);
    main().window()->grab().save(QStringLiteral(TESSEL_BINARY_DIR) +
                                 QStringLiteral("/screenshots/main-window-badge.png"));
}

TEST_F(MainWindowTest, ABurstOfRefreshesEndsAtTheLastCount)
{
    showBadgeOf(1, 0);
    auto conversation = store().loadAChatUser(QStringLiteral("alice@q"));
    ASSERT_TRUE(conversation);
    for (quint64 n = 2; n <= 30; ++n) {
        conversation->unReadNum = n;
        store().updateSessionItem(conversation);
        NotificationCenter::defaultCenter().post(QStringLiteral("refreshBadge"));
    }
    ASSERT_TRUE(TestSupport::waitUntil([] { return !content()->isCountingBadge(); }, 5000));
    EXPECT_EQ(content()->badgeTextField()->text(), QStringLiteral("30"));
    EXPECT_EQ(DockTile::badge().badgeLabel(), QStringLiteral("30"));
}

TEST_F(MainWindowTest, BadgeStaysClearedWhileSignedOutByTheServer)
{
    AppCenter::sharedInstance().setIsBeKicked(true);
    showBadgeOf(7, 0);
    EXPECT_FALSE(content()->badgeImageView()->isVisible());
    EXPECT_TRUE(DockTile::badge().badgeLabel().isEmpty());
}

TEST_F(MainWindowTest, GrayOverlaysCoverTheContentAndTheTitleButtonsFollow)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("addGrayView"));
    ASSERT_TRUE(content()->HUD());
    EXPECT_EQ(content()->HUD()->geometry(), content()->rect());
    EXPECT_FALSE(main().titleButtonsEnabled());
    EXPECT_FALSE(main().window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(main().window()->isVisible());
    NotificationCenter::defaultCenter().post(QStringLiteral("cancelGrayView"));
    EXPECT_FALSE(content()->HUD());
    EXPECT_TRUE(main().titleButtonsEnabled());
    EXPECT_TRUE(main().window()->windowFlags() & Qt::WindowCloseButtonHint);

    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"), {},
        {{QStringLiteral("updateInfo"), QStringLiteral("update")}});
    ASSERT_TRUE(content()->groupGrayView());
    EXPECT_FALSE(content()->groupGrayView()->canDrag()) << "an upgrade veil is not a handle";
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    EXPECT_FALSE(content()->groupGrayView());
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    ASSERT_TRUE(content()->groupGrayView());
    EXPECT_TRUE(content()->groupGrayView()->canDrag());
}

// The window is made once: what it showed of one account (his management button, his profile
// form's cover) does not wait over it for the next, and her unread count shows as soon as it
// appears, before any new message. (The avatar is seen in the end-to-end account switch.)
TEST_F(MainWindowTest, TheNextSignInFindsNothingOfTheLastAccountOnTheWindow)
{
    AppCenter& center = AppCenter::sharedInstance();
    NotificationCenter::defaultCenter().post(QStringLiteral(" Notification_CreateOrgSuccess"));
    NotificationCenter::defaultCenter().post(QStringLiteral("addGrayView"));
    ASSERT_TRUE(content()->orgManagerbtn()->isVisible());
    ASSERT_TRUE(content()->HUD());

    // Signed out as the shell does it; her messages arrive while the badge stays cleared.
    center.setIsBeKicked(true);
    center.setIsBeKickedForContact(true);
    NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"));
    main().window()->hide();
    showBadgeOf(3, 0);
    ASSERT_FALSE(content()->badgeImageView()->isVisible());

    main().showWindow();
    EXPECT_FALSE(content()->HUD()) << "his profile form's cover is still there";
    EXPECT_TRUE(main().titleButtonsEnabled());
    EXPECT_FALSE(content()->orgManagerbtn()->isVisible());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !content()->isCountingBadge(); }, 5000));
    EXPECT_TRUE(content()->badgeImageView()->isVisible());
    EXPECT_EQ(content()->badgeTextField()->text(), QStringLiteral("3"));
    center.setIsBeKickedForContact(false);
}

TEST_F(MainWindowTest, OrganisationButtonOnlyForAnAdministeredOrganisation)
{
    auto object = std::make_shared<AppObject>();
    object->AdminOrgID = QStringLiteral("12;34");
    AppCenter::sharedInstance().setAppObj(object);
    // No organisation in the store: hidden.
    content()->orgManagerbtnIsShow();
    EXPECT_FALSE(content()->orgManagerbtn()->isVisible());
    NotificationCenter::defaultCenter().post(QStringLiteral(" Notification_CreateOrgSuccess"));
    EXPECT_TRUE(content()->orgManagerbtn()->isVisible());
    AppCenter::sharedInstance().setAppObj(nullptr);
}

TEST_F(MainWindowTest, ClicksInTheSearchFieldOpenThePanelsAndClicksElsewhereCloseThem)
{
    SearchBarViewController* bar = content()->searchBarVC();
    SearchView* results = content()->searchShowView();
    SearchInfoView* info = content()->searchInfoView();
    content()->clickAt(QPoint(500, 300));
    EXPECT_FALSE(results->isShow);

    bar->searchBar->setText(QStringLiteral("张"));
    content()->clickAt(QPoint(500, 300));
    EXPECT_FALSE(results->isShow) << "a click elsewhere with nothing shown changes nothing";
    const QPoint inField = content()->newRect().center();
    content()->clickAt(inField);
    EXPECT_TRUE(results->isShow);
    EXPECT_TRUE(results->isVisible());
    EXPECT_TRUE(info->isInfoShow);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(bar->isShowSearchView);

    content()->clickAt(results->geometry().center());
    content()->clickAt(info->geometry().center());
    EXPECT_TRUE(results->isShow) << "clicks inside the panels keep them";
    content()->clickAt(QPoint(30, 300));
    EXPECT_FALSE(results->isShow);
    EXPECT_FALSE(results->isVisible());
    EXPECT_FALSE(info->isVisible());
    EXPECT_FALSE(bar->isShowSearchView);

    // A sign-out empties the field and closes the panels.
    content()->clickAt(inField);
    ASSERT_TRUE(results->isShow);
    content()->discontinue();
    EXPECT_TRUE(bar->searchBar->text().isEmpty());
    EXPECT_FALSE(results->isShow);
}

// A search that found nothing hides the result table: the panel's own white still covers the
// conversation list beneath it.
TEST_F(MainWindowTest, TheEmptyResultPanelCoversTheConversationList)
{
    SearchView* results = content()->searchShowView();
    results->reloadWithArray({}, {}, QStringLiteral("qzqz"));
    content()->showSearchViewToShow(true);
    ASSERT_TRUE(results->isVisible());
    EXPECT_TRUE(results->tableView->isHidden());
    EXPECT_EQ(results->backgroundColor, QColor(Qt::white));
    const QRect area = results->geometry();
    const QImage shown = content()->grab(area).toImage();
    content()->grab().save(QStringLiteral(TESSEL_BINARY_DIR) +
                           QStringLiteral("/screenshots/main-window-empty-search.png"));
    // The list's own empty text stands in the top 100 points of the column.
    int ink = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < shown.width(); ++x)
            ink += shown.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(ink, 0);
    content()->showSearchViewToRemove(false);
}

TEST(UnreadBadge, ZeroOrSignedOutClearsEverything)
{
    EXPECT_FALSE(UnreadBadge::forCount(0, false).shown);
    EXPECT_FALSE(UnreadBadge::forCount(-3, false).shown);
    const UnreadBadge kicked = UnreadBadge::forCount(5, true);
    EXPECT_FALSE(kicked.shown);
    EXPECT_TRUE(kicked.dockLabel.isEmpty());
}

TEST(MainSideBar, AvatarPlaceholderFollowsPortraitAndSex)
{
    EXPECT_EQ(MainSideBar::placeholderFor(QStringLiteral("http://f/a.png"), 0),
              QStringLiteral("默认"));
    EXPECT_EQ(MainSideBar::placeholderFor(QString(), 0), QStringLiteral("女"));
    EXPECT_EQ(MainSideBar::placeholderFor(QString(), -1), QStringLiteral("女"));
    EXPECT_EQ(MainSideBar::placeholderFor(QString(), 1), QStringLiteral("男"));
    EXPECT_TRUE(MainSideBar::placeholderFor(QString(), 2).isEmpty());
}

// A group among the search results shows its contacts-side group page in the detail panel.
TEST_F(MainWindowTest, AGroupResultShowsItsGroupPageInTheDetailPanel)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("4321@conference.q");
    group->gName = QStringLiteral("羽毛球群");
    group->type = AppGroup::Custom;
    content()->didClickSearchCell(group);
    SearchInfoView* info = content()->searchInfoView();
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->currentIndex(), 1);
    auto* page = qobject_cast<GroupInfoViewController*>(info->groupVc());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->shownGroup(), group);
    // The panel goes as the search bar takes it away when the search ends.
    info->isInfoShow = false;
    info->hide();
}

TEST(MainWindiwController, OneWindowForTheProcess)
{
    EXPECT_EQ(&MainWindiwController::shareInsdtance(), &MainWindiwController::shareInsdtance());
    EXPECT_EQ(MainWindiwController::shareInsdtance().window()->objectName(),
              QStringLiteral("MainWindow"));
    EXPECT_EQ(MainWindiwController::titleForUser(QStringLiteral("张伟"), QStringLiteral("139")),
              QStringLiteral("张伟 - Tessel"));
    EXPECT_EQ(MainWindiwController::titleForUser(QString(), QStringLiteral("139")),
              QStringLiteral("139 - Tessel"));
}

} // namespace
