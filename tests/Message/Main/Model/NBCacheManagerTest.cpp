// ctest-label: store
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/NotificationCenter.h"

#include "Base/Model/AppGroup.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"

#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <thread>

TEST_F(StoreTest, CacheTakesUsersFromTheStoreOnce)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-c1"), QStringLiteral("stored"))));
    const AppUserPtr first = cache.getUserInfo(QStringLiteral("P-c1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nickName, QStringLiteral("stored"));
    // Later reads come from the cache, also when the store has changed.
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-c1"), QStringLiteral("changed"))));
    EXPECT_EQ(cache.getUserInfo(QStringLiteral("P-c1")), first);
    EXPECT_EQ(cache.userInfoDic().value(QStringLiteral("P-c1")), first);
    EXPECT_FALSE(cache.getUserInfo(QStringLiteral("P-unknown")));
}

TEST_F(StoreTest, CacheGroupsAndClearing)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    auto g1 = std::make_shared<AppGroup>();
    g1->Jid = QStringLiteral("g@muc.q");
    auto g2 = std::make_shared<AppGroup>();
    g2->Jid = QStringLiteral("g@muc.q");
    // Called from inside a store block: it must not use the database.
    ASSERT_TRUE(store().inDatabase([&](DBConnection&) {
        cache.setAppGroup(g1);
        cache.setAppGroup(nullptr);
    }));
    EXPECT_EQ(cache.appGroup(QStringLiteral("g@muc.q")), g1);
    std::thread([&] { cache.setAppGroup(g2); }).join();
    EXPECT_EQ(cache.appGroup(QStringLiteral("g@muc.q")), g2);

    ASSERT_TRUE(store().insertPresenceInfo(QStringLiteral("1,phone,0,"), QStringLiteral("x@q")));
    cache.setPresenceForJid(QStringLiteral("y@q"), QStringLiteral("0,,1,online"));
    cache.cacheData();
    EXPECT_EQ(cache.presenceForJid(QStringLiteral("x@q")), QStringLiteral("1,phone,0,"));
    EXPECT_FALSE(cache.userInfoDic().isEmpty());

    cache.clearAllCacheData();
    EXPECT_FALSE(cache.appGroup(QStringLiteral("g@muc.q")));
    EXPECT_TRUE(cache.friendsData().isEmpty());
    EXPECT_EQ(cache.presenceForJid(QStringLiteral("y@q")), QStringLiteral("0,,1,online"));
    EXPECT_FALSE(cache.userInfoDic().isEmpty());
}

TEST_F(StoreTest, SessionItemLoadsItsPeerLazily)
{
    ASSERT_TRUE(store().insertUserInfo(
        user(QStringLiteral("P-s"), QStringLiteral("peer"), QStringLiteral("peer@q"))));
    sql(QStringLiteral("INSERT INTO service_info (_serviceId, _serviceJId, _serviceName) VALUES "
                       "('s1', 'news@service.q', 'News')"));
    NBSessionItem person;
    person.jId = QStringLiteral("peer@q");
    ASSERT_TRUE(person.toUser());
    EXPECT_EQ(person.toUser()->nickName, QStringLiteral("peer"));
    ASSERT_TRUE(store().insertUserInfo(
        user(QStringLiteral("P-s"), QStringLiteral("renamed"), QStringLiteral("peer@q"))));
    EXPECT_EQ(person.toUser()->nickName, QStringLiteral("peer"));

    NBSessionItem service;
    service.jId = QStringLiteral("news@service.q");
    ASSERT_TRUE(service.toUser());
    EXPECT_EQ(service.toUser()->nickName, QStringLiteral("News"));
    NBSessionItem unknown;
    unknown.jId = QStringLiteral("gone@service.q");
    EXPECT_FALSE(unknown.toUser());
}

TEST_F(StoreTest, TemporaryRaiseGoesBelowPinnedConversations)
{
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    // The list orders only for a signed-in user, from this account's empty store.
    NotificationCenter::defaultCenter().post(QStringLiteral("LogIn"));
    EXPECT_EQ(mgr.temporarySetToTop(QStringLiteral("a@q")), 0u);
    mgr.getSessionWithSID(QStringLiteral("a@q"))->weight = 1;
    // Raises in the same instant are ordered by key; every one stays below the pin.
    EXPECT_EQ(mgr.temporarySetToTop(QStringLiteral("b@q")), 1u);
    EXPECT_GE(mgr.temporarySetToTop(QStringLiteral("c@q")), 1u);
    const QList<NBSessionItemPtr> list = mgr.nbSessionsArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0)->jId, QStringLiteral("a@q"));
    const QStringList below = {list.at(1)->jId, list.at(2)->jId};
    EXPECT_TRUE(below.contains(QStringLiteral("b@q")) && below.contains(QStringLiteral("c@q")));
    EXPECT_EQ(mgr.getSessionWithSID(QStringLiteral("c@q"))->msgId, -1);
}

TEST_F(StoreTest, TreeAndGroupsArePublishedAsNewListsOnTheMainThread)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    const NBCacheManager::NodeList before = cache.deptTreeData();
    ASSERT_TRUE(before);
    QList<NBCacheManager::NodeList> published;
    Disposable subscription =
        cache.deptTreeDataChanged().subscribe([&](const NBCacheManager::NodeList& tree) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            published << tree;
        });
    bool done = false;
    cache.cacheDeptTreeDataBlock([&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        done = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }));
    // Earlier refills of other tests may still be arriving: the newest one is what counts.
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(cache.deptTreeData(), published.last());
    EXPECT_NE(cache.deptTreeData(), before) << "a rebuild never changes a list in place";
    EXPECT_TRUE(cache.deptTreeData()->isEmpty());

    bool groups = false;
    cache.cacheGroupData([&] { groups = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return groups; }));
    EXPECT_TRUE(cache.deptGroupData() && cache.discussGroupData());

    const NBCacheManager::NodeList held = cache.deptTreeData();
    const qsizetype seen = published.size();
    cache.clearAllCacheData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return published.size() > seen; }));
    EXPECT_NE(cache.deptTreeData(), held);
    EXPECT_TRUE(cache.deptTreeData()->isEmpty());
    subscription.dispose();
}
