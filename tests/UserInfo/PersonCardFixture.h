/*
 * Sets up a signed-in client against a local server for the person card tests. seedFile() writes
 * the people, organisations and group to a JSON file, which the Fixture constructor hands to its
 * server; SetUp starts that server and connects the client guard to it. A test then calls
 * signIn(), which must succeed before the other requests, and reads results back through the
 * store. fetch() turns the model's callback into a return value by running the event loop.
 * ClockGuard is separate: a test creates one when it needs time to pass faster than it does.
 */
#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/Clock.h"
#include "UserInfo/Model/PersonInfoViewModel.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <atomic>
#include <optional>

// The signed-in user, a friend with a full profile, a colleague of his company and his school who
// is not a friend, and a stranger: the people a person card tells apart, served by the local
// server.
namespace PersonCard {

inline const QString kPassword = QStringLiteral("pw");
inline const QString kMe = QStringLiteral("300001");
inline const QString kFriend = QStringLiteral("300002");
inline const QString kColleague = QStringLiteral("300003");
inline const QString kStranger = QStringLiteral("300004");
// The seed repeats these phone numbers as literals for the accounts, friends, organisations and
// group, so a change here has to be made there too.
inline const QString kMyPhone = QStringLiteral("13800000001");
inline const QString kFriendPhone = QStringLiteral("13800000002");
inline const QString kGroup = QStringLiteral("c9@conference.q");

// Returns the path of the written file, or an empty string when it cannot be opened or written.
inline QString seedFile()
{
    QJsonArray accounts;
    // Accounts share one password. Names are passed as UTF-8 and converted as such, while phones
    // are plain ASCII.
    const auto account = [](const char* phone, const QString& id, const char* name, int sex) {
        return QJsonObject{{QStringLiteral("phone"), QString::fromLatin1(phone)},
                           {QStringLiteral("password"), kPassword},
                           {QStringLiteral("profileId"), id},
                           {QStringLiteral("nickName"), QString::fromUtf8(name)},
                           {QStringLiteral("sex"), sex}};
    };
    // The user has no birthday, address, home town or school here; only the friend below has a
    // full profile.
    accounts << account("13800000001", kMe, "周明", 1);
    QJsonObject fr = account("13800000002", kFriend, "林小雨", 2);
    fr.insert(QStringLiteral("birthday"), QStringLiteral("1990-05-07 00:00:00.000"));
    fr.insert(QStringLiteral("address"), QStringLiteral("广东@/深圳@/南山@/高新南一道"));
    fr.insert(QStringLiteral("hometown"), QStringLiteral("湖南@/长沙@/岳麓"));
    fr.insert(QStringLiteral("school"), QStringLiteral("湖南大学"));
    accounts << fr;
    accounts << account("13800000003", kColleague, "陈工", 1);
    accounts << account("13800000004", kStranger, "路人", 0);
    // An organisation of one department under its root; every member works in that department.
    const auto organisation = [](const QString& id, const char* name, int type, const char* unit,
                                 const QList<QJsonObject>& members) {
        // Department ids are built from the organisation's: 9100 gives the root 91000000, whose
        // parent is "0", and the working department 91000001 under it.
        const QString unitId = id + QStringLiteral("0001");
        const auto department = [](const QString& deptId, const QString& parent,
                                   const QString& title) {
            return QJsonObject{{QStringLiteral("deptId"), deptId},
                               {QStringLiteral("parentId"), parent},
                               {QStringLiteral("name"), title}};
        };
        QJsonArray people;
        // Each member is taken by value, so the department can be added without touching the
        // caller's list.
        for (QJsonObject member : members) {
            member.insert(QStringLiteral("deptId"), unitId);
            people << member;
        }
        return QJsonObject{
            {QStringLiteral("orgId"), id},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("type"), type},
            {QStringLiteral("departments"),
             QJsonArray{department(id + QStringLiteral("0000"), QStringLiteral("0"),
                                   QString::fromUtf8(name)),
                        department(unitId, id + QStringLiteral("0000"), QString::fromUtf8(unit))}},
            {QStringLiteral("members"), people}};
    };
    // The user has no office phone or email in the company while his colleague has both, so one
    // seed covers empty and filled cards.
    const QJsonObject company =
        organisation(QStringLiteral("9100"), "云帆科技有限公司", 0, "研发部",
                     {QJsonObject{{QStringLiteral("phone"), QStringLiteral("13800000001")},
                                  {QStringLiteral("duty"), QStringLiteral("工程师")}},
                      QJsonObject{{QStringLiteral("phone"), QStringLiteral("13800000003")},
                                  {QStringLiteral("duty"), QStringLiteral("经理")},
                                  {QStringLiteral("telOffice"), QStringLiteral("0755-8888 6666")},
                                  {QStringLiteral("email"), QStringLiteral("chen@example.com")}}});
    // A school where the user and his colleague both teach: a teacher's card edits its phone.
    const QJsonObject school = organisation(
        QStringLiteral("9200"), "星海实验小学", 6, "一年级一班",
        {QJsonObject{{QStringLiteral("phone"), QStringLiteral("13800000001")},
                     {QStringLiteral("identity"), QStringLiteral("老师")},
                     {QStringLiteral("duty"), QStringLiteral("班主任")}},
         QJsonObject{{QStringLiteral("phone"), QStringLiteral("13800000003")},
                     {QStringLiteral("identity"), QStringLiteral("老师")},
                     {QStringLiteral("duty"), QStringLiteral("数学老师")},
                     {QStringLiteral("telOffice"), QStringLiteral("0755-2222 3333")}}});
    // Friends, memberships and groups refer to people by phone number, not by profile id. The
    // group's owner is named apart from its members, and the stranger appears in none of these
    // lists.
    const QJsonObject seed{
        {QStringLiteral("accounts"), accounts},
        {QStringLiteral("friends"),
         QJsonArray{QJsonArray{QStringLiteral("13800000001"), QStringLiteral("13800000002")}}},
        {QStringLiteral("organisations"), QJsonArray{company, school}},
        {QStringLiteral("groups"),
         QJsonArray{
             QJsonObject{{QStringLiteral("jid"), kGroup},
                         {QStringLiteral("type"), 2},
                         {QStringLiteral("subject"), QStringLiteral("项目组")},
                         {QStringLiteral("owner"), QStringLiteral("13800000001")},
                         {QStringLiteral("members"), QJsonArray{QStringLiteral("13800000002"),
                                                                QStringLiteral("13800000003")}}}}}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("person-card-seed")) + QStringLiteral("/seed.json");
    // The file is closed, and so flushed, when this object goes out of scope on return; the server
    // is started later and reads it complete.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Real time plus what the test adds: requests and timers keep working while a test moves time.
class ClockGuard
{
public:
    // Both sources add the same offset, so they move together: advanceMs(1000) puts the first, in
    // seconds, forward by 1.0 and the second, in milliseconds, by 1000. Real time still runs
    // underneath.
    ClockGuard()
    {
        Clock::setSourceForTesting(
            [this] { return double(QDateTime::currentMSecsSinceEpoch() + m_offset) / 1000.0; },
            [this] { return m_uptime.elapsed() + m_base + m_offset; });
    }
    // The installed sources capture this object, so they have to be removed before it is gone.
    ~ClockGuard() { Clock::resetForTesting(); }
    void advanceMs(qint64 ms) { m_offset += ms; }

private:
    // Started while being initialised, because elapsed() has no defined result on a timer that was
    // not started.
    QElapsedTimer m_uptime = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Lets the uptime begin at 10,000 seconds instead of zero.
    qint64 m_base = 10'000'000;
    // Atomic, so that the clock can be read on another thread while the test moves it.
    std::atomic<qint64> m_offset{0};
};

class Fixture : public StoreTest
{
protected:
    Fixture() : m_server(seedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        // If the server does not start, the assertion ends SetUp and the test body is skipped.
        // TearDown still runs, with m_client empty, which reset() accepts.
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        // Failure reports of a request open alerts of their own.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Deleted and not just closed: message boxes belong to the application and not to the
            // fixture, so one left over would be found by the next test's search for an alert.
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        }
        m_client.reset();
        // The cache is shared by the whole process, so this test's friends are emptied out of it
        // before the store goes.
        NBCacheManager::sharedInstance().setFriendsData({});
        StoreTest::TearDown();
    }

    // Signs in as the user with his friend known, and his own memberships fetched as the
    // card fetches anyone's.
    bool signIn()
    {
        // The order matters: the account is chosen before its sessions are loaded and the
        // connection made, and fetch() needs that connection.
        useAccount(kMyPhone, kMe, kPassword, [](AppUser& user) { user.registerFinished = true; });
        NBSessionMgr::defaultMgr().loadData();
        if (!connectProgram(kMyPhone, kPassword))
            return false;
        if (fetch(kMe) != PersonInfoViewModel::Outcome::Stored)
            return false;
        auto buddy = std::make_shared<AppUser>();
        buddy->profileId = kFriend;
        buddy->account = kFriend;
        buddy->Jid = kFriend + QStringLiteral("@q");
        buddy->nickName = QStringLiteral("林小雨");
        // The friend is written by hand, without asking the server, as a person and as a friend.
        // Both go in before the cache is told to read its friends below.
        if (!store().insertUserInfo(buddy) || !store().insertFriendInfo(buddy))
            return false;
        bool cached = false;
        NBCacheManager::sharedInstance().cacheFriendData([&] { cached = true; });
        // The callback sets a local flag, and a timeout makes signIn() return false, which tests
        // assert on.
        return TestSupport::waitUntil([&] { return cached; });
    }

    // One person's details through the model; its single report.
    PersonInfoViewModel::Outcome fetch(const QString& text)
    {
        std::optional<PersonInfoViewModel::Outcome> outcome;
        // The model is a temporary and is gone at the end of this statement, so the answer can
        // come only through the callback.
        PersonInfoViewModel().getPersonDetailInfo(
            text, [&](PersonInfoViewModel::Outcome o) { outcome = o; });
        TestSupport::waitUntil([&] { return outcome.has_value(); }, 10000);
        // No answer within ten seconds counts as Failed, so callers cannot tell a timeout from a
        // reported failure.
        return outcome.value_or(PersonInfoViewModel::Outcome::Failed);
    }

    // A person stored as pass 1 shows him, with only his name.
    void storeName(const QString& id, const QString& name)
    {
        auto user = std::make_shared<AppUser>();
        user->profileId = id;
        user->account = id;
        user->Jid = id + QStringLiteral("@q");
        user->nickName = name;
        ASSERT_TRUE(store().insertUserInfo(user));
    }

    // Declared before the client guard, which refers to it, so the guard is destroyed first.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

} // namespace PersonCard
