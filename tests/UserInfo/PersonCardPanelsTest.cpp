// ctest-label: ui net
// ctest-timeout: 120
#include "UserInfo/Controller/PersonCardPanels.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/Node.h"
#include "Contact/Friend/FriendViewController.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Contact/Organization/View/OrgListViewController.h"
#include "Frame/Controller/ContactInfoViewController.h"
#include "Frame/Controller/ContactSplitViewController.h"
#include "Frame/Controller/ContactViewController.h"
#include "Frame/MainSideButton.h"
#include "Platform/NotificationCenter.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/PersonCardFixture.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace PersonCard;
using TestSupport::waitUntil;

namespace {

// The contacts tab with the panels the program registers at start-up.
class PersonCardPanelsTest : public Fixture
{
protected:
    void SetUp() override
    {
        // The panels are installed before any test calls open(), because the tests expect the pane
        // to have its card as soon as the tab is built.
        Fixture::SetUp();
        PersonCardPanels::install();
    }
    void TearDown() override
    {
        // The tab goes first, while the panels are still registered, since a closing pane hands
        // its card back. Only then is the shared pointer cleared and the base fixture taken down.
        tab.reset();
        ContactPanels::setShared(nullptr);
        Fixture::TearDown();
    }

    // The fixed size makes the geometry checks and screenshots repeatable. The assignment builds
    // the new tab before it destroys an old one, so a test that needs the old one gone first
    // resets tab itself.
    void open()
    {
        tab = std::make_unique<ContactSplitViewController>();
        tab->resize(890, 617);
        tab->show();
    }
    FriendViewController* friends() const
    {
        // An unchecked cast: it relies on friendVC being a FriendViewController.
        return static_cast<FriendViewController*>(tab->contactVC()->friendVC);
    }
    void clickFriendRow(int row)
    {
        ListTableView* list = friends()->friendTable;
        // The row's rectangle is moved up by the scroll offset to get viewport coordinates: a row
        // centred at y 300 in a list scrolled by 100 is pressed at y 200. The row must be within
        // the visible part.
        const QPointF at = list->rectOfRow(row).translated(0, -int(list->scrollOffset())).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        // sendEvent delivers the press before it returns, so the caller can check the card
        // straight away.
        QApplication::sendEvent(list->viewport(), &press);
    }
    PersonInfoViewController* paneCard() const
    {
        // Gives null when the pane has no view or one of another type, so callers check the result
        // before they use it.
        return qobject_cast<PersonInfoViewController*>(tab->infoVC()->personInfoView());
    }
    void screenshot(const QString& name) const
    {
        const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        // The result of save is not checked: a picture that cannot be written does not fail the
        // test.
        tab->grab().save(dir + QLatin1Char('/') + name);
    }

    std::unique_ptr<ContactSplitViewController> tab;
};

TEST_F(PersonCardPanelsTest, AFriendSelectedInTheContactsTabShowsHisCardInThePane)
{
    ASSERT_TRUE(signIn());
    open();
    PersonInfoViewController* card = paneCard();
    ASSERT_NE(card, nullptr) << "the pane gets a person card";
    EXPECT_FALSE(card->isVisible()) << "empty until the first click";
    EXPECT_EQ(card->geometry(), tab->infoVC()->rect());

    tab->contactVC()->friendBtn->click();
    // Row numbers mean something only once the list has settled; a click before that could land on
    // another row or on none.
    ASSERT_TRUE(waitUntil([&] { return friends()->isSettled(); }));
    // The phone book (closed), the friends' header, then the one friend.
    clickFriendRow(2);
    ASSERT_TRUE(card->isVisible());
    ASSERT_NE(card->appUser(), nullptr);
    EXPECT_EQ(card->appUser()->profileId, kFriend);
    EXPECT_EQ(card->nickNameLabel()->text(), QStringLiteral("林小雨"));
    EXPECT_EQ(card->personInfoType(), PersonInfoViewController::Friend);
    EXPECT_TRUE(card->sendMsgButton()->isVisible());
    // This class holds no ClockGuard, so pass 2 is awaited here in real time, for up to ten
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return card->shownPass() == 2; }, 10000));
    EXPECT_EQ(card->ageLabel()->text().isEmpty(), false);
    screenshot(QStringLiteral("pane-friend-card.png"));

    // The card is the pane's own: the card window neither opens nor changes.
    EXPECT_FALSE(UserInfoWindowController::shareInsdtance().isVisible());
    EXPECT_NE(UserInfoWindowController::shareInsdtance().personInfo(), card);
    // The window's card is a separate object, and it still has no person after the click in the
    // pane.
    EXPECT_EQ(UserInfoWindowController::shareInsdtance().personInfo()->appUser(), nullptr);

    // A member clicked in the organisation tree.
    storeName(kColleague, QStringLiteral("陈工"));
    NodePtr member = Node::initWithParentId(QStringLiteral("91000001"), kColleague,
                                            QStringLiteral("陈工"), 1, false, Node::Member);
    // The node's user gets ids but no nickname, so the name checked on the card below does not
    // come from this object.
    member->nodeUser = std::make_shared<AppUser>();
    member->nodeUser->profileId = kColleague;
    member->nodeUser->account = kColleague;
    member->nodeUser->Jid = kColleague + QStringLiteral("@q");
    static_cast<OrgListViewController*>(tab->contactVC()->orgVC)->cellClick(member);
    ASSERT_NE(card->appUser(), nullptr);
    EXPECT_EQ(card->appUser()->profileId, kColleague);
    EXPECT_EQ(card->nickNameLabel()->text(), QStringLiteral("陈工"));
    EXPECT_EQ(card->personInfoType(), PersonInfoViewController::Other);

    // A phone-book contact still to be invited.
    auto contact = std::make_shared<AppPhoneUser>();
    contact->name = QStringLiteral("老同学");
    contact->mobilePhone = QStringLiteral("13900009999");
    contact->relation = AppPhoneUser::CanInvite;
    // The contact travels in the notification's user info under "user", wrapped as a shared
    // pointer, so the card ends up holding this very object, as the next check shows.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("didOrgMember"), {},
        {{QStringLiteral("user"), QVariant::fromValue(contact)}});
    EXPECT_EQ(card->phoneUser(), contact);
    // A phone-book contact and a program user exclude each other on the card: setting the one must
    // clear the other, or the colleague's data would stay behind the new name.
    EXPECT_EQ(card->appUser(), nullptr);
    EXPECT_EQ(card->personInfoType(), PersonInfoViewController::ToInvite);
    EXPECT_TRUE(card->inviteButton()->isVisible());

    // No one: an empty card without an action of the previous person.
    NotificationCenter::defaultCenter().post(QStringLiteral("didOrgMember"));
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->phoneUser(), nullptr);
    EXPECT_EQ(card->appUser(), nullptr);
    EXPECT_FALSE(card->inviteButton()->isVisible());
    EXPECT_FALSE(card->sendSMSButton()->isVisible());
}

TEST_F(PersonCardPanelsTest, TheGroupListsPaneShowsTheGroupPageForAGroupAndTheCardForAPerson)
{
    ASSERT_TRUE(signIn());
    open();
    tab->infoVC()->setType(2);
    auto* page = qobject_cast<GroupInfoViewController*>(tab->infoVC()->groupInfoView());
    ASSERT_NE(page, nullptr) << "the panels lend the pane the group page";
    EXPECT_EQ(page->parentWidget(), tab->infoVC());
    EXPECT_EQ(page->geometry(), tab->infoVC()->rect());
    EXPECT_FALSE(page->isVisible()) << "empty until the first click";
    PersonInfoViewController* card = paneCard();
    ASSERT_NE(card, nullptr);

    // A post without a user is enough to bring up the card, so this test can switch between person
    // and group without waiting for any profile.
    NotificationCenter::defaultCenter().post(QStringLiteral("didOrgMember"));
    ASSERT_TRUE(card->isVisible());
    EXPECT_FALSE(page->isVisible());

    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("g1@conference.q");
    group->gName = QStringLiteral("项目组");
    tab->infoVC()->didClickGroup(group);
    EXPECT_FALSE(card->isVisible()) << "a group hides the person";
    EXPECT_TRUE(page->isVisible());
    // Compares pointers: the page must hold the clicked group itself, not an equal one.
    EXPECT_EQ(page->group(), group) << "the page shows the clicked group";
    EXPECT_TRUE(page->sendMsgBtn()->isVisible());
    screenshot(QStringLiteral("pane-group-page.png"));

    // A person again: the card comes back over the group.
    NotificationCenter::defaultCenter().post(QStringLiteral("didOrgMember"));
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(page->isVisible());

    // The shown group deleted: the page goes.
    tab->infoVC()->didClickGroup(group);
    ASSERT_TRUE(page->isVisible());
    // Deleting the group does not bring the previous person back: page and card are both hidden
    // afterwards and the pane is empty.
    NotificationCenter::defaultCenter().post(QStringLiteral("DeleteGroup"));
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(card->isVisible());
}

TEST_F(PersonCardPanelsTest, TheCardOutlivesTheTabAndServesTheNextOne)
{
    open();
    // A QPointer turns null when its object is deleted, so the check after the reset can tell a
    // surviving card from a destroyed one without touching freed memory.
    QPointer<PersonInfoViewController> card = paneCard();
    ASSERT_NE(card, nullptr);
    tab.reset();
    ASSERT_FALSE(card.isNull()) << "the pane hands the card back";
    // Qt deletes a widget's children along with it. The card survives only because it has left the
    // pane's child list before the pane is destroyed.
    EXPECT_EQ(card->parentWidget(), nullptr);
    open();
    EXPECT_EQ(paneCard(), card.data());
}

} // namespace
