/*
 * Gives the tests of the group-building window a fresh local database, a filled contact cache and
 * request objects that never touch a network. SetUp wipes the data folder, installs the request
 * objects, signs in a user, writes organisations, departments and members, then has the cache
 * build its department tree. Requests only land in lists: a test reads what was sent and runs the
 * stored callback itself, so it decides when an answer arrives and what it says. The database,
 * AppCenter, the cache and the request hooks are shared by the whole process, so TearDown has to
 * put them back before the next test.
 */
#pragma once

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/ContactRequests.h"
#include "Frame/Controller/SetGroupRequests.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

// Records the window's requests; each is answered when the test says so.
class ScriptedSetGroupRequests : public SetGroupRequests
{
public:
    // One sendIQ call. Entries stay in the list after they are answered, so an index is the order
    // of sending: the second request of a test is index 1 even when the first is long done.
    struct Sent
    {
        QString iq;
        Reply done;
    };
    // One directory query. There is no helper to answer it; a test calls done itself, and may keep
    // a copy to call late.
    struct Search
    {
        QString key;
        int start = 0;
        Found done;
    };
    QList<Sent> sent;
    QList<Search> searches;
    QList<std::function<void()>> syncs;

    void sendIQ(const QString& iq, const QString&, Reply done) override
    {
        sent.append({iq, std::move(done)});
    }
    void syncGroups(std::function<void()> done) override { syncs.append(std::move(done)); }
    void searchUser(const QString& key, int startIndex, Found done) override
    {
        searches.append({key, startIndex, std::move(done)});
    }
    void answer(int index, bool ok, const QString& reply)
    {
        // The callback is copied out first, because running it may send another request and so
        // grow the list it is stored in.
        auto done = sent.at(index).done;
        // An empty reply hands over a null element, which is how the tests play a request that got
        // no answer at all.
        done(ok, reply.isEmpty() ? nullptr : XMLElement::parse(reply));
    }
    void finishSyncs()
    {
        // The list is emptied before the callbacks run, so a sync requested by one of them waits
        // for the next finishSyncs instead of changing the list under the loop.
        const auto pending = syncs;
        syncs.clear();
        for (const auto& done : pending)
            done();
    }
};

// Both calls do nothing, and the Done callback is dropped, so code under test must not depend on a
// department refresh coming back.
class NoContactRequests : public ContactRequests
{
public:
    void detectPresence(const QStringList&, const QString&, const QString&) override {}
    void refreshDeptSummary(const std::shared_ptr<AppDepartment>&, Done) override {}
};

// The signed-in user 张伟 (100001) with friends 李娜, 王强, 赵敏 and the little helper, and two
// organisations: 星海 (root r1 with departments 研发 {李娜, 王强} and 产品 {王强, 赵敏}) and 张家
// (root r2 with 陈晨 and the user).
class SetGroupFixture : public ::testing::Test
{
protected:
    static DBserver& store() { return DBserver::sharedInstance(); }

    // Builds the person in memory only; addMember stores it. The Jid is the id plus "@q", so
    // 100002 becomes 100002@q, the form the tests look for in sent items.
    static AppUserPtr person(const QString& id, const QString& name, const QString& phone = {})
    {
        auto user = std::make_shared<AppUser>();
        user->profileId = user->account = id;
        user->Jid = id + QStringLiteral("@q");
        user->nickName = name;
        user->accountPhone = phone;
        return user;
    }

    // A person in two departments is added twice: the memberId repeats (o1-100003) while the link
    // id differs (o1100003dev, o1100003pm).
    void addMember(const QString& org, const AppUserPtr& user, const QString& dept)
    {
        ASSERT_TRUE(store().insertUserInfo(user));
        auto m = std::make_shared<OrgMember>();
        m->memberId = org + QLatin1Char('-') + user->profileId;
        m->orgId = org;
        m->profileId = user->profileId;
        m->remarkName = user->nickName;
        store().insertOrg_member(m);
        auto l = std::make_shared<OrgMemberDepartment>();
        l->memberDeptId = org + user->profileId + dept;
        l->memberId = m->memberId;
        l->orgId = org;
        l->profileId = user->profileId;
        l->departmentId = dept;
        ASSERT_TRUE(store().insertOrg_member_department(l));
    }
    void addDepartment(const QString& org, const QString& id, const QString& parent,
                       const QString& name, int weight)
    {
        auto d = std::make_shared<AppDepartment>();
        d->departmentId = id;
        d->orgId = org;
        d->parentId = parent;
        d->name = name;
        d->weight = weight;
        ASSERT_TRUE(store().insertDepartment(d));
    }
    void addOrg(const QString& id, const QString& name)
    {
        auto o = std::make_shared<AppOrganization>();
        o->orgId = id;
        o->orgName = name;
        o->PYName = id;
        ASSERT_TRUE(store().insertOrg(o));
    }

    void SetUp() override
    {
        QDir(Paths::appSupport()).removeRecursively();
        SetGroupRequests::setShared(&requests);
        ContactRequests::setShared(&contactRequests);
        me =
            person(QStringLiteral("100001"), QStringLiteral("张伟"), QStringLiteral("13900000001"));
        // The removal above took the whole folder tree away, so the account's folder is made again
        // before selectDB.
        QDir().mkpath(Paths::appSupport() + QStringLiteral("/100001/Tessel_DB"));
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setCurrentAccount(me->account);
        AppCenter::sharedInstance().setGroupMaxMembersNum(500);
        store().selectDB(me->account);
        ASSERT_FALSE(store().currentDBPath().isEmpty());
        lina =
            person(QStringLiteral("100002"), QStringLiteral("李娜"), QStringLiteral("13900000002"));
        qiang =
            person(QStringLiteral("100003"), QStringLiteral("王强"), QStringLiteral("13900000003"));
        min =
            person(QStringLiteral("100004"), QStringLiteral("赵敏"), QStringLiteral("13900000004"));
        chen = person(QStringLiteral("100005"), QStringLiteral("陈晨"));
        auto helper = person(QStringLiteral("sec.q"), QStringLiteral("小助手"));
        addOrg(QStringLiteral("o1"), QStringLiteral("星海"));
        addOrg(QStringLiteral("o2"), QStringLiteral("张家"));
        addDepartment(QStringLiteral("o1"), QStringLiteral("r1"), QStringLiteral("0"),
                      QStringLiteral("星海"), 0);
        addDepartment(QStringLiteral("o1"), QStringLiteral("dev"), QStringLiteral("r1"),
                      QStringLiteral("研发"), 1);
        addDepartment(QStringLiteral("o1"), QStringLiteral("pm"), QStringLiteral("r1"),
                      QStringLiteral("产品"), 2);
        addDepartment(QStringLiteral("o2"), QStringLiteral("r2"), QStringLiteral("0"),
                      QStringLiteral("张家"), 0);
        // The user sits directly under the root of both organisations, beside the departments.
        addMember(QStringLiteral("o1"), me, QStringLiteral("r1"));
        addMember(QStringLiteral("o1"), lina, QStringLiteral("dev"));
        addMember(QStringLiteral("o1"), qiang, QStringLiteral("dev"));
        addMember(QStringLiteral("o1"), qiang, QStringLiteral("pm"));
        addMember(QStringLiteral("o1"), min, QStringLiteral("pm"));
        addMember(QStringLiteral("o2"), chen, QStringLiteral("r2"));
        addMember(QStringLiteral("o2"), me, QStringLiteral("r2"));
        bool built = false;
        // Comes after the last insert, since the tree has to hold these rows; the wait keeps a
        // test from opening the window before the tree is built.
        NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return built; }));
        // chen is left out of the friends, so there is someone known to the cache and an
        // organisation who has no row in the friends tab.
        NBCacheManager::sharedInstance().setFriendsData({helper, lina, qiang, min});
        NBCacheManager::sharedInstance().modifyUserInfoDic({me, lina, qiang, min, chen}, false);
    }

    void TearDown() override
    {
        closeAlerts();
        // The hooks point at members of this fixture, which die with it.
        SetGroupRequests::setShared(nullptr);
        ContactRequests::setShared(nullptr);
        NBCacheManager::sharedInstance().setFriendsData({});
        store().closeDB();
        bool built = false;
        NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
        TestSupport::waitUntil([&] { return built; });
        AppCenter::sharedInstance().setGroupMaxMembersNum(0);
    }

    // The texts of the alerts shown now; they are closed.
    static QStringList takeAlerts()
    {
        QCoreApplication::processEvents();
        QStringList texts;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Only boxes marked as alerts count. allWidgets promises no order, so a test should
            // compare a single text, or several equal ones.
            if (box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool()) {
                texts << box->text();
                box->close();
            }
        }
        QCoreApplication::processEvents();
        return texts;
    }
    static void closeAlerts() { takeAlerts(); }

    ScriptedSetGroupRequests requests;
    NoContactRequests contactRequests;
    AppUserPtr me, lina, qiang, min, chen;
};
