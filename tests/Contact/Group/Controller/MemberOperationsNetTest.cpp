// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppError.h"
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
#include "Message/groupChat/GroupNetFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Tests sign in and seed groups by phone number, but the client's records and the server's reports
// name people by profile id. That is why the checks below compare values such as 300003 and not
// these constants.
const QString kMe = QStringLiteral("13800000011");
const QString kAdmin = QStringLiteral("13800000012");
const QString kM1 = QStringLiteral("13800000013");
const QString kM2 = QStringLiteral("13800000014");
const QString kPassword = QStringLiteral("pw");
// The user's own custom group, and one in which he is an ordinary member.
const QString kMine = QStringLiteral("own1@conference.q");
const QString kTheirs = QStringLiteral("their1@conference.q");

// A custom group of seven and a discussion group, both his.
const QString kBig = QStringLiteral("big1@conference.q");
const QString kTalk = QStringLiteral("talk1@conference.q");

// Each row holds phone, profile id and nickname. The same rows fill the server's accounts and the
// list handed to sign-in, so both sides agree. The nicknames turn up inside expected alert texts,
// so changing one here means changing those strings too. The rows copy the constants above and
// must stay below them.
const std::tuple<QString, const char*, const char*> kPeople[] = {
    {kMe, "300001", "我自己"},
    {kAdmin, "300002", "管理员甲"},
    {kM1, "300003", "成员乙"},
    {kM2, "300004", "成员丙"},
    {QStringLiteral("13800000015"), "300005", "成员丁"},
    {QStringLiteral("13800000016"), "300006", "成员戊"},
    {QStringLiteral("13800000017"), "300007", "成员己"}};

// Writes the accounts and groups as JSON into a fresh directory and returns the file's path, or an
// empty string when opening or writing fails. The file is closed when `out` goes out of scope, so
// its content is flushed before the caller gets the path.
QString opsSeedFile()
{
    QJsonArray accounts;
    for (const auto& [phone, id, name] : kPeople)
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)},
                                {QStringLiteral("nickName"), QString::fromUtf8(name)}};
    // An owner is not repeated under "members" but still counts as one: the first group lists
    // three and has four people, the second lists two and has three. signIn waits for exactly
    // these totals.
    const QJsonArray groups{
        QJsonObject{{QStringLiteral("jid"), kMine},
                    {QStringLiteral("type"), 2},
                    {QStringLiteral("subject"), QStringLiteral("读书会")},
                    {QStringLiteral("owner"), kMe},
                    {QStringLiteral("admins"), QJsonArray{kAdmin}},
                    {QStringLiteral("members"), QJsonArray{kAdmin, kM1, kM2}}},
        QJsonObject{{QStringLiteral("jid"), kTheirs},
                    {QStringLiteral("type"), 2},
                    {QStringLiteral("subject"), QStringLiteral("跑步群")},
                    {QStringLiteral("owner"), kAdmin},
                    {QStringLiteral("members"), QJsonArray{kMe, kM1}}},
        QJsonObject{{QStringLiteral("jid"), kBig},
                    {QStringLiteral("type"), 2},
                    {QStringLiteral("subject"), QStringLiteral("大群")},
                    {QStringLiteral("owner"), kMe},
                    {QStringLiteral("members"),
                     QJsonArray{kAdmin, kM1, kM2, QStringLiteral("13800000015"),
                                QStringLiteral("13800000016"), QStringLiteral("13800000017")}}},
        QJsonObject{{QStringLiteral("jid"), kTalk},
                    {QStringLiteral("type"), 0},
                    {QStringLiteral("subject"), QStringLiteral("讨论组")},
                    {QStringLiteral("owner"), kMe},
                    {QStringLiteral("members"), QJsonArray{kM1, kM2}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("member-ops-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Picks one value out of a line of space-separated key=value words. For "owner=300001
// admins=300002,300003" and the key "admins", it skips seven characters, the key and its equals
// sign, and returns "300002,300003". Matching the equals sign as well keeps a key from matching a
// longer one that starts the same. A missing key and an empty value both give an empty string.
QString infoField(const QString& line, const QString& key)
{
    for (const QString& word : line.split(QLatin1Char(' '))) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    }
    return {};
}

// Finds the first top-level message box that is visible, carries the alert property and has a text
// passing `accept`. It looks once without waiting and clicks nothing, so callers can poll it or
// watch a question while it stays open. Gives null when nothing matches.
QMessageBox* alertSaying(const std::function<bool(const QString&)>& accept)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool() &&
            accept(box->text()))
            return box;
    }
    return nullptr;
}

// Waits for the alert whose text passes `accept`, answers it with its first button and returns
// its text (empty when none came).
QString answerAlert(const std::function<bool(const QString&)>& accept)
{
    // The predicate stores the match in `box`, so after a successful wait it points to the box
    // found in the last poll.
    QMessageBox* box = nullptr;
    if (!waitUntil([&] { return (box = alertSaying(accept)) != nullptr; }, 10000)) {
        // On a timeout, every message box is reported, even hidden ones or those without the
        // property, to show what came up instead. With no box around, nothing is recorded here and
        // the empty return is the caller's only sign.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* other = qobject_cast<QMessageBox*>(w))
                ADD_FAILURE() << "other alert: " << other->text().toStdString() << " visible "
                              << other->isVisible() << " prop "
                              << other->property(WindowHelpers::kAlertProperty).toBool();
        return {};
    }
    // The text is copied before the click, because closing the box may also destroy it.
    const QString text = box->text();
    // The box needs at least one button, since value(0) of an empty list is null.
    box->buttons().value(0)->click();
    // Lets the work queued by the click run before the caller goes on.
    QApplication::processEvents();
    return text;
}

// Exact-match form: it returns either `text` itself or an empty string, so comparing the result
// with the same text checks that the alert appeared.
QString answerAlert(const QString& text)
{
    return answerAlert([text](const QString& t) { return t == text; });
}

// Runs each test against its own local server seeded with the groups above. A role can be read in
// three places: the grid's data, the client's member cache through roleOf, and the server through
// serverInfo. The tests compare them because a change reaches them at different moments.
class MemberOperationsNetTest : public GroupNetFixture
{
protected:
    MemberOperationsNetTest() : m_server(opsSeedFile()) {}

    void SetUp() override
    {
        // The store is set up before the server starts. A failed assertion here makes the
        // framework skip the test body but still run TearDown.
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
    }
    void TearDown() override
    {
        // The page goes first, while the server connection and the store are still there, and then
        // the rest is undone in the reverse order of SetUp.
        page.reset();
        endServer();
        StoreTest::TearDown();
    }

    // Signs in as kMe and succeeds only once the member lists of kMine and kTheirs are stored,
    // because pages opened later decide roles from them. The other two groups are not waited for;
    // the test using them talks to the server directly.
    bool signIn()
    {
        QList<std::pair<const char*, const char*>> people;
        for (const auto& [phone, id, name] : kPeople)
            people.append(std::pair(id, name));
        return signInAndPullGroups(kMe, QStringLiteral("300001"), kPassword, people) &&
               waitUntil([&] { return membersStored(kMine, 4) && membersStored(kTheirs, 3); });
    }

    // Shows a new info page for the group, filled from the stored group record, and returns its
    // member grid. A second call replaces the page, so a grid from an earlier call must not be
    // used afterwards.
    MemberViewController* openPage(const QString& jid)
    {
        page = std::make_unique<GroupInfoViewController>();
        page->resize(600, 540);
        page->show();
        page->refresh(store().loadGroupInfo(jid));
        TestSupport::pumpFor(1);
        return page->memberViewController();
    }

    // Position of an account in the grid's current data, or -1 when it is absent. Positions can
    // shift when members change, so look them up again after a removal or refresh.
    static qint64 indexOf(MemberViewController* grid, const QString& account)
    {
        for (qsizetype i = 0; i < grid->data().size(); ++i)
            if (grid->data().at(i)->account == account)
                return i;
        return -1;
    }
    // Reads the client's cache, not the grid or the server. An empty result means the account is
    // not in the cached member list.
    static QString roleOf(const QString& group, const QString& account)
    {
        for (const AppUserPtr& m : NBCacheManager::sharedInstance().groupMember(group))
            if (m->account == account)
                return m->affiliation;
        return {};
    }
    QString serverInfo(const QString& group, const QString& key)
    {
        return infoField(m_server.command(QStringLiteral("group-info ") + group), key);
    }

    DevServer m_server;
    std::unique_ptr<GroupInfoViewController> page;
};

// The three operations build on each other: 300003 joins 300002 as admin, 300004 leaves, and then
// 300002 becomes owner. Reordering them changes the expected values.
TEST_F(MemberOperationsNetTest, TheOwnerAppointsRemovesAndHandsOverThroughTheServer)
{
    ASSERT_TRUE(signIn());
    MemberViewController* grid = openPage(kMine);
    ASSERT_TRUE(grid->isOwner());
    ASSERT_EQ(grid->data().size(), 4);

    // Appoint: the pick is sent, and the role shows once the server took it.
    grid->setAdminAction();
    const qint64 m1 = indexOf(grid, QStringLiteral("300003"));
    grid->seleteUser(m1, grid->tileAt(m1));
    grid->finishAction();
    // finishAction has already returned with the question still open, so the test itself has to
    // answer it before anything is confirmed.
    EXPECT_EQ(answerAlert(QStringLiteral("您确定要更改成员的管理员身份吗？")),
              QStringLiteral("您确定要更改成员的管理员身份吗？"));
    EXPECT_EQ(answerAlert(QStringLiteral("设置成功")), QStringLiteral("设置成功"));
    // Only 300003 was picked, yet 300002 must still be listed: appointing adds to the existing
    // admins and does not replace them.
    EXPECT_EQ(serverInfo(kMine, QStringLiteral("admins")), QStringLiteral("300002,300003"));
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300003")), QStringLiteral("admin"));
    EXPECT_EQ(grid->mode(), MemberViewController::Mode::Browse);
    // The cache is checked at once after the success alert, while the grid's own data may follow
    // later and is therefore polled.
    ASSERT_TRUE(waitUntil([&] {
        const qint64 i = indexOf(grid, QStringLiteral("300003"));
        return i >= 0 && grid->data().at(i)->affiliation == QLatin1String("admin");
    }));

    // Remove: no question; the tile goes once the server and the group list agree.
    grid->deleteAction();
    grid->deleteUser(indexOf(grid, QStringLiteral("300004")));
    ASSERT_TRUE(waitUntil([&] { return indexOf(grid, QStringLiteral("300004")) < 0; }, 10000));
    EXPECT_FALSE(serverInfo(kMine, QStringLiteral("members")).contains(QLatin1String("300004")));
    EXPECT_EQ(grid->numberTextField()->text(), QStringLiteral("人数: 3"));
    EXPECT_EQ(grid->mode(), MemberViewController::Mode::Browse);

    // Hand over: the server makes the admin owner, and the page turns to a member's.
    grid->transferAction();
    // Looked up afresh, since the removal may have moved the tiles.
    const qint64 admin = indexOf(grid, QStringLiteral("300002"));
    grid->seleteUser(admin, grid->tileAt(admin));
    grid->finishAction();
    EXPECT_EQ(answerAlert(QStringLiteral("您确定将群主转让给管理员甲?")),
              QStringLiteral("您确定将群主转让给管理员甲?"));
    // Waits on the prefix but compares the whole text, so a wrong ending shows up as a readable
    // mismatch and not as a timeout.
    EXPECT_EQ(
        answerAlert([](const QString& t) { return t.startsWith(QStringLiteral("转让群主成功")); }),
        QStringLiteral("转让群主成功，您已将群转让给管理员甲，您已成为普通成员"));
    EXPECT_EQ(serverInfo(kMine, QStringLiteral("owner")), QStringLiteral("300002"));
    EXPECT_TRUE(waitUntil([&] { return page->decidedRole() == QLatin1String("member"); }));
    EXPECT_FALSE(grid->isOwner());
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300001")), QStringLiteral("member"));
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300002")), QStringLiteral("owner"));
    // Gives the page time to settle before the picture is taken. No check depends on the picture.
    TestSupport::pumpFor(600);
    page->grab().save(TestSupport::freshDir(QStringLiteral("screens")) +
                      QStringLiteral("/member-ops-after-transfer.png"));
}

// A refresh that lands while the question is open (a push made the groups synchronise) ends the
// mode and empties the grid's picks; what the user confirmed is still what is sent and stored.
TEST_F(MemberOperationsNetTest, ARefreshWhileTheQuestionIsOpenKeepsTheConfirmedChoice)
{
    ASSERT_TRUE(signIn());
    MemberViewController* grid = openPage(kMine);
    ASSERT_TRUE(grid->isOwner());
    // The order matters: wait until the question is visible, post the reload while it is still
    // open, let the refresh run, and only then answer. alertSaying is used for the wait because
    // answerAlert would click too early.
    const auto refreshWhenAsked = [](const QString& question) {
        EXPECT_TRUE(waitUntil([&] {
            return alertSaying([&](const QString& t) { return t == question; }) != nullptr;
        }));
        NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
        QApplication::processEvents();
        return answerAlert(question);
    };

    grid->setAdminAction();
    const qint64 m1 = indexOf(grid, QStringLiteral("300003"));
    grid->seleteUser(m1, grid->tileAt(m1));
    grid->finishAction();
    EXPECT_FALSE(refreshWhenAsked(QStringLiteral("您确定要更改成员的管理员身份吗？")).isEmpty());
    EXPECT_EQ(grid->mode(), MemberViewController::Mode::Browse) << "the refresh ended the mode";
    EXPECT_EQ(answerAlert(QStringLiteral("设置成功")), QStringLiteral("设置成功"));
    EXPECT_EQ(serverInfo(kMine, QStringLiteral("admins")), QStringLiteral("300002,300003"))
        << "the admin kept his role and the pick was added";
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300002")), QStringLiteral("admin"));
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300003")), QStringLiteral("admin"));

    grid->transferAction();
    const qint64 admin = indexOf(grid, QStringLiteral("300002"));
    grid->seleteUser(admin, grid->tileAt(admin));
    grid->finishAction();
    EXPECT_FALSE(refreshWhenAsked(QStringLiteral("您确定将群主转让给管理员甲?")).isEmpty());
    // The refresh has emptied the picks by now, so the transfer that succeeds below cannot be
    // reading them from the grid.
    EXPECT_TRUE(grid->transforArray().isEmpty());
    EXPECT_FALSE(answerAlert([](const QString& t) {
                     return t.startsWith(QStringLiteral("转让群主成功"));
                 }).isEmpty());
    EXPECT_EQ(serverInfo(kMine, QStringLiteral("owner")), QStringLiteral("300002"));
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300001")), QStringLiteral("member"));
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300002")), QStringLiteral("owner"));
    // A hand-over changes only the old and the new owner; the other admin keeps his role.
    EXPECT_EQ(roleOf(kMine, QStringLiteral("300003")), QStringLiteral("admin"));
    EXPECT_TRUE(waitUntil([&] { return page->decidedRole() == QLatin1String("member"); }));
    EXPECT_FALSE(grid->isOwner());
}

// Makes the client believe kMe owns kTheirs, so the page offers the owner's actions and the
// refusal has to come from the server. Both appointing and handing over are tried.
TEST_F(MemberOperationsNetTest, AStaleOwnerRecordIsRefusedByTheServerAndNothingChanges)
{
    ASSERT_TRUE(signIn());
    // The store says he owns the group; the server knows he does not.
    QList<AppUserPtr> members = NBCacheManager::sharedInstance().groupMember(kTheirs);
    QList<AppUserPtr> stale;
    for (const AppUserPtr& m : members) {
        // Each record is copied before its role is changed, so the objects handed out by the cache
        // stay as they were. The roles of 300001 and 300002 are swapped, and 300003 passes through
        // unchanged.
        auto copy = std::make_shared<AppUser>(*m);
        if (copy->account == QLatin1String("300001"))
            copy->affiliation = QStringLiteral("owner");
        else if (copy->account == QLatin1String("300002"))
            copy->affiliation = QStringLiteral("member");
        stale << copy;
    }
    ASSERT_TRUE(store().insertGroupMemberUseTransaction(stale));
    // The cache must be reloaded after the store is written and before the page opens, or the page
    // could still decide on the old roles.
    NBCacheManager::sharedInstance().reloadGroupMembers(kTheirs);
    MemberViewController* grid = openPage(kTheirs);
    ASSERT_TRUE(grid->isOwner());
    ASSERT_TRUE(grid->setAdminBth()->isVisibleTo(grid));

    grid->setAdminAction();
    const qint64 m1 = indexOf(grid, QStringLiteral("300003"));
    grid->seleteUser(m1, grid->tileAt(m1));
    grid->finishAction();
    answerAlert(QStringLiteral("您确定要更改成员的管理员身份吗？"));
    // Accepts any alert that is neither a question nor the success message, so the refusal's
    // wording is not fixed here. If the server had agreed, this wait would run out and return an
    // empty text.
    const QString refused = answerAlert([](const QString& t) {
        return t != QStringLiteral("设置成功") && !t.startsWith(QStringLiteral("您确定"));
    });
    EXPECT_FALSE(refused.isEmpty()) << "the refusal is shown";
    // Shows that the request reached the server and was turned down there, not stopped in the
    // client.
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("setadmin 0020401")).isEmpty());
    EXPECT_EQ(serverInfo(kTheirs, QStringLiteral("admins")), QString());
    EXPECT_EQ(roleOf(kTheirs, QStringLiteral("300003")), QStringLiteral("member"));
    EXPECT_EQ(grid->mode(), MemberViewController::Mode::SetAdmin) << "the mode stays to retry";

    // The refused attempt left the grid in SetAdmin mode, so it is cancelled before the transfer
    // starts. The index m1 is reused because no member was added or removed.
    grid->cancleAction();
    grid->transferAction();
    grid->seleteUser(m1, grid->tileAt(m1));
    grid->finishAction();
    answerAlert(QStringLiteral("您确定将群主转让给成员乙?"));
    EXPECT_FALSE(answerAlert([](const QString& t) {
                     return !t.startsWith(QStringLiteral("您确定")) &&
                            !t.startsWith(QStringLiteral("转让群主成功"));
                 }).isEmpty());
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("transferowner 0020401")).isEmpty());
    EXPECT_EQ(serverInfo(kTheirs, QStringLiteral("owner")), QStringLiteral("300002"));
    EXPECT_EQ(roleOf(kTheirs, QStringLiteral("300001")), QStringLiteral("owner"))
        << "the store keeps what it had; nothing was confirmed";
    EXPECT_EQ(roleOf(kTheirs, QStringLiteral("300003")), QStringLiteral("member"));
}

// Calls XMPPManager directly without a page, so the limits tested are the server's and not those
// of the grid.
TEST_F(MemberOperationsNetTest, TheServerKeepsFiveAdminsAtMostAndRolesToCustomGroups)
{
    ASSERT_TRUE(signIn());
    // Sends one request that makes `admins` admins and `members` ordinary members, then waits for
    // the answer. No answer in time counts as false, the same as a refusal.
    const auto ask = [](const QString& group, const QStringList& admins,
                        const QStringList& members) {
        std::optional<bool> ok;
        XMPPManager::sharedInstance().setCustomGroup(
            group, admins, members, [&](bool done, const AppError&) { ok = done; });
        waitUntil([&] { return ok.has_value(); }, 10000);
        return ok.value_or(false);
    };
    // Requests take ids with "@q" appended, so 300002 becomes 300002@q, while the server's reports
    // give the bare ids.
    const auto jids = [](std::initializer_list<const char*> ids) {
        QStringList out;
        for (const char* id : ids)
            out << QString::fromLatin1(id) + QStringLiteral("@q");
        return out;
    };
    // Six at once is over the limit, and the whole request is refused: the admin list stays empty
    // and is not filled with the first five.
    EXPECT_FALSE(ask(kBig, jids({"300002", "300003", "300004", "300005", "300006", "300007"}), {}));
    EXPECT_EQ(serverInfo(kBig, QStringLiteral("admins")), QString());
    EXPECT_TRUE(ask(kBig, jids({"300002", "300003", "300004", "300005", "300006"}), {}));
    EXPECT_FALSE(ask(kBig, jids({"300007"}), {})) << "a sixth admin";
    // Both lists travel in one request and count together: five admins less one plus one is still
    // five, so this passes where adding 300007 alone made six.
    EXPECT_TRUE(ask(kBig, jids({"300007"}), jids({"300002"}))) << "one out, one in";
    EXPECT_EQ(serverInfo(kBig, QStringLiteral("admins")),
              QStringLiteral("300003,300004,300005,300006,300007"));
    // A discussion group has neither admins nor a hand-over.
    EXPECT_FALSE(ask(kTalk, jids({"300003"}), {}));
    // Kept as an optional so that the test can first insist on an answer and then check that it
    // was a refusal.
    std::optional<bool> handed;
    XMPPManager::sharedInstance().deliverCustomGroup(
        kTalk, QStringLiteral("300003@q"), 0, [&](bool ok, const AppError&) { handed = ok; });
    ASSERT_TRUE(waitUntil([&] { return handed.has_value(); }, 10000));
    EXPECT_FALSE(*handed);
    EXPECT_EQ(serverInfo(kTalk, QStringLiteral("owner")), QStringLiteral("300001"));
}

} // namespace
