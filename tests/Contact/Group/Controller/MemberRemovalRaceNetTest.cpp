// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/View/MemberGridViewItem.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/groupChat/GroupNetFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <algorithm>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The signed-in account and the owner of kGroup in the seed. It has to stay the phone of the first
// row of kPeople, whose id 500001 signIn passes along with it.
const QString kMe = QStringLiteral("13800000031");
const QString kPassword = QStringLiteral("pw");
const QString kGroup = QStringLiteral("race1@conference.q");

// One row serves both sides of the test: the seed and the server's member commands take the phone,
// while the grid's entries are compared by id, which is what AppUser::account holds here.
struct Person
{
    const char* phone;
    const char* id;
    const char* name;
};
// The owner, an admin, three members, and two who are not in the group yet.
const Person kPeople[] = {
    {"13800000031", "500001", "群主"},    {"13800000032", "500002", "管理员"},
    {"13800000033", "500003", "成员一"},  {"13800000034", "500004", "成员二"},
    {"13800000035", "500005", "成员三"},  {"13800000036", "500006", "新成员甲"},
    {"13800000037", "500007", "新成员乙"}};
// These ids have to be rows of kPeople, so that phoneOf finds them, and have to stay out of the
// seeded member list, or the wait for their arrival would pass before they were added.
const QStringList kNewcomers = {QStringLiteral("500006"), QStringLiteral("500007")};

// Turns an id read from the grid into the phone a server command takes, so "500003" gives
// "13800000033". An id that is not in kPeople gives an empty string.
QString phoneOf(const QString& id)
{
    for (const Person& p : kPeople)
        if (id == QLatin1String(p.id))
            return QString::fromLatin1(p.phone);
    return {};
}

// Writes the server's starting state as JSON in a fresh directory and returns its path, or an
// empty string when the file can't be opened or written. It runs while the fixture is being
// constructed, before SetUp starts the server.
QString raceSeedFile()
{
    QJsonArray accounts;
    for (const Person& p : kPeople)
        accounts << QJsonObject{{QStringLiteral("phone"), QString::fromLatin1(p.phone)},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(p.id)},
                                {QStringLiteral("nickName"), QString::fromUtf8(p.name)}};
    // The group starts with five people: the owner, named separately, and the four listed as
    // members. The admin stands in both "admins" and "members". signIn and the test's first checks
    // count on this five.
    const QJsonArray groups{
        QJsonObject{{QStringLiteral("jid"), kGroup},
                    {QStringLiteral("type"), 2},
                    {QStringLiteral("subject"), QStringLiteral("赛跑")},
                    {QStringLiteral("owner"), kMe},
                    {QStringLiteral("admins"), QJsonArray{QStringLiteral("13800000032")}},
                    {QStringLiteral("members"),
                     QJsonArray{QStringLiteral("13800000032"), QStringLiteral("13800000033"),
                                QStringLiteral("13800000034"), QStringLiteral("13800000035")}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("removal-race-seed")) + QStringLiteral("/seed.json");
    // The destructor closes the file as the function returns, which flushes the buffered JSON
    // before the server is given the path.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// What happens to the group between the removal's request and its answer.
enum class Meanwhile {
    // The owner on another terminal removes the first member: the pushed change makes the
    // groups synchronise, and the grid is rebuilt without him nor the one being removed.
    OtherRemovedElsewhere,
    // The owner on another terminal adds two members (the groups synchronise the members of a
    // group whose count changed): the rebuilt list has the newcomers and no longer the one being
    // removed.
    NewcomerAddedElsewhere,
    // A pushed role change makes the last member an admin and the grid is rebuilt from the
    // cache: the one being removed is still listed, one place further on.
    RolesPushed,
};

// One way the grid can change under a waiting removal. The name becomes the last part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct RaceCase
{
    const char* name;
    Meanwhile meanwhile;
    // The plain member removed: 0 the first shown, -1 the last.
    int target;
};

// Each case signs in to a local server, opens the group page and removes a member while the server
// holds back its answer. The group is then changed from elsewhere, the answer is let through, and
// the grid is compared with the list worked out along the way. The helpers read the same state
// from three sides: the grid's data, the tiles on show and the server's own member list.
class MemberRemovalRaceNetTest : public GroupNetFixture,
                                 public ::testing::WithParamInterface<RaceCase>
{
protected:
    MemberRemovalRaceNetTest() : m_server(raceSeedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
    }
    // The order matters. A failed assertion can leave the server holding answers, so these are
    // released first; the page goes while the server and store it works with are still up, and the
    // store goes last. After a test that ran to its end the command is simply sent a second time.
    void TearDown() override
    {
        m_server.command(QStringLiteral("hold-removal-answers off"));
        m_page.reset();
        endServer();
        StoreTest::TearDown();
    }

    // True once the sign-in has worked and the group's five members are stored. The second wait is
    // skipped when the first step fails. openGrid reads the group from the store, so this has to
    // come before it.
    bool signIn()
    {
        QList<std::pair<const char*, const char*>> people;
        for (const Person& p : kPeople)
            people.append(std::pair(p.id, p.name));
        return signInAndPullGroups(kMe, QStringLiteral("500001"), kPassword, people) &&
               waitUntil([&] { return membersStored(kGroup, 5); });
    }

    // Builds the page from the stored group and lets events run briefly so that the grid fills.
    // The returned pointer belongs to the page and is dead once m_page is reset.
    MemberViewController* openGrid()
    {
        m_page = std::make_unique<GroupInfoViewController>();
        m_page->resize(600, 540);
        m_page->show();
        m_page->refresh(store().loadGroupInfo(kGroup));
        TestSupport::pumpFor(1);
        return m_page->memberViewController();
    }

    // Ids in the order the grid shows them, so a position in this list is the index that
    // deleteUser takes.
    static QStringList accounts(MemberViewController* grid)
    {
        QStringList out;
        for (const AppUserPtr& m : grid->data())
            out << m->account;
        return out;
    }
    // Keeps the grid's order but leaves out owner and admins. Positions here are therefore not
    // grid indexes: with the owner and one admin ahead, entry 0 is grid index 2.
    static QStringList plainMembers(MemberViewController* grid)
    {
        QStringList out;
        for (const AppUserPtr& m : grid->data())
            if (m->affiliation == QLatin1String("member"))
                out << m->account;
        return out;
    }
    static QString nameOf(const QString& id)
    {
        for (const Person& p : kPeople)
            if (id == QLatin1String(p.id))
                return QString::fromUtf8(p.name);
        return {};
    }
    // The names on the tiles that are leaving the grid (fading out, no longer among its items).
    static QStringList leavingTiles(MemberViewController* grid)
    {
        QStringList out;
        // A tile counts as leaving when it is still a child of the view and not hidden, yet no
        // longer among the view's items.
        const QList<TileGridItemBase*>& shown = grid->gridView()->visibleAllItems();
        for (MemberGridViewItem* tile : grid->gridView()->findChildren<MemberGridViewItem*>())
            if (!tile->isHidden() && !shown.contains(tile))
                out << tile->nameLabel()->text();
        return out;
    }
    // An entry without a tile is skipped, so the result comes out shorter than the data and the
    // final comparison fails.
    static QStringList tileNames(MemberViewController* grid)
    {
        QStringList out;
        for (qsizetype i = 0; i < grid->data().size(); ++i)
            if (MemberGridViewItem* tile = grid->tileAt(i))
                out << tile->nameLabel()->text();
        return out;
    }
    // Picks the word "members=..." out of the space-separated reply and cuts off its prefix of 8
    // characters. Without such a word the result is empty.
    QString serverMembers()
    {
        for (const QString& word :
             m_server.command(QStringLiteral("group-info ") + kGroup).split(QLatin1Char(' ')))
            if (word.startsWith(QLatin1String("members=")))
                return word.mid(8);
        return {};
    }
    // A message box counts when it is visible and carries the alert property, so other message
    // boxes are ignored.
    static bool alertShown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
                return true;
        return false;
    }

    DevServer m_server;
    std::unique_ptr<GroupInfoViewController> m_page;
};

} // namespace

// The grid's list is rebuilt while the removal waits for its answer; the answer then takes out
// the member it was for, found by JID, or only refreshes when he is gone already.
TEST_P(MemberRemovalRaceNetTest, TheAnswerTakesOutTheMemberItWasFor)
{
    const RaceCase c = GetParam();
    ASSERT_TRUE(signIn());
    MemberViewController* grid = openGrid();
    ASSERT_TRUE(grid->isOwner());
    ASSERT_EQ(grid->data().size(), 5);
    const QStringList plain = plainMembers(grid);
    ASSERT_EQ(plain.size(), 3);
    // -1 picks the last plain member and 0 the first. The cases are set so that the target is not
    // the member the other change touches: the first one is removed elsewhere, the last one is
    // promoted.
    const QString target = c.target < 0 ? plain.last() : plain.at(c.target);
    // The index is taken from the full list, as deleteUser needs it, and is kept for the role
    // case, which checks how far the target has moved.
    const qint64 targetIndex = accounts(grid).indexOf(target);

    // Holding has to be on before deleteUser sends the request, or the answer could arrive before
    // the group has been changed.
    ASSERT_EQ(m_server.command(QStringLiteral("hold-removal-answers on")), QStringLiteral("OK"));
    grid->deleteAction();
    ASSERT_EQ(grid->mode(), MemberViewController::Mode::Delete);
    grid->deleteUser(targetIndex);
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("memmanage"), 10000).isEmpty());
    // Both reports are awaited before anything else is touched. From here the server has dropped
    // the target while the grid still lists him, which is the gap the cases need.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("group-held"), 10000).isEmpty());
    ASSERT_FALSE(serverMembers().contains(target)) << "the server removed him at once";
    ASSERT_TRUE(accounts(grid).contains(target)) << "the grid waits for the answer";

    // The result is worked out from the list as shown now: the target goes in each case, and the
    // branch below adds or removes whoever else changed. That ends at 3, 6 or 4 people.
    QStringList expected = accounts(grid);
    expected.removeOne(target);
    switch (c.meanwhile) {
    case Meanwhile::OtherRemovedElsewhere: {
        const QString other = plain.first();
        ASSERT_NE(other, target);
        ASSERT_EQ(m_server.command(
                      QStringLiteral("group-remove-member %1 %2").arg(kGroup, phoneOf(other))),
                  QStringLiteral("OK"));
        ASSERT_TRUE(waitUntil([&] { return !accounts(grid).contains(other); }, 10000));
        expected.removeOne(other);
        break;
    }
    case Meanwhile::NewcomerAddedElsewhere:
        for (const QString& newcomer : kNewcomers)
            ASSERT_EQ(m_server.command(
                          QStringLiteral("group-add-member %1 %2").arg(kGroup, phoneOf(newcomer))),
                      QStringLiteral("OK"));
        // The newcomers are added by two commands, so both are awaited; the grid could be rebuilt
        // in between with just one of them.
        ASSERT_TRUE(waitUntil(
            [&] {
                return accounts(grid).contains(kNewcomers.first()) &&
                       accounts(grid).contains(kNewcomers.last());
            },
            10000));
        expected << kNewcomers;
        break;
    case Meanwhile::RolesPushed: {
        const QString promoted = plain.last();
        ASSERT_NE(promoted, target);
        ASSERT_TRUE(m_server
                        .command(QStringLiteral("push %1 conference action=setadmin "
                                                "operator=500001@q/devserver room=%2 "
                                                "member=%3@q affiliation=admin")
                                     .arg(kMe, kGroup, promoted))
                        .startsWith(QStringLiteral("OK")));
        // The cache has to hold the new role before the reload is posted, or the grid would be
        // rebuilt with the old one and the target would not move.
        ASSERT_TRUE(waitUntil([&] {
            for (const AppUserPtr& m : NBCacheManager::sharedInstance().groupMember(kGroup))
                if (m->account == promoted)
                    return m->affiliation == QLatin1String("admin");
            return false;
        }));
        NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
        // Admins stand ahead of plain members, so the promoted one slips in before the target and
        // pushes him from index 2 to 3. Index 2 now belongs to the promoted member, so an answer
        // applied by the old index would take out the wrong person.
        ASSERT_TRUE(waitUntil([&] { return accounts(grid).indexOf(target) == targetIndex + 1; }))
            << accounts(grid).join(QLatin1Char(',')).toStdString();
        break;
    }
    }
    // Whatever the rebuild started has settled.
    TestSupport::pumpFor(2 * TileGrid::MoveMs);
    // No tile may still be fading from the rebuild, or it would be mistaken below for one that the
    // answer removed.
    ASSERT_TRUE(leavingTiles(grid).isEmpty());
    // Read before the answer is released, since it decides what the answer should do: fade out one
    // tile, or none.
    const bool stillListed = accounts(grid).contains(target);

    // The tiles leaving when the answer is applied (the member event is sent right after).
    std::optional<QStringList> leaving;
    // Subscribed before the answers are released so that the event can't be missed. The optional
    // tells "no event yet" from "event with no tile leaving", and the first event for this group
    // alone is recorded.
    Disposable watch = NBCacheManager::sharedInstance().deleteMemberSingal().subscribe(
        [&](const QString& groupJid) {
            if (groupJid == kGroup && !leaving)
                leaving = leavingTiles(grid);
        });
    ASSERT_TRUE(m_server.command(QStringLiteral("hold-removal-answers off"))
                    .startsWith(QStringLiteral("OK 1")));
    ASSERT_TRUE(waitUntil([&] { return leaving.has_value(); }, 10000));
    watch.dispose();
    if (stillListed) {
        EXPECT_EQ(leaving->join(QLatin1Char(',')).toStdString(), nameOf(target).toStdString())
            << "the tile that goes is his";
    } else {
        EXPECT_TRUE(leaving->isEmpty())
            << "nobody else's tile goes: " << leaving->join(QLatin1Char(',')).toStdString();
    }

    // Both lists are sorted because newcomers were appended to the expected one, while the grid
    // orders by role and presence. This check is about who is listed, not where.
    std::sort(expected.begin(), expected.end());
    const auto settled = [&] {
        QStringList now = accounts(grid);
        std::sort(now.begin(), now.end());
        return now == expected;
    };
    EXPECT_TRUE(waitUntil(settled, 10000))
        << "shown " << accounts(grid).join(QLatin1Char(',')).toStdString() << ", expected "
        << expected.join(QLatin1Char(',')).toStdString();
    // Checked once more after the animations, so that a late rebuild bringing the target back, or
    // dropping someone else, is caught.
    TestSupport::pumpFor(2 * TileGrid::MoveMs);
    EXPECT_TRUE(settled());
    EXPECT_EQ(grid->numberTextField()->text(), QStringLiteral("人数: %1").arg(expected.size()));
    // Unlike the sorted check, this compares position by position: the tile at each index has to
    // show the name of the entry at that index.
    QStringList names;
    for (const AppUserPtr& m : grid->data())
        names << nameOf(m->account);
    EXPECT_EQ(tileNames(grid).join(QLatin1Char(',')).toStdString(),
              names.join(QLatin1Char(',')).toStdString())
        << "each tile shows its entry";
    EXPECT_EQ(grid->mode(), MemberViewController::Mode::Browse);
    EXPECT_FALSE(alertShown()) << "a removal that succeeded shows no failure";
}

// Gives three tests, each with its own fixture and server object. The targets are chosen to stay
// clear of the member each branch changes.
INSTANTIATE_TEST_SUITE_P(
    Rebuilt, MemberRemovalRaceNetTest,
    ::testing::Values(RaceCase{"OtherRemovedElsewhere", Meanwhile::OtherRemovedElsewhere, -1},
                      RaceCase{"NewcomerAddedElsewhere", Meanwhile::NewcomerAddedElsewhere, 0},
                      RaceCase{"RolesPushed", Meanwhile::RolesPushed, 0}),
    [](const auto& info) { return std::string(info.param.name); });
