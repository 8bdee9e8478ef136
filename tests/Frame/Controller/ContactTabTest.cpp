// ctest-label: ui
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Contact/ContactPanels.h"
#include "Frame/Controller/ContactInfoViewController.h"
#include "Frame/Controller/ContactSplitViewController.h"
#include "Frame/Controller/ContactViewController.h"
#include "Frame/MainSideButton.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QStackedWidget>
#include <gtest/gtest.h>

namespace {

// The person card and group page as the profile and group windows would lend them.
class StubPanels : public ContactPanels
{
public:
    // The card is a plain member whose address personCard() lends out. The tab takes it in as a
    // child widget, so the tab has to let go of it before the stub is destroyed, or Qt would try
    // to delete a member object.
    QWidget card;
    QList<QVariant> shownUsers;
    QList<std::shared_ptr<AppGroup>> shownGroups;

    QWidget* personCard() override { return &card; }
    void refreshUserInfo(const QVariant& user) override { shownUsers.append(user); }
    // Unlike the card, the page is made for its parent and belongs to it, so nobody here has to
    // delete it.
    QWidget* makeGroupPage(QWidget* parent) override { return new QWidget(parent); }
    void refreshGroup(QWidget*, const std::shared_ptr<AppGroup>& group) override
    {
        shownGroups.append(group);
    }
};

class ContactTabTest : public ::testing::Test
{
protected:
    // The panels are registered here but the tab is built later, in open(), so that a test can
    // still swap the registration before the tab looks for it.
    void SetUp() override { ContactPanels::setShared(&panels); }
    void TearDown() override
    {
        // The tab goes while the panels are still registered and the card is still alive.
        tab.reset();
        ContactPanels::setShared(nullptr);
        // The flag sits on a shared instance that outlives the test, so it is cleared for the next
        // one even if a test stopped halfway.
        AppCenter::sharedInstance().setIsBeKickedForContact(false);
    }
    void open()
    {
        tab = std::make_unique<ContactSplitViewController>();
        tab->resize(890, 617);
        tab->show();
    }

    StubPanels panels;
    // Declared after `panels` and therefore destroyed before it, which keeps the lent card valid
    // for as long as the tab exists.
    std::unique_ptr<ContactSplitViewController> tab;
};

TEST_F(ContactTabTest, InformationPaneFollowsClicksAndDeletions)
{
    open();
    ContactInfoViewController* info = tab->infoVC();
    // With the column at x 0 and 250 wide, its last pixel is x 249; the pane starts at 251, which
    // leaves one pixel between them.
    EXPECT_EQ(info->geometry().left(), 251);
    EXPECT_EQ(tab->contactVC()->width(), 250);
    ASSERT_NE(info->personInfoView(), nullptr);
    ASSERT_NE(info->groupInfoView(), nullptr);
    EXPECT_FALSE(info->personInfoView()->isVisible()) << "empty until the first click";
    EXPECT_FALSE(info->groupInfoView()->isVisible());

    auto group = std::make_shared<AppGroup>();
    info->didClickGroup(group);
    EXPECT_TRUE(info->groupInfoView()->isVisible());
    EXPECT_FALSE(info->personInfoView()->isVisible());
    ASSERT_EQ(panels.shownGroups.size(), 1);

    // A notification without "user" still shows the card, with no one.
    NotificationCenter::defaultCenter().post(QStringLiteral("didOrgMember"));
    EXPECT_TRUE(info->personInfoView()->isVisible());
    EXPECT_FALSE(info->groupInfoView()->isVisible());
    ASSERT_EQ(panels.shownUsers.size(), 1);
    // The missing "user" reaches the card as an invalid QVariant, not as a null pointer of some
    // user type.
    EXPECT_FALSE(panels.shownUsers[0].isValid());

    auto contact = std::make_shared<AppPhoneUser>();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("didOrgMember"), {},
        {{QStringLiteral("user"), QVariant::fromValue(contact)}});
    ASSERT_EQ(panels.shownUsers.size(), 2);
    // Comparing shared pointers checks that the very object posted arrived, not a copy with equal
    // fields.
    EXPECT_EQ(panels.shownUsers[1].value<AppPhoneUserPtr>(), contact);

    NotificationCenter::defaultCenter().post(QStringLiteral("DeleteGroup"));
    EXPECT_TRUE(info->personInfoView()->isVisible()) << "a group deletion leaves the card";
    NotificationCenter::defaultCenter().post(QStringLiteral("DeleteFriend"));
    EXPECT_FALSE(info->personInfoView()->isVisible());

    // The card is the card window's own: it outlives the tab.
    tab.reset();
    EXPECT_EQ(panels.card.parentWidget(), nullptr);
}

TEST_F(ContactTabTest, PageButtonsShowOnePageAtATime)
{
    open();
    ContactViewController* column = tab->contactVC();
    EXPECT_EQ(column->tabItemIdentifiers(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_FALSE(column->groupBtn->isHidden());
    EXPECT_EQ(column->tabView->currentWidget(), column->orgVC);
    EXPECT_TRUE(column->orgBtn->isChecked());
    EXPECT_FALSE(column->orgBtn->isEnabled());

    column->friendBtn->click();
    EXPECT_EQ(column->tabView->currentWidget(), column->friendVC);
    EXPECT_TRUE(column->friendBtn->isChecked());
    EXPECT_FALSE(column->friendBtn->isEnabled());
    EXPECT_FALSE(column->orgBtn->isChecked());
    EXPECT_TRUE(column->orgBtn->isEnabled());
    // friendBtn is disabled while its page shows, and QAbstractButton::click() does nothing on a
    // disabled button. The slot is called directly to show that a repeat leaves both the page and
    // previousBtn as they were.
    column->btnClick(column->friendBtn);
    EXPECT_EQ(column->tabView->currentWidget(), column->friendVC);
    EXPECT_EQ(column->previousBtn, column->friendBtn);
    column->groupBtn->click();
    EXPECT_EQ(column->tabView->currentWidget(), column->groupVC);
    EXPECT_FALSE(column->friendBtn->isChecked());
    column->friendBtn->click();
    EXPECT_EQ(column->tabView->currentWidget(), column->friendVC);

    // An ordinary return keeps the page; after a forced sign-out the organisations come back.
    tab->hide();
    tab->show();
    EXPECT_EQ(column->tabView->currentWidget(), column->friendVC);
    // The flag is raised while the tab is on show and takes effect at the next show; that show
    // also lowers it, so the reset happens once.
    AppCenter::sharedInstance().setIsBeKickedForContact(true);
    tab->hide();
    tab->show();
    EXPECT_EQ(column->tabView->currentWidget(), column->orgVC);
    EXPECT_TRUE(column->orgBtn->isChecked());
    EXPECT_FALSE(AppCenter::sharedInstance().isBeKickedForContact());
}

TEST_F(ContactTabTest, WithoutRegisteredPanelsThePaneStaysEmpty)
{
    // This undoes the registration made in SetUp and has to come before open(), because the tab
    // asks for its panels as it is built.
    ContactPanels::setShared(nullptr);
    open();
    EXPECT_EQ(tab->infoVC()->personInfoView(), nullptr);
    // Neither the notification nor the group click has a view to fill now; both have to pass
    // without making one.
    NotificationCenter::defaultCenter().post(QStringLiteral("didOrgMember"));
    tab->infoVC()->didClickGroup(std::make_shared<AppGroup>());
    EXPECT_EQ(tab->infoVC()->personInfoView(), nullptr);
}

} // namespace
