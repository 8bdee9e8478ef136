// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/Controller/SetGroupNameWindowController.h"
#include "Contact/Group/Controller/SetOwnerViewController.h"
#include "Contact/Group/Controller/SetViewContrller.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/groupChat/Controller/GroupSettingOwnViewController.h"
#include "Message/groupChat/Controller/GroupSettingViewController.h"
#include "Message/groupChat/GroupNetFixture.h"
#include "Platform/NotificationCenter.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Drives the group settings pages and the rename window against a local server and checks that a
// change takes effect on the server first and then in the store and on the page. A test signs in
// one of the three users, opens a page with ownerPage(), memberPage() or show(), clicks, answers
// alerts with answerAlert(), and reads the outcome through info(), setting() and the store. The
// settings tests run once for the contacts side and once for the chat side, while the rename tests
// run once on the same fixture. signIn() must come before a page, since pages take their group
// from the store and check roles in the cached members.
const QString kOwner = QStringLiteral("13800000001");
const QString kAdmin = QStringLiteral("13800000002");
const QString kMember = QStringLiteral("13800000003");
const QString kPassword = QStringLiteral("pw");
// A custom group with an owner, an admin and a member; a discussion group of the three whose
// members may not invite; a discussion group of the member alone; a department group.
const QString kCustom = QStringLiteral("c1@conference.q");
const QString kDiscuss = QStringLiteral("d1@conference.q");
const QString kAlone = QStringLiteral("d2@conference.q");
const QString kDept = QStringLiteral("p1@conference.q");

// Takes only the last digit: 13800000002 becomes 200002. The checks on "members" and "owner" below
// use these ids, so the phones must differ in that digit.
QString profileOf(const QString& phone)
{
    return QStringLiteral("20000") + phone.right(1);
}

// Returns an empty path if the seed can't be written.
QString seedFile()
{
    QJsonArray accounts;
    for (const auto& [phone, name] :
         {std::pair{kOwner, "主人"}, std::pair{kAdmin, "管理员"}, std::pair{kMember, "成员丙"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), profileOf(phone)},
                                {QStringLiteral("nickName"), QString::fromUtf8(name)}};
    // The type sets the starting switches: only type 2 needs approval, and only type 0 starts with
    // inviting off, which the owner test later turns on.
    const auto group = [](const QString& jid, int type, const char* subject, const QString& owner,
                          const QJsonArray& admins, const QJsonArray& members) {
        return QJsonObject{{QStringLiteral("jid"), jid},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("subject"), QString::fromUtf8(subject)},
                           {QStringLiteral("owner"), owner},
                           {QStringLiteral("admins"), admins},
                           {QStringLiteral("members"), members},
                           {QStringLiteral("needAudit"), type == 2},
                           {QStringLiteral("invite"), type != 0},
                           {QStringLiteral("privacy"), false}};
    };
    // The roles are spread on purpose: kOwner owns two groups but is a plain member of the
    // department group, and kMember owns only the group he is alone in.
    const QJsonArray groups{group(kCustom, 2, "读书会", kOwner, {kAdmin}, {kMember}),
                            group(kDiscuss, 0, "午饭", kOwner, {}, {kAdmin, kMember}),
                            group(kAlone, 0, "独处", kMember, {}, {}),
                            group(kDept, 1, "研发部", kAdmin, {}, {kOwner, kMember})};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("settings-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Reads one value from a reply made of key=value words: for the key "audit", the word "audit=0"
// gives mid(6), "0". The "=" is part of the comparison, so a longer key with the same start
// doesn't match. A key that is not there gives an empty string, which a wait for a value takes as
// "not yet".
QString field(const QString& line, const QString& key)
{
    for (const QString& word : line.split(QLatin1Char(' '))) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    }
    return {};
}

// The alert open now with its text; "确定" (0) or "取消" (1) pressed when asked.
QString answerAlert(int button = -1)
{
    QMessageBox* box = nullptr;
    // The assignment inside the condition keeps the box for the code below; the marker text
    // returned without one shows up in the caller's failed comparison.
    if (!waitUntil([&] { return (box = GroupNetFixture::openAlert()) != nullptr; }))
        return QStringLiteral("<no alert>");
    const QString text = box->text();
    // Falls back to the first button if none was asked for or the box has fewer buttons, as an
    // alert that only tells something may have.
    if (button >= 0 && box->buttons().size() > button)
        box->buttons().value(button)->click();
    else
        box->buttons().value(0)->click();
    // Some tests expect a second alert right after the first. Waiting for this one to go keeps the
    // next call from reading it again.
    waitUntil([&] { return GroupNetFixture::openAlert() == nullptr; }, 2000);
    return text;
}

// Fixture for both sides of the program; the parameter says which page classes are built and how a
// finished page is recognised. It keeps one window at a time and counts the "DeleteGroup" posts
// from the start of the test.
class GroupSettingsNetTest : public GroupNetFixture,
                             public ::testing::WithParamInterface<SetViewBase::Side>
{
protected:
    GroupSettingsNetTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
        m_deleteToken = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("DeleteGroup"), [this](const Notification&) { ++m_deleteGroupPosts; });
    }
    void TearDown() override
    {
        // The observer captures this fixture and must not outlive it.
        NotificationCenter::defaultCenter().removeObserver(m_deleteToken);
        // The page is deleted while the connection still stands.
        m_holder.reset();
        endServer();
        StoreTest::TearDown();
    }

    // Works only in tests that have a parameter, since gtest stops the run when GetParam() is
    // called without one. The rename tests have none, so they must stay away from this and from
    // ownerPage(), memberPage() and pageFinished(), which call it.
    bool chatSide() const { return GetParam() == SetViewBase::Side::Chat; }

    bool signIn(const QString& phone)
    {
        if (!signInAndPullGroups(phone, profileOf(phone), kPassword, {}))
            return false;
        // The reply starts with a status word, which mid(1) drops; the rest are the ids of the
        // user's groups.
        const QStringList mine =
            m_server.command(QStringLiteral("groups ") + phone).split(QLatin1Char(' ')).mid(1);
        // One group whose members can't be reloaded yet fails the round, and the wait starts over
        // with the first.
        return waitUntil([&] {
            for (const QString& jid : mine) {
                if (!NBCacheManager::sharedInstance().reloadGroupMembers(jid))
                    return false;
            }
            return true;
        });
    }

    // The page inside a window of its own, as the group page holds it.
    template <typename Page> Page* show(Page* page)
    {
        // Deletes the window shown before together with its page, so a page pointer from an
        // earlier call is dead after this one. The new page is owned by the window through its
        // layout.
        m_holder = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_holder.get());
        layout->addWidget(page);
        m_holder->resize(600, 500);
        m_holder->show();
        return page;
    }
    // Passing false for isAdmin opens the page as the owner's. It only tells the page what to
    // show; the user's real role is in the cached member list, and some tests make the two differ.
    SetOwnerViewController* ownerPage(const QString& groupJid, bool isAdmin)
    {
        SetOwnerViewController* page =
            chatSide() ? new GroupSettingOwnViewController : new SetOwnerViewController;
        show(page);
        page->setIsAdmin(isAdmin);
        // The store gives the group as it is at this moment, so a page opened after a change
        // starts from the new values.
        page->setMyGroup(store().loadGroupInfo(groupJid));
        return page;
    }
    SetViewContrller* memberPage(const QString& groupJid)
    {
        SetViewContrller* page = chatSide() ? new GroupSettingViewController : new SetViewContrller;
        show(page);
        page->setMyGroup(store().loadGroupInfo(groupJid));
        return page;
    }

    // Asks the server anew at each call, which lets a wait poll it.
    QString info(const QString& groupJid, const QString& key)
    {
        return field(m_server.command(QStringLiteral("group-info ") + groupJid), key);
    }
    // The phone matters for "notice", which is kept for each user; the group's own settings are
    // read without it.
    QString setting(const QString& groupJid, const QString& key, const QString& phone = {})
    {
        return field(m_server.command(QStringLiteral("group-settings ") + groupJid +
                                      QLatin1Char(' ') + phone),
                     key);
    }
    // For a dismissed group the server's reply doesn't start with OK.
    bool groupExists(const QString& groupJid)
    {
        return m_server.command(QStringLiteral("group-info ") + groupJid)
            .startsWith(QStringLiteral("OK"));
    }
    // The page's side finished after the user left: the contacts side announces it, the chat
    // side closes the window.
    bool pageFinished()
    {
        // On the contacts side the count must be exactly 1, so a page that announces the deletion
        // twice before the check doesn't pass.
        return waitUntil(
            [&] { return chatSide() ? !m_holder->isVisible() : m_deleteGroupPosts == 1; });
    }
    // Makes the user's cached member record claim a role the server never gave.
    static void claimRole(const QString& groupJid, const QString& affiliation)
    {
        const QString me = AppCenter::sharedInstance().appUser()->account;
        // The list may be missing, and then nothing is changed. The entries are pointers, so
        // writing through them changes the records that the page's role check reads. Members must
        // have been loaded by signIn() before.
        for (const AppUserPtr& member :
             NBCacheManager::sharedInstance().getGroupMembers(groupJid).value_or(
                 QList<AppUserPtr>())) {
            if (member->account == me)
                member->affiliation = affiliation;
        }
    }

    DevServer m_server;
    std::unique_ptr<QWidget> m_holder;
    quint64 m_deleteToken = 0;
    // Zero is expected where a group must survive, one where the contacts side lets it go.
    int m_deleteGroupPosts = 0;
};

} // namespace

TEST_P(GroupSettingsNetTest, OwnerSwitchesReachTheServerAndThenTheStore)
{
    ASSERT_TRUE(signIn(kOwner));
    SetOwnerViewController* page = ownerPage(kCustom, false);
    EXPECT_EQ(page->quiteBtn()->text(), QStringLiteral("解散该群"));
    EXPECT_EQ(page->titleLab()->text(), QStringLiteral("群审核"));
    EXPECT_EQ(page->firstButton()->text(), QStringLiteral("成员需要审核才能入群"));
    EXPECT_EQ(page->secondButton()->text(), QStringLiteral("成员不需要审核直接入群"));
    // The ids are positions in the pair: 0 is the first button, "needs approval", which fits the
    // seeded needAudit of a custom group.
    EXPECT_EQ(page->addMemberMartix()->checkedId(), 0) << "joining needs approval";
    EXPECT_EQ(page->historyMsgMartix()->checkedId(), 0);
    EXPECT_EQ(page->noticeMartix()->checkedId(), 0);

    // Approval off sends "0"; the store and the page's group follow the server's yes.
    page->secondButton()->click();
    // The server is awaited first and the store second, so a failure tells which half of the way
    // broke.
    ASSERT_TRUE(waitUntil([&] { return setting(kCustom, QStringLiteral("audit")) == "0"; }));
    ASSERT_TRUE(waitUntil([&] { return !store().loadGroupInfo(kCustom)->needAudit; }));
    EXPECT_FALSE(page->myGroup()->needAudit);

    // Row 1 goes out as privacy "1" and comes back as isLookHistory 1.
    page->historyMsgMartix()->button(1)->click();
    ASSERT_TRUE(waitUntil([&] { return setting(kCustom, QStringLiteral("privacy")) == "1"; }));
    ASSERT_TRUE(waitUntil([&] { return store().loadGroupInfo(kCustom)->isLookHistory == 1; }));
    EXPECT_EQ(page->myGroup()->isLookHistory, 1) << "the page shows what is in effect";

    // Here row 1 means off: the server gets "0" for this user, and isMsgNoticed becomes false.
    page->noticeMartix()->button(1)->click();
    ASSERT_TRUE(
        waitUntil([&] { return setting(kCustom, QStringLiteral("notice"), kOwner) == "0"; }));
    ASSERT_TRUE(waitUntil([&] { return !store().loadGroupInfo(kCustom)->isMsgNoticed; }));
    EXPECT_EQ(setting(kCustom, QStringLiteral("notice"), kMember), QStringLiteral("1"))
        << "the alert switch is the user's own";

    // A discussion group: who may add members.
    int qrRefreshes = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_RefreshGroupQRCodeVC"),
        [&](const Notification&) { ++qrRefreshes; });
    // The same page object now takes a group of another type, which checks that captions and rows
    // are set anew and don't remain from the custom group.
    page->setIsAdmin(false);
    page->setMyGroup(store().loadGroupInfo(kDiscuss));
    EXPECT_EQ(page->quiteBtn()->text(), QStringLiteral("退出讨论组"));
    EXPECT_EQ(page->titleLab()->text(), QStringLiteral("添加成员"));
    EXPECT_EQ(page->firstButton()->text(), QStringLiteral("仅管理员可添加成员"));
    EXPECT_EQ(page->addMemberMartix()->checkedId(), 0);
    // The button that turned approval off above now allows members to invite, because the group is
    // a discussion group.
    page->secondButton()->click();
    ASSERT_TRUE(waitUntil([&] { return setting(kDiscuss, QStringLiteral("invite")) == "1"; }));
    ASSERT_TRUE(waitUntil([&] { return store().loadGroupInfo(kDiscuss)->isAddMember == 1; }));
    // The QR code page is told once for the one change; the observer was added after the custom
    // group's switches and can't have counted them.
    EXPECT_EQ(qrRefreshes, 1);
    // The observer refers to a local counter, so it is removed before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    // Changing settings must not look like leaving a group.
    EXPECT_EQ(m_deleteGroupPosts, 0);
}

TEST_P(GroupSettingsNetTest, AnAdminQuitsACustomGroupAfterConfirming)
{
    ASSERT_TRUE(signIn(kAdmin));
    SetOwnerViewController* page = ownerPage(kCustom, true);
    EXPECT_EQ(page->quiteBtn()->text(), QStringLiteral("退出该群"));
    // Clears what signing in has left, so that the check for no "memmanage" line is about the
    // button alone.
    m_server.command(QStringLiteral("clear-report"));
    page->quiteBtn()->click();
    // Button 1 is the cancel button; the same text is expected again when the question is
    // confirmed below.
    EXPECT_EQ(answerAlert(1), QStringLiteral("退出该群: 读书会"));
    // Leaves time for a request sent by mistake to show up before the report is checked.
    TestSupport::pumpFor(200);
    EXPECT_TRUE(m_server.reportLines(QStringLiteral(" memmanage ")).isEmpty())
        << "取消 sends nothing";

    page->quiteBtn()->click();
    EXPECT_EQ(answerAlert(0), QStringLiteral("退出该群: 读书会"));
    // 200002 is profileOf(kAdmin), the user who leaves.
    ASSERT_TRUE(
        waitUntil([&] { return !info(kCustom, QStringLiteral("members")).contains("200002"); }));
    // The group lives on with its owner; only the admin's own copy is dropped from the store.
    EXPECT_EQ(info(kCustom, QStringLiteral("owner")), QStringLiteral("200001"));
    EXPECT_TRUE(pageFinished());
    EXPECT_EQ(store().loadGroupInfo(kCustom), nullptr);
}

TEST_P(GroupSettingsNetTest, TheOwnerDismissesACustomGroupAndItsPageCloses)
{
    ASSERT_TRUE(signIn(kOwner));
    SetOwnerViewController* page = ownerPage(kCustom, false);
    page->quiteBtn()->click();
    // An owner gets a different question from an admin, because confirming ends the group for
    // everybody.
    EXPECT_EQ(answerAlert(0), QStringLiteral("解散后，该群的信息将被清空，且不可恢复"));
    ASSERT_TRUE(waitUntil([&] { return !groupExists(kCustom); }));
    EXPECT_TRUE(pageFinished());
    EXPECT_EQ(store().loadGroupInfo(kCustom), nullptr);
}

TEST_P(GroupSettingsNetTest, TheLastMemberOfADiscussionGroupDismissesIt)
{
    ASSERT_TRUE(signIn(kMember));
    SetOwnerViewController* page = ownerPage(kAlone, false);
    page->quiteBtn()->click();
    EXPECT_EQ(answerAlert(0), QStringLiteral("退出讨论组: 独处"));
    // The question speaks of leaving, but with nobody left to take over the group is destroyed,
    // which the server's report shows.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("group-destroyed ") + kAlone).isEmpty());
    EXPECT_TRUE(pageFinished()) << "a dismissed group's page does not stay";
}

TEST_P(GroupSettingsNetTest, TheOwnerOfADiscussionGroupLeavesItToTheNextMember)
{
    ASSERT_TRUE(signIn(kOwner));
    SetOwnerViewController* page = ownerPage(kDiscuss, false);
    page->quiteBtn()->click();
    EXPECT_EQ(answerAlert(0), QStringLiteral("退出讨论组: 午饭"));
    // 200002 is the first of the two seeded members, so the test also fixes who takes over.
    ASSERT_TRUE(waitUntil([&] { return info(kDiscuss, QStringLiteral("owner")) == "200002"; }));
    // The former owner has to be gone from the members as well; handing over alone would leave him
    // in the group.
    EXPECT_FALSE(info(kDiscuss, QStringLiteral("members")).contains(QStringLiteral("200001")));
    EXPECT_TRUE(pageFinished());
}

TEST_P(GroupSettingsNetTest, AMemberSwitchesAlertsAndQuits)
{
    ASSERT_TRUE(signIn(kMember));
    SetViewContrller* page = memberPage(kCustom);
    EXPECT_EQ(page->quiteBtn()->text(), QStringLiteral("退出该群"));
    // Compares two truth values: the name field must exist on the contacts side and must be
    // missing on the chat side. The text can be checked only where the field is there.
    EXPECT_EQ(page->groupNameTextField() != nullptr, !chatSide());
    if (page->groupNameTextField()) {
        EXPECT_EQ(page->groupNameTextField()->text(), QStringLiteral("读书会"));
    }

    page->noticeMartix()->button(1)->click();
    ASSERT_TRUE(
        waitUntil([&] { return setting(kCustom, QStringLiteral("notice"), kMember) == "0"; }));
    ASSERT_TRUE(waitUntil([&] { return !store().loadGroupInfo(kCustom)->isMsgNoticed; }));
    EXPECT_FALSE(page->myGroup()->isMsgNoticed);

    page->quiteBtn()->click();
    // A member of a custom group is asked without the group's name, unlike the admin above.
    EXPECT_EQ(answerAlert(0), QStringLiteral("确定要退出该群吗？"));
    ASSERT_TRUE(
        waitUntil([&] { return !info(kCustom, QStringLiteral("members")).contains("200003"); }));
    EXPECT_TRUE(pageFinished());
    EXPECT_EQ(store().loadGroupInfo(kCustom), nullptr);
}

TEST_P(GroupSettingsNetTest, AMemberLeavesADiscussionGroupOfOthers)
{
    ASSERT_TRUE(signIn(kMember));
    SetViewContrller* page = memberPage(kDiscuss);
    // The same page as in the test before, but its wording follows the group's type.
    EXPECT_EQ(page->quiteBtn()->text(), QStringLiteral("退出讨论组"));
    page->quiteBtn()->click();
    EXPECT_EQ(answerAlert(0), QStringLiteral("退出讨论组: 午饭"));
    ASSERT_TRUE(waitUntil([&] {
        return !info(kDiscuss, QStringLiteral("members")).contains(QStringLiteral("200003"));
    }));
    EXPECT_TRUE(groupExists(kDiscuss)) << "the others keep the group";
    EXPECT_TRUE(pageFinished());
}

TEST_P(GroupSettingsNetTest, ADepartmentGroupHasNoQuitButtonButItsAlertsSwitch)
{
    ASSERT_TRUE(signIn(kOwner));
    SetViewContrller* member = memberPage(kDept);
    // Checked before the next page is opened, because show() then deletes this one.
    EXPECT_TRUE(member->quiteBtn()->isHidden());
    SetOwnerViewController* page = ownerPage(kDept, true);
    EXPECT_TRUE(page->quiteBtn()->isHidden());
    // The department group sets no caption of its own, so the title is the one the page was built
    // with.
    EXPECT_EQ(page->titleLab()->text(), QStringLiteral("添加成员")) << "captions stay as they were";
    m_server.command(QStringLiteral("clear-report"));
    // Clicked before the alerts switch on purpose: once the later change has reached the server,
    // an earlier request from this button has had its time to show up in the report.
    page->secondButton()->click();
    page->noticeMartix()->button(1)->click();
    ASSERT_TRUE(waitUntil([&] { return setting(kDept, QStringLiteral("notice"), kOwner) == "0"; }));
    EXPECT_TRUE(m_server.reportLines(QStringLiteral(" config ")).isEmpty())
        << "the second pair sends nothing for a department group";
}

// The user's own record claims a role the server never gave (a stale list): the page lets him
// try, the server refuses, and nothing changes.
TEST_P(GroupSettingsNetTest, ARefusedChangeIsShownAndChangesNothing)
{
    ASSERT_TRUE(signIn(kMember));
    // Comes after signIn(), which loads the member list that is changed here. With the claimed
    // role the page's own check passes and the request really goes out.
    claimRole(kCustom, QStringLiteral("admin"));
    SetOwnerViewController* page = ownerPage(kCustom, true);
    page->historyMsgMartix()->button(1)->click();
    EXPECT_EQ(answerAlert(), QStringLiteral("修改失败"));
    EXPECT_EQ(page->historyMsgMartix()->checkedId(), 0) << "the pair shows what is in effect";
    EXPECT_EQ(store().loadGroupInfo(kCustom)->isLookHistory, 0);
    EXPECT_EQ(setting(kCustom, QStringLiteral("privacy")), QStringLiteral("0"));
    // Shows that the refusal came from the server; the next test covers the one made locally, with
    // the same alert text.
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("group-refused")).isEmpty());

    // As an admin he could only quit. Dismissing needs the owner's role in the member list and the
    // owner's view of the page, so both are set again.
    claimRole(kCustom, QStringLiteral("owner"));
    page->setIsAdmin(false);
    page->setMyGroup(store().loadGroupInfo(kCustom));
    page->quiteBtn()->click();
    EXPECT_EQ(answerAlert(0), QStringLiteral("解散后，该群的信息将被清空，且不可恢复"));
    // The first alert is the question, the second the server's refusal; they must be taken in this
    // order.
    EXPECT_EQ(answerAlert(), QStringLiteral("退出群失败"));
    EXPECT_TRUE(groupExists(kCustom));
    EXPECT_NE(store().loadGroupInfo(kCustom), nullptr);
    EXPECT_TRUE(m_holder->isVisible());
    // A failed dismissal leaves the window open and posts nothing, so other parts of the program
    // keep the group.
    EXPECT_EQ(m_deleteGroupPosts, 0);
}

TEST_P(GroupSettingsNetTest, AMemberPageRefusesLocallyWhatTheListedRolesForbid)
{
    // The page is told "owner" but the members the server listed say otherwise: the dismissal
    // is not sent at all.
    ASSERT_TRUE(signIn(kMember));
    // No claimRole() here: the cached list still has him as a plain member, although the page is
    // opened as the owner's.
    SetOwnerViewController* page = ownerPage(kCustom, false);
    m_server.command(QStringLiteral("clear-report"));
    page->quiteBtn()->click();
    EXPECT_EQ(answerAlert(0), QStringLiteral("解散后，该群的信息将被清空，且不可恢复"));
    // The text is the same as for a refusal by the server; that the report has no "destroy" line
    // is what tells them apart.
    EXPECT_EQ(answerAlert(), QStringLiteral("退出群失败"));
    EXPECT_TRUE(m_server.reportLines(QStringLiteral(" destroy ")).isEmpty());
    // Changing a setting takes the same local check as the dismissal, so no "config" line may
    // appear either.
    page->historyMsgMartix()->button(1)->click();
    EXPECT_EQ(answerAlert(), QStringLiteral("修改失败"));
    EXPECT_TRUE(m_server.reportLines(QStringLiteral(" config ")).isEmpty());
    EXPECT_TRUE(groupExists(kCustom));
}

INSTANTIATE_TEST_SUITE_P(BothSides, GroupSettingsNetTest,
                         ::testing::Values(SetViewBase::Side::Contacts, SetViewBase::Side::Chat),
                         [](const auto& info) {
                             // Gives readable test names, such as one ending in "/Chat". gtest
                             // takes only letters, digits and underscores here.
                             return info.param == SetViewBase::Side::Chat ? std::string("Chat")
                                                                          : std::string("Contacts");
                         });

namespace {

// Adds the rename window to the settings fixture. Its tests are written with TEST_F and so run
// once each without a side.
class GroupRenameNetTest : public GroupSettingsNetTest
{
protected:
    void TearDown() override
    {
        // The window goes first, while the server and the store that its controller may use are
        // still up.
        m_rename.reset();
        GroupSettingsNetTest::TearDown();
    }
    SetGroupNameViewController* openRename(const QString& groupJid)
    {
        // Replaces the window of an earlier call, so its content pointer is no longer valid. A new
        // window also starts without the error text of the last one.
        m_rename = std::make_unique<SetGroupNameWindowController>();
        SetGroupNameViewController* content = m_rename->contentViewController();
        const AppGroupPtr group = store().loadGroupInfo(groupJid);
        content->setMyGroup(group);
        // The name is handed over apart from the group and is what the text field shows at first.
        content->setGroupName(group->gName);
        m_rename->showWindow();
        return content;
    }
    static void typeText(QWidget* field, const QString& text)
    {
        // Sends one key press for each character. QLineEdit treats this as input by the user and
        // emits textEdited, which it doesn't do for setText(), so reactions to typing can only be
        // tested this way.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }

    std::unique_ptr<SetGroupNameWindowController> m_rename;
};

} // namespace

TEST_F(GroupRenameNetTest, TheOwnersNewNameReachesTheServerTheStoreAndOpenPages)
{
    ASSERT_TRUE(signIn(kOwner));
    // A settings page stays open beside the rename window, to see whether it follows the new name
    // by itself.
    SetViewContrller* page = show(new SetViewContrller);
    page->setMyGroup(store().loadGroupInfo(kCustom));
    ASSERT_EQ(page->groupNameTextField()->text(), QStringLiteral("读书会"));
    int renames = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("changeGroupName"), [&](const Notification&) { ++renames; });

    SetGroupNameViewController* content = openRename(kCustom);
    EXPECT_EQ(m_rename->windowTitle(), QStringLiteral("修改群组名称"));
    EXPECT_EQ(content->nameTextField()->text(), QStringLiteral("读书会"));
    content->nameTextField()->setText(QStringLiteral("新书会2026"));
    m_server.command(QStringLiteral("clear-report"));
    content->confirmButton()->click();
    // Checked right after the click, with no events processed in between, so the server's answer
    // can't be what closed it.
    EXPECT_FALSE(m_rename->isVisible()) << "the window closes before the answer";
    ASSERT_TRUE(
        waitUntil([&] { return info(kCustom, QStringLiteral("subject")) == "新书会2026"; }));
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("group-push config ") + kCustom).isEmpty())
        << "the other members are told";
    ASSERT_TRUE(waitUntil([&] { return store().loadGroupInfo(kCustom)->gName == "新书会2026"; }));
    // At least one post is asked for, since the server also pushes the change and the test doesn't
    // limit how often it is announced.
    ASSERT_TRUE(waitUntil([&] { return renames >= 1; }));
    // Awaited on its own, because the page may catch up after the notification has been counted.
    EXPECT_TRUE(waitUntil(
        [&] { return page->groupNameTextField()->text() == QStringLiteral("新书会2026"); }));
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(GroupRenameNetTest, ABadNameStaysInTheWindowAndAnEmptyOneSendsNothing)
{
    ASSERT_TRUE(signIn(kOwner));
    m_server.command(QStringLiteral("clear-report"));
    struct Case
    {
        QString group;
        QString name;
        QString error;
    };
    const QString customError = QStringLiteral("群名称格式错误，请重新输入群名称");
    const QString discussError = QStringLiteral("讨论组名称格式错误，请重新输入群名称");
    // Covers a space, a punctuation mark, a name of 21 letters, one above the limit of 20, and an
    // underscore in a discussion group, which has its own error text.
    for (const Case& c : {Case{kCustom, QStringLiteral("读书 会"), customError},
                          Case{kCustom, QStringLiteral("读书会!"), customError},
                          Case{kCustom, QString(21, QLatin1Char('a')), customError},
                          Case{kDiscuss, QStringLiteral("午饭_1"), discussError}}) {
        SetGroupNameViewController* content = openRename(c.group);
        // setText() puts in the whole name at once, so the 21 letters reach the check on
        // confirming; typed text is cut before that, as shown below.
        content->nameTextField()->setText(c.name);
        content->confirmButton()->click();
        EXPECT_EQ(content->tipsLab()->text(), c.error) << c.name.toStdString();
        EXPECT_TRUE(m_rename->isVisible()) << c.name.toStdString();
        // The title, too, depends on the group's type.
        if (c.group == kDiscuss) {
            EXPECT_EQ(m_rename->windowTitle(), QStringLiteral("修改讨论组名称"));
        }
    }
    // Typing clears the error line and keeps the first 20 characters.
    SetGroupNameViewController* content = openRename(kCustom);
    content->nameTextField()->setText(QStringLiteral("读书 会"));
    content->confirmButton()->click();
    ASSERT_FALSE(content->tipsLab()->text().isEmpty());
    content->nameTextField()->clear();
    // 25 letters are typed, a to y, and the first 20, a to t, remain.
    typeText(content->nameTextField(), QStringLiteral("abcdefghijklmnopqrstuvwxy"));
    EXPECT_TRUE(content->tipsLab()->text().isEmpty());
    EXPECT_EQ(content->nameTextField()->text(), QStringLiteral("abcdefghijklmnopqrst"));

    // An empty name counts as giving up: the window closes as after a good name, but without an
    // error and without a request.
    content->nameTextField()->clear();
    content->confirmButton()->click();
    EXPECT_FALSE(m_rename->isVisible());
    TestSupport::pumpFor(200);
    // The report was last cleared before the loop, so this also proves that none of the bad names
    // was sent.
    EXPECT_TRUE(m_server.reportLines(QStringLiteral(" config ")).isEmpty());
    EXPECT_EQ(info(kCustom, QStringLiteral("subject")), QStringLiteral("读书会"));
}

TEST_F(GroupRenameNetTest, ARefusedRenameIsShownAndTheOldNameStays)
{
    ASSERT_TRUE(signIn(kMember));
    // Lets the rename pass the local role check, so that it is the server that says no.
    claimRole(kCustom, QStringLiteral("admin"));
    SetGroupNameViewController* content = openRename(kCustom);
    content->nameTextField()->setText(QStringLiteral("改名"));
    content->confirmButton()->click();
    // The alert has to carry the failure, because the rename window closes on confirming and can't
    // show it.
    EXPECT_EQ(answerAlert(), QStringLiteral("修改群组名称失败"));
    EXPECT_EQ(info(kCustom, QStringLiteral("subject")), QStringLiteral("读书会"));
    EXPECT_EQ(store().loadGroupInfo(kCustom)->gName, QStringLiteral("读书会"));
    // Without this line in the report, the failure could have come from the program's own check.
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("group-refused")).isEmpty());
}
