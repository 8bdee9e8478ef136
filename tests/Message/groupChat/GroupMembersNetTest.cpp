// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/View/MemberGridViewItem.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/groupChat/Controller/GroupDetailsViewController.h"
#include "Message/groupChat/Controller/GroupDetailsWindowController.h"
#include "Message/groupChat/GroupChatViewController.h"
#include "Message/groupChat/GroupNetFixture.h"
#include "Platform/Reachability.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Exercises role changes and removal from the members panel of a group chat against a local
// DevServer, comparing what the panel shows with what the server reports. Each test signs in,
// which also waits until all three members are stored, then opens the group page and acts on a
// right-clicked row. Results arrive asynchronously, so the tests poll the server's group-info line
// and the page's sorted list. The last test also checks that a separately open group page follows
// the panel.
const QString kOwner = QStringLiteral("13800000001");
const QString kMember = QStringLiteral("13800000002");
const QString kOther = QStringLiteral("13800000003");
const QString kPassword = QStringLiteral("pw");
const QString kGroup = QStringLiteral("c1@conference.q");

// A custom group of three: the signed-in owner and two ordinary members.
QString seedFile()
{
    QJsonArray accounts;
    for (const auto& [phone, id, name] :
         {std::tuple{kOwner, "200001", "主人"}, std::tuple{kMember, "200002", "成员乙"},
          std::tuple{kOther, "200003", "成员丙"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)},
                                {QStringLiteral("nickName"), QString::fromUtf8(name)}};
    // The owner is not repeated under members, so the group counts three people, the number that
    // signIn waits for.
    const QJsonArray groups{QJsonObject{{QStringLiteral("jid"), kGroup},
                                        {QStringLiteral("type"), 2},
                                        {QStringLiteral("subject"), QStringLiteral("读书会")},
                                        {QStringLiteral("owner"), kOwner},
                                        {QStringLiteral("members"), QJsonArray{kMember, kOther}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("members-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Returns the text after "key=" in a line of space-separated words: from "admins=200002
// members=200003" the key admins gives 200002. A missing key and an empty value both come back
// empty, and a value ends at its first space.
QString field(const QString& line, const QString& key)
{
    for (const QString& word : line.split(QLatin1Char(' '))) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    }
    return {};
}

class GroupMembersNetTest : public GroupNetFixture
{
protected:
    GroupMembersNetTest() : m_server(seedFile()) {}

    // Stops at a running server and leaves signing in to each test, since one of them signs in as
    // an ordinary member instead of the owner.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
    }
    // The page goes before the server connection and the store it works with.
    void TearDown() override
    {
        page.reset();
        endServer();
        StoreTest::TearDown();
    }

    bool signInOwner() { return signIn(kOwner, QStringLiteral("200001")); }

    // True only once the group's three members are in the store, so a page opened afterwards can
    // list them all. The phone comes first here, then the profile id.
    bool signIn(const QString& phone, const QString& profileId)
    {
        return signInAndPullGroups(
                   phone, profileId, kPassword,
                   {{"200001", "主人"}, {"200002", "成员乙"}, {"200003", "成员丙"}}) &&
               waitUntil([&] { return membersStored(kGroup, 3); });
    }

    void openGroup() { page = openGroupPage(kGroup); }

    // Returns -1 for an account that is not listed. Rows move when a role changes or a member
    // leaves, so the tests look the index up again instead of keeping it.
    qint64 rowOf(const QString& account) const
    {
        for (qsizetype i = 0; i < page->sortArray().size(); ++i)
            if (page->sortArray()[i]->account == account)
                return i;
        return -1;
    }

    DevServer m_server;
    // Null until openGroup() is called, so a test must open the group before using rowOf().
    std::unique_ptr<GroupChatViewController> page;
};

} // namespace

TEST_F(GroupMembersNetTest, OwnerMakesAnAdminAfterConfirmingAndRemovesAMember)
{
    ASSERT_TRUE(signInOwner());
    ASSERT_TRUE(Reachability::sharedInstance().isReachable());
    openGroup();
    ASSERT_EQ(page->sortArray().size(), 3);
    EXPECT_TRUE(page->isOwner());
    EXPECT_EQ(page->sortArray()[0]->account, QStringLiteral("200001"));

    // The right click selects the row that the following setAdmin() or removeMember() acts on;
    // neither takes a row itself.
    page->didRightMouseRow(rowOf(QStringLiteral("200002")));
    page->setAdmin();
    ASSERT_TRUE(waitUntil([] { return GroupNetFixture::openAlert() != nullptr; }));
    // The first button of the alert is the one that confirms the change.
    GroupNetFixture::openAlert()->buttons().value(0)->click();
    ASSERT_TRUE(waitUntil([&] {
        // The command is sent again on each poll, because the server learns of the change some
        // time after the click.
        return field(m_server.command(QStringLiteral("group-info ") + kGroup),
                     QStringLiteral("admins")) == QStringLiteral("200002");
    }));
    // The new admin is stored and listed right after the owner, once the server confirmed.
    ASSERT_TRUE(waitUntil([&] {
        // The position alone would not prove the change, as this member may already have been in
        // row 1; the role has to be admin as well.
        return rowOf(QStringLiteral("200002")) == 1 &&
               page->sortArray()[1]->affiliation == QLatin1String("admin");
    }));
    EXPECT_EQ(page->sortArray()[1]->affiliation, QStringLiteral("admin"));

    // Removal asks nothing; the panel follows once the group list was read again.
    page->didRightMouseRow(rowOf(QStringLiteral("200003")));
    page->removeMember();
    EXPECT_EQ(GroupNetFixture::openAlert(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return !field(m_server.command(QStringLiteral("group-info ") + kGroup),
                      QStringLiteral("members"))
                    .contains(QStringLiteral("200003"));
    }));
    // The server has dropped the member by now, but the panel catches up only after another read
    // of the group list, so it gets its own, longer wait.
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("200003")) < 0; }, 10000));
    EXPECT_EQ(page->sortArray().size(), 2);
}

TEST_F(GroupMembersNetTest, ARefusedRoleChangeIsShownAndTheRoleStays)
{
    // An ordinary member asks anyway (the menu would not offer it): the server decides.
    ASSERT_TRUE(signIn(kMember, QStringLiteral("200002")));
    openGroup();
    ASSERT_EQ(page->sortArray().size(), 3);
    EXPECT_FALSE(page->isOwner());
    const qint64 row = rowOf(QStringLiteral("200003"));
    // A missing member would give -1, which must not be passed on as a row.
    ASSERT_GE(row, 0);
    page->didRightMouseRow(row);
    page->setAdmin();
    ASSERT_TRUE(waitUntil([] { return GroupNetFixture::openAlert() != nullptr; }));
    GroupNetFixture::openAlert()->buttons().value(0)->click();
    // The refusal comes back as an alert of its own.
    QMessageBox* refusal = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The confirmation may still be open just after the click, so an alert counts as the
        // refusal only if its text differs from that question.
        refusal = GroupNetFixture::openAlert();
        return refusal && refusal->text() != QStringLiteral("您确定要更改成员的管理员身份吗？");
    }));
    EXPECT_FALSE(refusal->text().isEmpty());
    // The server must still list no admin, which shows that the refusal was more than a message.
    EXPECT_TRUE(
        field(m_server.command(QStringLiteral("group-info ") + kGroup), QStringLiteral("admins"))
            .isEmpty());
    // Refreshes the table first, so the role checked below is not just what the rows showed before
    // the request.
    page->reRefreshTable();
    EXPECT_EQ(page->sortArray()[rowOf(QStringLiteral("200003"))]->affiliation,
              QStringLiteral("member"));
}

// The group's page is open beside the conversation while the owner makes an admin in the members
// panel, and the server's own change notice to him is held back: the panel tells the page.
TEST_F(GroupMembersNetTest, AnAdminMadeInThePanelReachesTheOpenGroupPage)
{
    ASSERT_TRUE(signInOwner());
    // Switched on before the change is made, so the owner's own notice can't be what updates the
    // group page.
    ASSERT_EQ(m_server.command(QStringLiteral("hold-operator-pushes on")), QStringLiteral("OK"));
    openGroup();
    GroupDetailsWindowController::install();
    ASSERT_TRUE(WindowOpeners::openGroupPage(kGroup));
    GroupDetailsWindowController& details = GroupDetailsWindowController::shareInsdtance();
    MemberViewController* grid = details.contentViewController()->memberViewController();
    ASSERT_NE(grid, nullptr);
    // Gives "absent" for an account the grid does not hold, so a grid that is still loading is not
    // mistaken for one showing a role.
    const auto gridRole = [&](const QString& account) {
        for (qsizetype i = 0; i < grid->data().size(); ++i)
            if (grid->data()[i]->account == account)
                return grid->data()[i]->affiliation;
        return QStringLiteral("absent");
    };
    // The grid must show the old role first; otherwise the admin role seen later could come from
    // its initial load instead of an update.
    ASSERT_TRUE(
        waitUntil([&] { return gridRole(QStringLiteral("200002")) == QLatin1String("member"); }));

    page->didRightMouseRow(rowOf(QStringLiteral("200002")));
    page->setAdmin();
    ASSERT_TRUE(waitUntil([] { return GroupNetFixture::openAlert() != nullptr; }));
    GroupNetFixture::openAlert()->buttons().value(0)->click();
    // The report shows that the server handled the change and kept the notice back, so the update
    // awaited next has to come from the panel.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("group-push-held"), 10000).isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        return gridRole(QStringLiteral("200002")) == QLatin1String("admin");
    })) << "the group page still shows the old role";
    EXPECT_TRUE(waitUntil([&] {
        return rowOf(QStringLiteral("200002")) == 1 &&
               page->sortArray()[1]->affiliation == QLatin1String("admin");
    }));
    // The admin's tile, right after the owner's, wears the mark.
    EXPECT_EQ(grid->data().value(1) ? grid->data()[1]->account : QString(),
              QStringLiteral("200002"));
    MemberGridViewItem* tile = grid->tileAt(1);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->hasBadge());
    // The window controller is a shared instance that outlives this test, so its window is closed
    // here.
    details.close();
    m_server.command(QStringLiteral("hold-operator-pushes off"));
}
