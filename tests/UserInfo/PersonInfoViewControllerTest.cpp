// ctest-label: ui net
// ctest-timeout: 120
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Views/ViewEvents.h"
#include "Contact/Organization/View/Cell/CompanyCell.h"
#include "Contact/Organization/View/Cell/SchoolCell.h"
#include "Frame/ViewController.h"
#include "Message/groupChat/GroupChatViewController.h"
#include "Platform/NotificationCenter.h"
#include "Search/SearchInfoView.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/PersonCardFixture.h"
#include "UserInfo/View/PersonInfoCell.h"
#include "support/UrlOpenRecorder.h"

#include <QtCore/QDir>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace PersonCard;
using TestSupport::waitUntil;

namespace {

// Most tests here follow one path: a person is loaded, pass 1 shows what is stored, the server's
// answer schedules pass 2, and the guarded clock is moved on until pass 2 shows the fresh profile.
// The helpers openAndAnswer and finishSecondPass cut this path at the moment the answer is in but
// not yet shown.
class PersonInfoViewControllerTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        UserInfoWindowController::install();
    }
    void TearDown() override
    {
        // The window is a shared instance that outlives the test, so it is closed here to keep it
        // from being visible at the start of the next one.
        window().close();
        ProfileWindows::setShared(nullptr);
        Fixture::TearDown();
    }

    static UserInfoWindowController& window() { return UserInfoWindowController::shareInsdtance(); }
    // Refers to the card inside the shared window, so two calls reach the same card. A test that
    // needs a separate one creates its own PersonInfoViewController.
    static PersonInfoViewController& card() { return *window().personInfo(); }

    // Which of the four actions show, as "send,sms,add,invite" of 0 and 1.
    static QString buttons()
    {
        // Uses isVisible, so the answer is all zeros while the window is closed; call it only with
        // the card open.
        QStringList shown;
        for (QPushButton* b : {card().sendMsgButton(), card().sendSMSButton(),
                               card().addFriendButton(), card().inviteButton()})
            shown << (b->isVisible() ? QStringLiteral("1") : QStringLiteral("0"));
        return shown.join(QLatin1Char(','));
    }
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a card 400
    // wide, a button at x 300 with width 80 has right() 379, and 400 - 379 - 1 gives an inset of
    // 20.
    static int rightInset(QPushButton* b) { return card().width() - b->geometry().right() - 1; }

    // Opens the card the way the program does, with a server that takes `serverMs` to answer
    // (the clock moves on while the request is out), and waits until pass 2 is due.
    void openAndAnswer(const QString& account, qint64 serverMs)
    {
        // The order matters: load, check pass 1, move the clock, and only then run events. The
        // answer is thus handled with the clock already at its later time, as if the server had
        // been that slow. A failed ASSERT leaves only this helper, not the calling test.
        ProfileWindows::shared()->loadPersonInfoUser(account);
        ASSERT_TRUE(window().isVisible());
        ASSERT_EQ(card().shownPass(), 1);
        m_clock.advanceMs(serverMs);
        ASSERT_TRUE(waitUntil([] { return card().isSecondPassScheduled(); }, 10000))
            << account.toStdString();
    }
    // Call it after openAndAnswer, when pass 2 is scheduled. waitMs has to cover the whole
    // remaining wait, since nothing else here moves the guarded clock.
    void finishSecondPass(qint64 waitMs)
    {
        // Not before the wait is over, however long the real time that passes.
        TestSupport::pumpFor(150);
        EXPECT_EQ(card().shownPass(), 1);
        m_clock.advanceMs(waitMs);
        ASSERT_TRUE(waitUntil([] { return card().shownPass() == 2; }, 2000));
    }
    static void screenshot(const QString& name)
    {
        const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        // Takes the whole window, so it is called while the card is open.
        window().grab().save(dir + QLatin1Char('/') + name);
    }

    // As a member it is in force from before SetUp until after TearDown, so the whole test runs on
    // the guarded clock.
    ClockGuard m_clock;
};

} // namespace

TEST_F(PersonInfoViewControllerTest, EachKindOfPersonShowsTheActionsThatFitInBothPasses)
{
    ASSERT_TRUE(signIn());
    storeName(kColleague, QStringLiteral("陈工"));
    // One expected card per kind of person. The button strings use the order of buttons(), and an
    // addInset of -1 means that the add button's place is not checked.
    struct Row
    {
        QString account;
        int kind;
        QString pass1;
        QString pass2;
        int cards;
        int addInset;
        const char* shot;
    };
    const Row rows[] = {
        // A friend: only "send a message".
        {kFriend, PersonInfoViewController::Friend, "1,0,0,0", "1,0,0,0", 0, -1, "friend"},
        // A colleague not yet a friend: his company and school cards arrive with pass 2.
        {kColleague, PersonInfoViewController::Other, "0,0,0,0", "1,0,1,0", 2, 105, "colleague"},
        // A stranger: "add as friend" at the send button's place, after pass 2 only.
        {kStranger, PersonInfoViewController::Other, "0,0,0,0", "0,0,1,0", 0, 20, "stranger"},
        // Oneself: no action.
        {kMe, PersonInfoViewController::Other, "0,0,0,0", "0,0,0,0", 2, -1, "self"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shot);
        // A slow server: 3000 ms pass before the answer is handled, and the clock then moves
        // another 3000 ms for pass 2. The other tests use 0 and 500 for a quick one.
        openAndAnswer(row.account, 3000);
        EXPECT_EQ(buttons(), row.pass1);
        finishSecondPass(3000);
        EXPECT_EQ(card().personInfoType(), row.kind);
        EXPECT_EQ(buttons(), row.pass2);
        EXPECT_EQ(card().memberCards().size(), row.cards);
        // The detail row is always there and each membership adds one: 1 + 2 = 3 rows for the
        // colleague, 1 + 0 = 1 for the stranger.
        EXPECT_EQ(card().numberOfRows(), 1 + row.cards);
        if (row.addInset >= 0) {
            // The add button's place depends on the send button: beside it the inset is 105, as
            // for the colleague, and without it the add button moves to 20, as for the stranger.
            EXPECT_EQ(rightInset(card().addFriendButton()), row.addInset);
        }
        if (card().sendMsgButton()->isVisible()) {
            EXPECT_EQ(rightInset(card().sendMsgButton()), 20);
        }
        screenshot(QStringLiteral("person-card-%1.png").arg(QString::fromLatin1(row.shot)));
    }
}

TEST_F(PersonInfoViewControllerTest, TheFreshProfileFillsTheHeaderAndTheDetailRow)
{
    ASSERT_TRUE(signIn());
    // The fresh profile has arrived when this returns, yet the checks that follow still expect the
    // stored values: an answer must not reach the labels before pass 2.
    openAndAnswer(kFriend, 0);
    // Only the stored name is known at first.
    EXPECT_EQ(card().nickNameLabel()->text(), QStringLiteral("林小雨"));
    // With no birth date known the card shows an age of 0 rather than an empty label.
    EXPECT_EQ(card().ageLabel()->text(), QStringLiteral("0岁"));
    EXPECT_EQ(card().detailCell()->schoolText->text(), QStringLiteral("未填写"));
    // A quick answer still leaves half a second before pass 2.
    finishSecondPass(500);
    const QDate today = QDate::currentDate();
    // One year is taken off while this year's birthday is still to come. In the year 2020 that
    // gives 2020 - 1990 - 1 = 29 up to the day before, and 30 from the birthday itself, because
    // the comparison is strict.
    const int age = today.year() - 1990 - (QDate(today.year(), 5, 7) > today ? 1 : 0);
    EXPECT_EQ(card().ageLabel()->text(), QString::number(age) + QStringLiteral("岁"));
    EXPECT_EQ(card().detailCell()->schoolText->text(), QStringLiteral("湖南大学"));
    EXPECT_EQ(card().detailCell()->detailAddressText->text(), QStringLiteral("高新南一道"));
    EXPECT_EQ(card().detailCell()->locationText->text(), QStringLiteral("广东 深圳 南山"));
    EXPECT_EQ(card().detailCell()->hometownText->text(), QStringLiteral("湖南 长沙 岳麓"));
}

TEST_F(PersonInfoViewControllerTest, AFailedRequestKeepsTheStoredPassAndAnUnknownPersonGetsNoAction)
{
    ASSERT_TRUE(signIn());
    storeName(kColleague, QStringLiteral("陈工"));
    // Set before the card is opened, so that its request already runs into the error.
    ASSERT_EQ(m_server.command(QStringLiteral("iq-error group.q jabber:iq:group 0000500 500 busy")),
              QStringLiteral("OK"));
    ProfileWindows::shared()->loadPersonInfoUser(kColleague);
    // The server answers in order: once a later request failed, the card's has failed too.
    EXPECT_EQ(fetch(kColleague), PersonInfoViewModel::Outcome::Failed);
    // The first pump lets the failure be handled, the clock then jumps well past any wait, and the
    // second pump gives a wrongly scheduled pass 2 the chance to run. Without the second one the
    // check could pass too early.
    TestSupport::pumpFor(300);
    m_clock.advanceMs(5000);
    TestSupport::pumpFor(200);
    EXPECT_EQ(card().shownPass(), 1);
    EXPECT_FALSE(card().isSecondPassScheduled());
    // A failed request says nothing about the person, so his stored type must stay as it was.
    EXPECT_EQ(store().loadUserInfo(kColleague)->userType, 0);
    EXPECT_EQ(card().nickNameLabel()->text(), QStringLiteral("陈工"));

    // Takes the error back, so that the next request gets a real answer.
    m_server.command(QStringLiteral("iq-clear"));
    // Unlike a failure, the answer that there is no such person does lead to pass 2, and that pass
    // offers no action.
    openAndAnswer(QStringLiteral("399999"), 0);
    finishSecondPass(500);
    EXPECT_EQ(buttons(), QStringLiteral("0,0,0,0"));
}

TEST_F(PersonInfoViewControllerTest, ALateAnswerForThePreviousPersonIsDropped)
{
    ASSERT_TRUE(signIn());
    // The unknown person's "no such person" must not mark the friend shown after him.
    ProfileWindows::shared()->loadPersonInfoUser(QStringLiteral("399999"));
    // The test runs no events between the two loads, so the first request is still open when the
    // card changes to the friend. Waiting in between would let the first answer arrive in time and
    // test nothing.
    ProfileWindows::shared()->loadPersonInfoUser(kFriend);
    // Both requests are out now, but a second pass may come only from the friend's answer.
    ASSERT_TRUE(waitUntil([] { return card().isSecondPassScheduled(); }, 10000));
    m_clock.advanceMs(500);
    ASSERT_TRUE(waitUntil([] { return card().shownPass() == 2; }));
    EXPECT_EQ(card().appUser()->account, kFriend);
    // Checked in the store as well as on the card, since a mark saved on the wrong record would
    // come back the next time he is opened.
    EXPECT_NE(store().loadUserInfo(kFriend)->userType, 3);
    EXPECT_EQ(buttons(), QStringLiteral("1,0,0,0"));
}

TEST_F(PersonInfoViewControllerTest, SendingAMessageOpensTheConversationAndAddingAFriendAsksOnce)
{
    ASSERT_TRUE(signIn());
    QList<QVariantMap> opened;
    // The callback writes to a local list, so the observer is removed again before the list goes
    // out of scope.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"), [&](const Notification& n) { opened << n.userInfo; });
    openAndAnswer(kFriend, 0);
    // No second pass is needed first: a friend has the send button from pass 1 on.
    card().sendMsgButton()->click();
    EXPECT_FALSE(window().isVisible());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().value(QStringLiteral("MsgType")).toString(),
              QStringLiteral("chatMsg"));
    const qint64 row = opened.first().value(QStringLiteral("row")).toLongLong();
    // The row sent with the notification must be the place of this friend's conversation in the
    // session list, because the receiver has only that number to find it by.
    EXPECT_EQ(NBSessionMgr::defaultMgr().getSessionIndex(kFriend + QStringLiteral("@q")), row);
    NotificationCenter::defaultCenter().removeObserver(token);

    openAndAnswer(kStranger, 0);
    // A stranger's add button appears only with pass 2, so the pass has to be finished before the
    // click.
    finishSecondPass(500);
    QPushButton* add = card().addFriendButton();
    ASSERT_TRUE(add->isVisible());
    add->click();
    EXPECT_EQ(add->text(), QStringLiteral("待确认"));
    EXPECT_FALSE(add->isEnabled());
    // Waits until the request has reached the server. Only then does the count that follows mean
    // something; taken at once it could be 0.
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("jid=") + kStranger + QStringLiteral("@q"))
                     .isEmpty());
    EXPECT_EQ(m_server.reportLines(QStringLiteral("contact-add")).size(), 1);

    // Shown again, the request already sent stays pending rather than being offered twice.
    openAndAnswer(kStranger, 0);
    finishSecondPass(500);
    // Both passes have run again by now, so neither the stored record nor the fresh profile may
    // reset the button.
    EXPECT_EQ(add->text(), QStringLiteral("待确认"));
    EXPECT_FALSE(add->isEnabled());
}

TEST_F(PersonInfoViewControllerTest, TheSearchPanelShowsASearchedPersonInTheCard)
{
    ASSERT_TRUE(signIn());
    ViewController content;
    SearchInfoView* panel = content.searchInfoView();
    // A result from the server's search: not stored yet.
    auto found = std::make_shared<AppUser>();
    found->profileId = kStranger;
    found->account = kStranger;
    found->Jid = kStranger + QStringLiteral("@q");
    found->nickName = QStringLiteral("路人");
    // The person is set before the tab is selected, because selecting the tab is what fills the
    // card.
    panel->baseUser = found;
    panel->selectTabViewItemAtIndex(0);
    auto* shown = qobject_cast<PersonInfoViewController*>(panel->perVc());
    ASSERT_TRUE(shown);
    // The name comes from the search result itself and shows at once, before the server's profile
    // is there.
    EXPECT_EQ(shown->nickNameLabel()->text(), QStringLiteral("路人"));
    ASSERT_TRUE(waitUntil([&] { return shown->isSecondPassScheduled(); }, 10000));
    m_clock.advanceMs(500);
    ASSERT_TRUE(waitUntil([&] { return shown->shownPass() == 2; }));
    // The search result was not stored, so a record found here was saved while the card was
    // loading.
    EXPECT_TRUE(store().loadUserInfo(kStranger));
    // The panel is never shown in this test, so isVisible would be false for any button.
    // isVisibleTo asks only whether the button is hidden within the card.
    EXPECT_TRUE(shown->addFriendButton()->isVisibleTo(shown));
}

TEST_F(PersonInfoViewControllerTest, AColleaguesMembershipsAreTheOrganisationCardsWithPhoneLinks)
{
    ASSERT_TRUE(signIn());
    openAndAnswer(kColleague, 0);
    finishSecondPass(500);
    const QList<MembershipCardBase*> cards = card().memberCards();
    // Checked before at(0) and at(1), which need both entries to exist.
    ASSERT_EQ(cards.size(), 2);
    auto* company = qobject_cast<CompanyCell*>(cards.at(0));
    auto* school = qobject_cast<SchoolCell*>(cards.at(1));
    ASSERT_TRUE(company && school) << "the company first, then the school";
    EXPECT_EQ(company->orgNameLabel()->text(), QStringLiteral("云帆科技有限公司"));
    EXPECT_EQ(company->detailPhoneLabel->text(), QStringLiteral("0755-8888 6666"));
    // The label keeps the number as written, while the link has its space percent-encoded:
    // "0755-8888 6666" becomes "tel:0755-8888%206666".
    EXPECT_EQ(company->officePhoneLink(), QStringLiteral("tel:0755-8888%206666"));
    EXPECT_EQ(company->detailEmailLabel->text(), QStringLiteral("chen@example.com"));
    EXPECT_EQ(school->orgNameLabel()->text(), QStringLiteral("星海实验小学"));
    ASSERT_TRUE(school->detailPhoneLabel);
    EXPECT_TRUE(school->detailPhoneLabel->isReadOnly()) << "only the own profile edits it";
    EXPECT_EQ(school->officePhoneLink(), QStringLiteral("tel:0755-2222%203333"));
    // Each card's row holds every line the card draws.
    for (MembershipCardBase* c : cards) {
        EXPECT_TRUE(c->isVisibleTo(&card())) << c->objectName().toStdString();
        // The lower edge of each field is mapped into its card: a field 20 high that starts at y
        // 100 needs a card at least 120 high. A lower card would cut the line off.
        for (QLineEdit* field : c->findChildren<QLineEdit*>())
            EXPECT_LE(field->mapTo(c, QPoint(0, field->height())).y(), c->height())
                << c->objectName().toStdString() << " " << field->text().toStdString();
    }

    // A click on an office phone hands its address to the desktop's dialer.
    UrlOpenRecorder dialer{{QStringLiteral("tel")}};
    // The recorder has to exist before these clicks, so that it receives the addresses they open.
    ViewEvents::click(company->detailPhoneLabel);
    ViewEvents::click(school->detailPhoneLabel);
    // Compares the whole list, so a link opened twice or in the wrong order fails as well.
    EXPECT_EQ(dialer.opened, (QList<QUrl>{QUrl(QStringLiteral("tel:0755-8888%206666")),
                                          QUrl(QStringLiteral("tel:0755-2222%203333"))}));

    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    screenshot(QStringLiteral("person-card-colleague-cards.png"));
    auto* table = card().findChild<QWidget*>(QStringLiteral("detailTableView"));
    ASSERT_TRUE(table);
    // The second picture is taken of the table widget itself instead of the window around it.
    table->grab().save(dir + QStringLiteral("/person-card-colleague-cards-all.png"));
}

TEST_F(PersonInfoViewControllerTest, TheGroupMembersPanelOpensAMembersCard)
{
    ASSERT_TRUE(signIn());
    std::optional<bool> pulled;
    XMPPManager::sharedInstance().getMyGroupsInfo(
        std::any(), [&](const XmppRequestPtr&, bool ok) { pulled = ok; });
    // The value is read only after the wait has succeeded; an empty optional means that no answer
    // has come, false that the pull failed.
    ASSERT_TRUE(waitUntil([&] { return pulled.has_value(); }, 10000) && *pulled);
    ASSERT_TRUE(waitUntil([] {
        NBCacheManager::sharedInstance().reloadGroupMembers(kGroup);
        return NBCacheManager::sharedInstance().groupMember(kGroup).size() == 3;
    }));
    // The group's stored record is made the current one before the page loads its data.
    NBCacheManager::sharedInstance().setAppGroup(store().loadGroupInfo(kGroup));
    GroupChatViewController page;
    page.resize(800, 600);
    page.show();
    auto group = std::make_shared<AppUser>();
    // The page takes a group in the form of a user, with the group's id as both Jid and account.
    group->Jid = kGroup;
    group->account = kGroup;
    group->infoType = 1;
    page.loadData(group);
    ASSERT_TRUE(waitUntil([&] { return page.sortArray().size() == 3; }));
    // The member's row is searched by account because the sorted order is not assumed; -1 would
    // mean that he is not in the list.
    qint64 row = -1;
    for (qsizetype i = 0; i < page.sortArray().size(); ++i) {
        if (page.sortArray()[i]->account == kColleague)
            row = i;
    }
    ASSERT_GE(row, 0);
    // memberData takes no argument: it works on the row given here, so the two calls must stay in
    // this order.
    page.didRightMouseRow(row);
    page.memberData();
    ASSERT_TRUE(window().isVisible());
    EXPECT_EQ(card().appUser()->account, kColleague);
    ASSERT_TRUE(waitUntil([] { return card().isSecondPassScheduled(); }, 10000));
    m_clock.advanceMs(500);
    ASSERT_TRUE(waitUntil([] { return card().shownPass() == 2; }));
    // The same actions as for the colleague in the table of kinds: the way the card is opened
    // makes no difference to what it offers.
    EXPECT_EQ(buttons(), QStringLiteral("1,0,1,0"));
}

TEST_F(PersonInfoViewControllerTest, APhoneBookContactShowsTheActionsOfHisRelation)
{
    ASSERT_TRUE(signIn());
    storeName(kColleague, QStringLiteral("陈工"));
    // A card of its own, outside the shared window, so nothing here depends on the window's state.
    // It is reused for all relations so that leftovers of the previous contact would show.
    PersonInfoViewController pane;
    pane.show();
    const auto shown = [&pane] {
        QStringList s;
        for (QPushButton* b : {pane.sendMsgButton(), pane.sendSMSButton(), pane.addFriendButton(),
                               pane.inviteButton()})
            s << (b->isVisibleTo(&pane) ? QStringLiteral("1") : QStringLiteral("0"));
        return s.join(QLatin1Char(','));
    };
    // A registered contact gets a profileId and the colleague's name and number; an unregistered
    // one has an empty profileId. A new object is made at each call, so a change to one contact
    // does not reach the next.
    const auto contact = [](quint64 relation, bool registered) {
        auto c = std::make_shared<AppPhoneUser>();
        c->name = registered ? QStringLiteral("陈工") : QStringLiteral("老同学");
        c->mobilePhone = registered ? QStringLiteral("13800000003") : QStringLiteral("13900009999");
        c->profileId = registered ? kColleague : QString();
        c->relation = relation;
        return c;
    };
    struct Row
    {
        quint64 relation;
        bool registered;
        const char* buttons;
        int rows;
    };
    // In these rows the detail row goes with registration: 1 for a contact with a profileId, 0 for
    // one without.
    const Row rows[] = {
        {AppPhoneUser::Friend, true, "1,0,0,0", 1},
        {AppPhoneUser::CanAdd, true, "0,1,1,0", 1},
        {AppPhoneUser::CanInvite, false, "0,0,0,1", 0},
        {AppPhoneUser::RequestPending, true, "0,1,1,0", 1},
        {AppPhoneUser::Invited, false, "0,0,0,1", 0},
        // After a friend's card, no action of his stays.
        {AppPhoneUser::NoRelation, false, "0,0,0,0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relation);
        pane.refreshUserInfo(
            std::static_pointer_cast<NBUserBase>(contact(row.relation, row.registered)));
        EXPECT_EQ(shown(), QString::fromLatin1(row.buttons));
        EXPECT_EQ(pane.numberOfRows(), row.rows);
        // A pending request shows the same buttons as CanAdd, "0,1,1,0", so only the label and the
        // disabled state tell the two apart.
        if (row.relation == AppPhoneUser::RequestPending) {
            EXPECT_EQ(pane.addFriendButton()->text(), QStringLiteral("待确认"));
            EXPECT_FALSE(pane.addFriendButton()->isEnabled());
        }
        // Likewise Invited and CanInvite both give "0,0,0,1"; the label and the disabled state
        // carry the difference.
        if (row.relation == AppPhoneUser::Invited) {
            EXPECT_EQ(pane.inviteButton()->text(), QStringLiteral("已邀请"));
            EXPECT_FALSE(pane.inviteButton()->isEnabled());
        }
        if (row.relation == AppPhoneUser::Friend)
            pane.refreshUserInfo(
                std::static_pointer_cast<NBUserBase>(contact(AppPhoneUser::Friend, true)));
    }

    // Inviting tells the friends page and sends the number once.
    QList<QVariantMap> told;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_ChangePhoneUserBtnTitle"),
        [&](const Notification& n) { told << n.userInfo; });
    // Kept in a variable because the click changes the relation in the object itself, and the test
    // checks that same object afterwards.
    const AppPhoneUserPtr invitee = contact(AppPhoneUser::CanInvite, false);
    pane.refreshUserInfo(std::static_pointer_cast<NBUserBase>(invitee));
    pane.inviteButton()->click();
    EXPECT_EQ(pane.inviteButton()->text(), QStringLiteral("已邀请"));
    EXPECT_FALSE(pane.inviteButton()->isEnabled());
    EXPECT_EQ(invitee->relation, quint64(AppPhoneUser::Invited));
    // Exactly one notification; the check also protects first(), which must not be called on an
    // empty list.
    ASSERT_EQ(told.size(), 1);
    // Pointers are compared: the friends page is told about the very contact on the card, with its
    // relation already changed.
    EXPECT_EQ(told.first().value(QStringLiteral("phoneUserTitle")).value<AppPhoneUserPtr>(),
              invitee);
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("mobile=13900009999")).isEmpty());
    // The callback refers to the local list, so it must not stay registered after the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}
