// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/View/MemberGridViewItem.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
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

// Checks that a group member list the server was asked for before a role change, but delivers
// after it, does not bring the old roles back. The fixture seeds one group of four, signs its
// owner in and opens the conversation page with its member panel. Each test then keeps to one
// order: the server holds its lists back, a member is removed so that a list is asked for, the
// owner changes roles, and the held lists are let go. The roles must then agree in the cache, the
// store and the panel.
const QString kOwner = QStringLiteral("13800000021");
const QString kPassword = QStringLiteral("pw");
const QString kGroup = QStringLiteral("stale1@conference.q");
const QString kFirst = QStringLiteral("400002");
const QString kSecond = QStringLiteral("400003");

// Phone, profile id and nickname of each person. The first row is the owner, because its phone
// equals kOwner; kFirst and kSecond are the ids of the second and third rows, so these values must
// change together.
const std::tuple<const char*, const char*, const char*> kStalePeople[] = {
    {"13800000021", "400001", "主人"},
    {"13800000022", "400002", "成员甲"},
    {"13800000023", "400003", "成员乙"},
    {"13800000024", "400004", "成员丙"}};

// A custom group of four whose owner signs in.
QString staleSeedFile()
{
    QJsonArray accounts;
    QJsonArray members;
    for (const auto& [phone, id, name] : kStalePeople) {
        accounts << QJsonObject{{QStringLiteral("phone"), QString::fromLatin1(phone)},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)},
                                {QStringLiteral("nickName"), QString::fromUtf8(name)}};
        // The owner is named under "owner" instead, so three members and the owner make up the
        // four people signIn waits for.
        if (QString::fromLatin1(phone) != kOwner)
            members << QString::fromLatin1(phone);
    }
    const QJsonArray groups{QJsonObject{{QStringLiteral("jid"), kGroup},
                                        {QStringLiteral("type"), 2},
                                        {QStringLiteral("subject"), QStringLiteral("旧名单")},
                                        {QStringLiteral("owner"), kOwner},
                                        {QStringLiteral("members"), members}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("stale-members-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    // A failed open or write gives an empty path. On success the file is closed, and so flushed,
    // when `out` goes out of scope, before the caller can use the path.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Reads one value from a line of space-separated key=value words: for key "admins", the word
// "admins=400002" gives "400002". A missing key and an empty value both give an empty string, so a
// caller cannot tell them apart.
QString infoOf(const QString& line, const QString& key)
{
    for (const QString& word : line.split(QLatin1Char(' '))) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    }
    return {};
}

// An account that is not in the list gives an empty role, which the first test uses to show that
// the removed member is gone. Null entries are skipped.
QString roleIn(const QList<AppUserPtr>& members, const QString& account)
{
    for (const AppUserPtr& m : members) {
        if (m && m->account == account)
            return m->affiliation;
    }
    return {};
}

class StaleMemberListNetTest : public GroupNetFixture
{
protected:
    // The seed is written while the constructor argument is evaluated, so the file exists before
    // the server object is built from its path.
    StaleMemberListNetTest() : m_server(staleSeedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
    }
    void TearDown() override
    {
        // Holding is switched off first, as a test that stopped at a failed assertion may have
        // left it on. The pages go before endServer drops the client guard, and the store is taken
        // down last.
        m_server.command(QStringLiteral("hold-member-answers off"));
        groupPage.reset();
        page.reset();
        endServer();
        StoreTest::TearDown();
    }

    // True once all four members can be read back from the store, not merely when the pull reports
    // success; membersStored reloads the cache on each try.
    bool signIn()
    {
        QList<std::pair<const char*, const char*>> people;
        for (const auto& [phone, id, name] : kStalePeople)
            people.append(std::pair(id, name));
        return signInAndPullGroups(kOwner, QStringLiteral("400001"), kPassword, people) &&
               waitUntil([&] { return membersStored(kGroup, 4); });
    }

    // Needs signIn first, because the page is opened from the group record in the store. The panel
    // must be shown before rowOf and the menu actions are used.
    void openGroup()
    {
        page = openGroupPage(kGroup);
        page->showGroupMember();
    }

    // Looks the row up afresh on each call, since a removal shifts the rows. -1 means the account
    // is not in the panel, which is what releaseHeldLists waits for.
    qint64 rowOf(const QString& account) const
    {
        for (qsizetype i = 0; i < page->sortArray().size(); ++i)
            if (page->sortArray()[i]->account == account)
                return i;
        return -1;
    }

    // Through the panel's menu, as the owner does it: the row's action, then 确定.
    bool changeAdminOf(const QString& account, bool make)
    {
        // setAdmin and cancelAdmin take no argument: the right click on the row is what tells them
        // whom to act on.
        page->didRightMouseRow(rowOf(account));
        make ? page->setAdmin() : page->cancelAdmin();
        if (!waitUntil([] { return GroupNetFixture::openAlert() != nullptr; }))
            return false;
        GroupNetFixture::openAlert()->buttons().value(0)->click();
        // Waits for the new role in the cache alone; the store and the panel are compared later by
        // everywhere.
        return waitUntil([&] {
            return roleIn(NBCacheManager::sharedInstance().groupMember(kGroup), account) ==
                   (make ? QLatin1String("admin") : QLatin1String("member"));
        });
    }

    // Asks the server itself, so a test can confirm that a change took effect there and not just
    // in the program.
    QString serverInfo(const QString& key)
    {
        return infoOf(m_server.command(QStringLiteral("group-info ") + kGroup), key);
    }

    // Holds the member lists back, removes the second member from the panel (whose group
    // synchronisation asks for them) and waits until that list is held.
    bool removeWithListHeld()
    {
        // Holding must be on before the removal. Otherwise the list could be answered at once and
        // would no longer be older than the role change that follows.
        if (m_server.command(QStringLiteral("hold-member-answers on")) != QLatin1String("OK"))
            return false;
        page->didRightMouseRow(rowOf(kSecond));
        page->removeMember();
        return !m_server.waitForReport(QStringLiteral("group-held"), 10000).isEmpty() &&
               !serverInfo(QStringLiteral("members")).contains(kSecond);
    }

    // Sends the held lists, then waits for the removal's completion, which comes after them.
    bool releaseHeldLists()
    {
        return m_server.command(QStringLiteral("hold-member-answers off"))
                   .startsWith(QStringLiteral("OK")) &&
               waitUntil([&] { return rowOf(kSecond) < 0; }, 10000);
    }

    // The role of `account` in the cache, the store and the panel all equal `role`.
    bool everywhere(const QString& account, const QString& role)
    {
        // The row is tested before it indexes the panel's array, so a missing account gives false
        // and waitUntil can go on polling.
        const qint64 row = rowOf(account);
        return roleIn(NBCacheManager::sharedInstance().groupMember(kGroup), account) == role &&
               roleIn(store().loadGroupMember(kGroup), account) == role && row >= 0 &&
               page->sortArray()[row]->affiliation == role;
    }
    std::string rolesOf(const QString& account)
    {
        return QStringLiteral("cache %1, store %2")
            .arg(roleIn(NBCacheManager::sharedInstance().groupMember(kGroup), account),
                 roleIn(store().loadGroupMember(kGroup), account))
            .toStdString();
    }

    // The guard in the base class is built from this server and would outlive it by member order,
    // so TearDown resets it explicitly.
    DevServer m_server;
    std::unique_ptr<GroupChatViewController> page;
    std::unique_ptr<GroupInfoViewController> groupPage;
};

// The member list the removal's synchronisation asked for is answered only after the owner took
// the admin role back: it still names the member an admin, and must not be what is kept.
TEST_F(StaleMemberListNetTest, AListAskedBeforeAnOwnRoleChangeDoesNotBringTheOldRoleBack)
{
    ASSERT_TRUE(signIn());
    openGroup();
    ASSERT_EQ(page->sortArray().size(), 4);
    ASSERT_TRUE(page->isOwner());

    ASSERT_TRUE(changeAdminOf(kFirst, true));
    ASSERT_EQ(serverInfo(QStringLiteral("admins")), kFirst);

    // kFirst is still an admin at the server when this list is asked for; the next step takes the
    // role back while the list waits.
    ASSERT_TRUE(removeWithListHeld());
    ASSERT_TRUE(changeAdminOf(kFirst, false));
    ASSERT_TRUE(serverInfo(QStringLiteral("admins")).isEmpty());
    ASSERT_TRUE(releaseHeldLists());

    // Three stored members are the four seeded less the removed one. Checking the count too shows
    // that the late list still did its work for the membership, while its role for kFirst was not
    // kept.
    const auto settled = [&] {
        const QList<AppUserPtr> stored = store().loadGroupMember(kGroup);
        return everywhere(kFirst, QStringLiteral("member")) && roleIn(stored, kSecond).isEmpty() &&
               stored.size() == 3;
    };
    EXPECT_TRUE(waitUntil(settled, 10000)) << rolesOf(kFirst);
    EXPECT_EQ(page->sortArray().size(), 3);
    TestSupport::pumpFor(300);
    page->grab().save(TestSupport::freshDir(QStringLiteral("screens")) +
                      QStringLiteral("/stale-member-list.png"));
}

} // namespace

// The same with the hand-over, made on the group page's grid while the panel is open: the held list
// still names the owner and the admin as they were.
TEST_F(StaleMemberListNetTest, AListAskedBeforeAHandOverDoesNotMakeTheOldOwnerOwnerAgain)
{
    ASSERT_TRUE(signIn());
    openGroup();
    ASSERT_TRUE(changeAdminOf(kFirst, true));
    groupPage = std::make_unique<GroupInfoViewController>();
    groupPage->resize(600, 540);
    groupPage->show();
    groupPage->refresh(store().loadGroupInfo(kGroup));
    MemberViewController* grid = groupPage->memberViewController();
    ASSERT_TRUE(waitUntil([&] { return grid->isOwner(); }));

    ASSERT_TRUE(removeWithListHeld());
    // The position is searched for only once the grid is filled, and -1 stops the test before it
    // could be used as an index.
    ASSERT_TRUE(waitUntil([&] { return grid->data().size() == 4; }));
    grid->transferAction();
    qint64 first = -1;
    for (qsizetype i = 0; i < grid->data().size(); ++i) {
        if (grid->data().at(i)->account == kFirst)
            first = i;
    }
    ASSERT_GE(first, 0);
    grid->seleteUser(first, grid->tileAt(first));
    grid->finishAction();
    ASSERT_TRUE(waitUntil([] { return GroupNetFixture::openAlert() != nullptr; }));
    ASSERT_TRUE(
        GroupNetFixture::openAlert()->text().startsWith(QStringLiteral("您确定将群主转让给")));
    GroupNetFixture::openAlert()->buttons().value(0)->click();
    QMessageBox* done = nullptr;
    // Two alerts follow each other here, the question and then the success message. Matching the
    // text keeps the wait from ending on the first one if it is still visible.
    ASSERT_TRUE(waitUntil([&] {
        done = GroupNetFixture::openAlert();
        return done && done->text().startsWith(QStringLiteral("转让群主成功"));
    }));
    done->buttons().value(0)->click();
    ASSERT_EQ(serverInfo(QStringLiteral("owner")), kFirst);
    ASSERT_TRUE(releaseHeldLists());

    // Both sides of the hand-over are checked, as the held list would undo both: it names 400001
    // as owner and kFirst as admin.
    EXPECT_TRUE(waitUntil(
        [&] {
            return everywhere(kFirst, QStringLiteral("owner")) &&
                   everywhere(QStringLiteral("400001"), QStringLiteral("member"));
        },
        10000))
        << "new owner: " << rolesOf(kFirst)
        << "; former owner: " << rolesOf(QStringLiteral("400001"));
    EXPECT_FALSE(page->isOwner());
    TestSupport::pumpFor(300);
    page->grab().save(TestSupport::freshDir(QStringLiteral("screens")) +
                      QStringLiteral("/stale-member-list-hand-over.png"));
}
