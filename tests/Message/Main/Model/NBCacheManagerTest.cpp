// ctest-label: store
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/NotificationCenter.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/Node.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"

#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Equal pointers carry the proof here: the stored name changes between two reads, yet both must
// return the same record object, which a second load from the store could not give.
TEST_F(StoreTest, CacheTakesUsersFromTheStoreOnce)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-c1"), QStringLiteral("stored"))));
    const AppUserPtr first = cache.getUserInfo(QStringLiteral("P-c1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nickName, QStringLiteral("stored"));
    // Later reads come from the cache, also when the store has changed.
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-c1"), QStringLiteral("changed"))));
    // Compares the record pointers, not the names, so a fresh record built from the changed row
    // would fail even if its fields happened to match.
    EXPECT_EQ(cache.getUserInfo(QStringLiteral("P-c1")), first);
    EXPECT_EQ(cache.userInfoDic().value(QStringLiteral("P-c1")), first);
    // An id found neither in the cache nor in the store gives a null pointer, so callers have to
    // test the result.
    EXPECT_FALSE(cache.getUserInfo(QStringLiteral("P-unknown")));
}

TEST_F(StoreTest, CacheGroupsAndClearing)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // Two separate records share one Jid, so the pointer comparisons below tell which of them the
    // cache holds.
    auto g1 = std::make_shared<AppGroup>();
    g1->Jid = QStringLiteral("g@muc.q");
    auto g2 = std::make_shared<AppGroup>();
    g2->Jid = QStringLiteral("g@muc.q");
    // Called from inside a store block: it must not use the database.
    ASSERT_TRUE(store().inDatabase([&](DBConnection&) {
        cache.setAppGroup(g1);
        // A null record is accepted and changes nothing: g1 is still found afterwards.
        cache.setAppGroup(nullptr);
    }));
    EXPECT_EQ(cache.appGroup(QStringLiteral("g@muc.q")), g1);
    // Sets the group from another thread. The join orders that write before the read below, which
    // must see g2 in place of g1 under the same Jid.
    std::thread([&] { cache.setAppGroup(g2); }).join();
    EXPECT_EQ(cache.appGroup(QStringLiteral("g@muc.q")), g2);

    // One presence goes into the store and the other straight into the cache. Finding x@q later
    // shows that cacheData loaded it, and losing y@q shows that the clearing dropped what was set
    // by hand.
    ASSERT_TRUE(store().insertPresenceInfo(QStringLiteral("1,phone,0,"), QStringLiteral("x@q")));
    cache.setPresenceForJid(QStringLiteral("y@q"), QStringLiteral("0,,1,online"));
    cache.cacheData();
    // Read with no waiting in between, so the stored presences have to be in place by the time
    // cacheData returns.
    EXPECT_EQ(cache.presenceForJid(QStringLiteral("x@q")), QStringLiteral("1,phone,0,"));
    EXPECT_FALSE(cache.userInfoDic().isEmpty());

    cache.clearAllCacheData();
    EXPECT_FALSE(cache.appGroup(QStringLiteral("g@muc.q")));
    EXPECT_TRUE(cache.friendsData().isEmpty());
    // What the last account heard is not the next one's.
    EXPECT_TRUE(cache.presenceForJid(QStringLiteral("y@q")).isEmpty());
    EXPECT_TRUE(cache.presenceDic().isEmpty());
    // User records outlive the clearing, unlike groups, friends and presences. They are tied to
    // the selected database instead, as UserRecordsFollowTheSelectedDatabase checks.
    EXPECT_FALSE(cache.userInfoDic().isEmpty());
}

TEST_F(StoreTest, SessionItemLoadsItsPeerLazily)
{
    // The profile id (P-s) differs from the Jid (peer@q), and the session item below is given just
    // the Jid, so its peer has to be found by that.
    ASSERT_TRUE(store().insertUserInfo(
        user(QStringLiteral("P-s"), QStringLiteral("peer"), QStringLiteral("peer@q"))));
    // The service lives in its own table. Its _serviceName is what the item's user must later show
    // as nickName.
    sql(QStringLiteral("INSERT INTO service_info (_serviceId, _serviceJId, _serviceName) VALUES "
                       "('s1', 'news@service.q', 'News')"));
    NBSessionItem person;
    person.jId = QStringLiteral("peer@q");
    ASSERT_TRUE(person.toUser());
    EXPECT_EQ(person.toUser()->nickName, QStringLiteral("peer"));
    ASSERT_TRUE(store().insertUserInfo(
        user(QStringLiteral("P-s"), QStringLiteral("renamed"), QStringLiteral("peer@q"))));
    // The rename reached the store alone; toUser() goes on answering with the name it loaded
    // first.
    EXPECT_EQ(person.toUser()->nickName, QStringLiteral("peer"));

    NBSessionItem service;
    service.jId = QStringLiteral("news@service.q");
    ASSERT_TRUE(service.toUser());
    EXPECT_EQ(service.toUser()->nickName, QStringLiteral("News"));
    NBSessionItem unknown;
    unknown.jId = QStringLiteral("gone@service.q");
    // With no row for this address in either table toUser() gives null instead of an empty user.
    EXPECT_FALSE(unknown.toUser());
}

TEST_F(StoreTest, TemporaryRaiseGoesBelowPinnedConversations)
{
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    // The list orders only for a signed-in user, from this account's empty store.
    NotificationCenter::defaultCenter().post(QStringLiteral("LogIn"));
    // The return value is the position the conversation ends up at: 0 in an empty list, 1 once a
    // pinned one stands above it.
    EXPECT_EQ(mgr.temporarySetToTop(QStringLiteral("a@q")), 0u);
    // A weight of 1 pins a@q. From here on a raise may reach position 1 at best.
    mgr.getSessionWithSID(QStringLiteral("a@q"))->weight = 1;
    // Raises in the same instant are ordered by key; every one stays below the pin.
    EXPECT_EQ(mgr.temporarySetToTop(QStringLiteral("b@q")), 1u);
    // If b@q and c@q are raised in the same instant, their keys decide the order, so c@q may land
    // at 1 or at 2. The check accepts both and rules out just position 0, the pinned place.
    EXPECT_GE(mgr.temporarySetToTop(QStringLiteral("c@q")), 1u);
    const QList<NBSessionItemPtr> list = mgr.nbSessionsArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0)->jId, QStringLiteral("a@q"));
    const QStringList below = {list.at(1)->jId, list.at(2)->jId};
    EXPECT_TRUE(below.contains(QStringLiteral("b@q")) && below.contains(QStringLiteral("c@q")));
    // A conversation that exists just because it was raised has no message yet and carries msgId
    // -1.
    EXPECT_EQ(mgr.getSessionWithSID(QStringLiteral("c@q"))->msgId, -1);
}

TEST_F(StoreTest, TreeAndGroupsArePublishedAsNewListsOnTheMainThread)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // Holding the old list keeps it alive, so its address cannot be reused and the later
    // comparison of pointers really tells two lists apart.
    const NBCacheManager::NodeList before = cache.deptTreeData();
    ASSERT_TRUE(before);
    QList<NBCacheManager::NodeList> published;
    Disposable subscription =
        cache.deptTreeDataChanged().subscribe([&](const NBCacheManager::NodeList& tree) {
            // Publications and the completion block both arrive on the main thread. That is why
            // the plain list and flag captured here need no lock.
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
    // Whoever still holds the old list can go on reading it, because a rebuild publishes another
    // list object and leaves the old one as it was.
    EXPECT_NE(cache.deptTreeData(), before) << "a rebuild never changes a list in place";
    EXPECT_TRUE(cache.deptTreeData()->isEmpty());

    bool groups = false;
    cache.cacheGroupData([&] { groups = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return groups; }));
    // Both group lists exist after a refill even when there are no groups, so readers can
    // dereference them without a null check.
    EXPECT_TRUE(cache.deptGroupData() && cache.discussGroupData());

    // Clearing publishes too: subscribers receive a new empty tree, while a holder of the old one
    // keeps it unchanged.
    const NBCacheManager::NodeList held = cache.deptTreeData();
    const qsizetype seen = published.size();
    cache.clearAllCacheData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return published.size() > seen; }));
    EXPECT_NE(cache.deptTreeData(), held);
    EXPECT_TRUE(cache.deptTreeData()->isEmpty());
    // The subscriber writes into the local list captured by reference, so it has to be disposed
    // before that list goes out of scope.
    subscription.dispose();
}

namespace {

AppGroupPtr storedGroup(const QString& jid, int type, const QString& name, int members)
{
    auto g = std::make_shared<AppGroup>();
    g->Jid = jid;
    g->type = type;
    g->gName = name;
    g->orgId = jid.section(QLatin1Char('@'), 0, 0);
    g->memberCount = members;
    return g;
}

// How often `name` is posted while the object lives.
struct PostCounter
{
    // The observer block captures `this`, so a counter has to stay at the address where it was
    // constructed; a copy would count nothing and would remove the same token a second time.
    explicit PostCounter(const QString& name)
        : token(NotificationCenter::defaultCenter().addObserver(
              name, [this](const Notification&) { ++count; }))
    {}
    // Unregistering here keeps a later post from reaching the block after the counter it points to
    // is gone.
    ~PostCounter() { NotificationCenter::defaultCenter().removeObserver(token); }
    quint64 token;
    int count = 0;
};

// Runs the main queue until everything queued before this call has run.
void drainMainQueue()
{
    // The marker block is queued last, so once it has run, the blocks ahead of it have run too.
    // Work queued by those blocks lands behind the marker and may still be waiting, so tests that
    // must rule out follow-up work drain several times. A timeout records a failure and returns
    // from this helper alone; the calling test goes on.
    bool reached = false;
    DispatchQueue::main().async([&] { reached = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reached; }));
}

} // namespace

TEST_F(StoreTest, CachedUserRecordsAreKeyedByKindAndRefreshIsPostedOnlyWhenAsked)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    AppUserPtr person = user(QStringLiteral("P-k1"), QStringLiteral("person"));
    // The account differs from the profile id on purpose: the record must be found under P-k1, and
    // nothing may appear under other-account.
    person->account = QStringLiteral("other-account");
    AppUserPtr service =
        user(QStringLiteral("S-k1"), QStringLiteral("news"), QStringLiteral("news@service.q"));
    service->infoType = 5;
    // A record with an empty profile id has no usable key. It must be skipped like the null entry,
    // not filed under the empty string.
    AppUserPtr nameless = user(QString(), QStringLiteral("no id"));

    struct Case
    {
        bool refresh;
        int posts;
    };
    // Four entries go in per call, yet the refresh is posted once for the whole call, or not at
    // all when it was not asked for.
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        PostCounter refreshes(QStringLiteral("tableRefresh"));
        cache.modifyUserInfoDic({person, service, nameless, nullptr}, c.refresh);
        // Draining comes before counting so that a post still waiting in the queue is seen.
        // Without it the expected count of 0 could pass too early.
        drainMainQueue();
        EXPECT_EQ(refreshes.count, c.posts) << "refresh " << c.refresh;
        const QMap<QString, AppUserPtr> users = cache.userInfoDic();
        EXPECT_EQ(users.value(QStringLiteral("P-k1")), person);
        EXPECT_FALSE(users.contains(QStringLiteral("other-account")));
        EXPECT_EQ(users.value(QStringLiteral("news@service.q")), service);
        EXPECT_FALSE(users.contains(QStringLiteral("S-k1")));
        EXPECT_FALSE(users.contains(QString()));
        EXPECT_EQ(cache.getUserInfo(QStringLiteral("news@service.q")), service);
    }
    // A later record replaces the earlier one under the same key.
    AppUserPtr renamed = user(QStringLiteral("P-k1"), QStringLiteral("renamed"));
    cache.modifyUserInfoDic({renamed}, false);
    EXPECT_EQ(cache.getUserInfo(QStringLiteral("P-k1")), renamed);
}

TEST_F(StoreTest, GroupRecordsAndMemberListsFallBackToTheStoreAndHandOutCopies)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // The cache is one shared instance for the whole process, so groups and member lists left by
    // earlier tests are dropped first.
    cache.clearAllCacheData();
    const QString jid = QStringLiteral("members@conference.q");
    // An empty Jid gives no value from any of the three lookups, even from the one that goes to
    // the store.
    EXPECT_FALSE(cache.getGroupMembers(QString()));
    EXPECT_FALSE(cache.reloadGroupMembers(QString()));
    EXPECT_FALSE(cache.getAppGroup(QString()));

    // Misses are not cached: what the store gets later is found.
    EXPECT_FALSE(cache.getAppGroup(jid));
    EXPECT_FALSE(cache.getGroupMembers(jid));
    ASSERT_TRUE(
        store().insertGroup(storedGroup(jid, AppGroup::Discussion, QStringLiteral("g"), 2)));
    const AppGroupPtr group = cache.getAppGroup(jid);
    ASSERT_TRUE(group);
    // The first hit is kept: a second lookup returns the same record object.
    EXPECT_EQ(cache.getAppGroup(jid), group);

    QList<AppUserPtr> members;
    for (const QString& id : {QStringLiteral("P-m1"), QStringLiteral("P-m2")}) {
        AppUserPtr m = user(id, id);
        ASSERT_TRUE(store().insertUserInfo(m));
        // Group Jid and affiliation describe the membership, not the user, so they are set after
        // the user row is written and before the member rows are.
        m->groupJid = jid;
        m->affiliation = QStringLiteral("member");
        members << m;
    }
    ASSERT_TRUE(store().insertGroupMemberUseTransaction(members));
    // An optional tells "no list known for this group" apart from a list. groupMember, used below,
    // has no such distinction and answers with an empty list.
    std::optional<QList<AppUserPtr>> first = cache.getGroupMembers(jid);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2);
    // The caller's copy is its own.
    first->removeFirst();
    first->append(user(QStringLiteral("P-intruder")));
    EXPECT_EQ(cache.getGroupMembers(jid)->size(), 2);
    EXPECT_EQ(cache.groupMember(jid).size(), 2);

    // Lookups answer from memory; a reload reads the store again.
    ASSERT_TRUE(store().deleteGroupMemberUseTransaction({members.first()}));
    // The store now has one member, but the lookup still finds the two in memory. The reload below
    // returns one and also replaces the cached list, so the next lookup gives one as well.
    EXPECT_EQ(cache.getGroupMembers(jid)->size(), 2);
    ASSERT_EQ(cache.reloadGroupMembers(jid)->size(), 1);
    EXPECT_EQ(cache.getGroupMembers(jid)->size(), 1);

    // A group the store no longer lists members of keeps no stale list.
    ASSERT_TRUE(store().deleteAllGroupMember(jid));
    // When the store has no members left, the reload gives no value and removes the cached entry.
    // Otherwise the last known member would be shown for ever.
    EXPECT_FALSE(cache.reloadGroupMembers(jid));
    EXPECT_TRUE(cache.groupMember(jid).isEmpty());
    EXPECT_FALSE(cache.getGroupMembers(jid));
}

namespace {

// A custom group of three stored members (ids "P-<prefix>1" to 3), all plain members; empty
// when the store refused one.
QList<AppUserPtr> storeThreeMembers(const QString& jid, const QString& name)
{
    DBserver& db = DBserver::sharedInstance();
    if (!db.insertGroup(storedGroup(jid, AppGroup::Custom, name, 3)))
        return {};
    QList<AppUserPtr> members;
    for (int i = 1; i <= 3; ++i) {
        // The id takes just the first letter of the name: "keep" with i = 2 gives P-k2, and "race"
        // gives P-r2. Two groups whose names start alike would therefore share their users.
        const QString id = QStringLiteral("P-%1%2").arg(name.left(1)).arg(i);
        auto m = std::make_shared<AppUser>();
        m->profileId = m->account = m->nickName = id;
        m->Jid = id + QStringLiteral("@q");
        // The user row is written before the membership that refers to it. A refused write ends in
        // an empty list, which the callers' check for three members turns into a failure.
        if (!db.insertUserInfo(m))
            return {};
        m->groupJid = jid;
        m->affiliation = QStringLiteral("member");
        members << m;
    }
    // The members come back in the order they were made, so index 1 is the one numbered 2.
    return db.insertGroupMemberUseTransaction(members) ? members : QList<AppUserPtr>();
}

} // namespace

// A reload makes new records only for members whose stored row changed: the views that let go
// of the list they showed free only those, and an unchanged member stays the same record.
TEST_F(StoreTest, ReloadOfGroupMembersKeepsTheRecordsOfUnchangedMembers)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    const QString jid = QStringLiteral("keep@conference.q");
    const QList<AppUserPtr> members = storeThreeMembers(jid, QStringLiteral("keep"));
    ASSERT_EQ(members.size(), 3);
    const QList<AppUserPtr> before = cache.reloadGroupMembers(jid).value();
    ASSERT_EQ(before.size(), 3);
    // Finds a member by its profile id, whatever its position, and gives null when it is absent,
    // so the comparisons below do not depend on the order of the list.
    const auto byJid = [](const QList<AppUserPtr>& list, const QString& id) {
        for (const AppUserPtr& m : list) {
            if (m && m->profileId == id)
                return m;
        }
        return AppUserPtr();
    };

    // One role changes (as a pushed admin change stores it), one name changes.
    auto promoted = std::make_shared<AppUser>(*byJid(before, QStringLiteral("P-k2")));
    promoted->affiliation = QStringLiteral("admin");
    ASSERT_TRUE(store().insertGroupMemberUseTransaction({promoted}));
    // The name sits in the user row, and the membership row of P-k3 stays as it is. A change on
    // either side must still lead to a new record.
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-k3"), QStringLiteral("renamed"))));
    QList<AppUserPtr> after;
    // Reloads on another thread, since a reload is not bound to the main one. The join makes
    // `after` ready to be read here.
    std::thread([&] { after = cache.reloadGroupMembers(jid).value(); }).join();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(byJid(after, QStringLiteral("P-k1")), byJid(before, QStringLiteral("P-k1")));
    const AppUserPtr admin = byJid(after, QStringLiteral("P-k2"));
    ASSERT_TRUE(admin);
    EXPECT_NE(admin, byJid(before, QStringLiteral("P-k2")));
    EXPECT_EQ(admin->affiliation, QStringLiteral("admin"));
    // The old record keeps its old role: a changed member gets a new object, and whoever still
    // shows the previous list sees no field change under it.
    EXPECT_EQ(byJid(before, QStringLiteral("P-k2"))->affiliation, QStringLiteral("member"));
    const AppUserPtr renamed = byJid(after, QStringLiteral("P-k3"));
    ASSERT_TRUE(renamed);
    EXPECT_NE(renamed, byJid(before, QStringLiteral("P-k3")));
    EXPECT_EQ(renamed->nickName, QStringLiteral("renamed"));
    // The cache hands out the reloaded list, in the store's order.
    const QList<AppUserPtr> cached = cache.groupMember(jid);
    EXPECT_EQ(cached, after);
}

TEST_F(StoreTest, UpdateTokensRebuildTheTreeOrTheGroupLists)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("talk@conference.q"), AppGroup::Discussion, "talk", 3)));
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("dept@conference.q"), AppGroup::Department, "dept", 5)));
    // Runs whatever earlier work left in the main queue before the counters are attached, so the
    // exact counts below belong to the tokens sent here.
    drainMainQueue();

    PostCounter reloads(QStringLiteral("ReloadOrgTable"));
    int trees = 0;
    int groupRefills = 0;
    Disposable treeSubscription =
        cache.deptTreeDataChanged().subscribe([&](const NBCacheManager::NodeList&) { ++trees; });
    Disposable groupSubscription = cache.groupDataChanged().subscribe([&](int) { ++groupRefills; });

    // This token refills the group lists alone: the discussion group and the department group each
    // land in their own list, and ReloadOrgTable is not posted.
    XMPPManager::sharedInstance().updateCacheSingal().sendNext(
        QStringLiteral("刷新群组、讨论组table"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return groupRefills == 1; }));
    ASSERT_EQ(cache.discussGroupData()->size(), 1);
    EXPECT_EQ(cache.discussGroupData()->first()->Jid, QStringLiteral("talk@conference.q"));
    ASSERT_EQ(cache.deptGroupData()->size(), 1);
    EXPECT_EQ(reloads.count, 0);

    // The organisation token rebuilds the tree and then posts ReloadOrgTable. As the wait is for
    // the post, the tree count right after it also shows that the tree was published by then.
    XMPPManager::sharedInstance().updateCacheSingal().sendNext(QStringLiteral("刷新组织table"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reloads.count == 1; }));
    EXPECT_EQ(trees, 1);

    // Anything else is ignored.
    XMPPManager::sharedInstance().updateCacheSingal().sendNext(QStringLiteral("刷新"));
    // There is no event to wait for when nothing should happen. Several rounds give chained blocks
    // the chance to show up in the counters.
    for (int i = 0; i < 3; ++i)
        drainMainQueue();
    EXPECT_EQ(reloads.count, 1);
    EXPECT_EQ(trees, 1);
    EXPECT_EQ(groupRefills, 1);
    // Both subscribers count into local variables, so they are disposed before those go out of
    // scope.
    treeSubscription.dispose();
    groupSubscription.dispose();
}

TEST_F(StoreTest, FriendsFollowTheSignedInUserAndItsFriendListAnchor)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    // The friend is in the store before anyone signs in, and the test never asks for a refill
    // itself: setting the user has to trigger it.
    ASSERT_TRUE(store().insertFriendInfo(user(QStringLiteral("P-f1"), QStringLiteral("f1"))));
    int refills = 0;
    Disposable subscription = cache.friendsDataChanged().subscribe([&](int) { ++refills; });

    // A new signed-in user: the friends are read again.
    AppUserPtr me = user(QStringLiteral("P-me"), QStringLiteral("me"), QStringLiteral("me@q"));
    me->FriendListLastAnchor = QStringLiteral("A1");
    center.setAppUser(me);
    // Signing in may cause more than one refill, so the wait asks for at least one and the later
    // checks compare with the number seen.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refills >= 1; }));
    ASSERT_EQ(cache.friendsData().size(), 1);
    EXPECT_EQ(cache.friendsData().first()->profileId, QStringLiteral("P-f1"));

    // Saved again with the same anchor: nothing to read.
    const int seen = refills;
    center.setAppUser(me);
    for (int i = 0; i < 3; ++i)
        drainMainQueue();
    EXPECT_EQ(refills, seen);

    // A new anchor: the store's friends replace the list.
    ASSERT_TRUE(store().insertFriendInfo(user(QStringLiteral("P-f2"), QStringLiteral("f2"))));
    // The same user object is changed in place and set again. Comparing with the previous user
    // object would find no difference, so the cache has to remember the anchor's value, here A1
    // against A2.
    me->FriendListLastAnchor = QStringLiteral("A2");
    center.setAppUser(me);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refills > seen; }));
    // Two, not three: the list read again replaces the old one, where appending would list P-f1
    // twice.
    EXPECT_EQ(cache.friendsData().size(), 2);
    subscription.dispose();
}

TEST_F(StoreTest, GroupTreeHasOneSectionPerKindOfGroup)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("d1@conference.q"), AppGroup::Department, "研发", 12)));
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("c1@conference.q"), AppGroup::Custom, "兴趣", 4)));
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("t1@conference.q"), AppGroup::Discussion, "闲聊 %1", 3)));
    bool built = false;
    cache.cacheGroupTreeData([&] { built = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return built; }));
    // Each node becomes one line: parent id, node id, name, depth, expanded, node type. A section
    // has parent -1 and depth 0, its groups have the section's id as parent and depth 1, and the
    // member count is added to the name, so 研发 with 12 members reads 研发(12).
    QStringList rows;
    for (const NodePtr& node : *cache.groupTreeData())
        rows << QStringList{node->parentId,
                            node->nodeId,
                            node->name,
                            QString::number(node->depth),
                            QString::number(node->expand),
                            QString::number(node->nodeType)}
                    .join(u'/');
    // A name that looks like a placeholder stays the name.
    EXPECT_EQ(rows, QStringList({"-1/0/部门群/0/1/1", "0/d1/研发(12)/1/0/0", "0/c1/兴趣(4)/1/0/0",
                                 "-1/1/讨论组/0/1/1", "1/t1/闲聊 %1(3)/1/0/0"}));

    // Only discussion groups: no empty department section.
    ASSERT_TRUE(store().deleteGroup(QStringLiteral("d1@conference.q")));
    // The custom group shares section 0 with the department group, so both have to go before that
    // section is left out.
    ASSERT_TRUE(store().deleteGroup(QStringLiteral("c1@conference.q")));
    // Reset before the second build; with the flag still set the wait would end at once and the
    // old tree would be checked.
    built = false;
    cache.cacheGroupTreeData([&] { built = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return built; }));
    ASSERT_EQ(cache.groupTreeData()->size(), 2);
    // The discussion section keeps the id 1 even as the only section. The ids stand for the kind
    // of group, not for the position in the tree.
    EXPECT_EQ(cache.groupTreeData()->first()->nodeId, QStringLiteral("1"));
}

TEST_F(StoreTest, LogoutKeepsProbeTimesAndTheGroupTree)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    const QDateTime probed = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    cache.setPresenceProbeTime(QStringLiteral("dept:keep"), probed);
    // Probe times may be set from any thread; the join makes this one visible to the checks below.
    std::thread([&] { cache.setPresenceProbeTime(QStringLiteral("user:other"), probed); }).join();
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("t2@conference.q"), AppGroup::Discussion, "x", 1)));
    bool built = false;
    cache.cacheGroupTreeData([&] { built = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return built; }));
    // Kept for a comparison by pointer: after the logout the very same list must still be there,
    // not an equal one built again.
    const NBCacheManager::NodeList groupTree = cache.groupTreeData();

    cache.clearAllCacheData();
    // Clearing leaves part of its work to the main queue, so the checks wait for that, or they
    // would run before a late reset could show.
    drainMainQueue();
    EXPECT_EQ(cache.presenceProbeTime(QStringLiteral("dept:keep")), probed);
    EXPECT_TRUE(cache.getPresenceTimeDic().contains(QStringLiteral("user:other")));
    // A key that was never probed gives no value, which callers can tell from an old time.
    EXPECT_FALSE(cache.presenceProbeTime(QStringLiteral("dept:never")));
    EXPECT_EQ(cache.groupTreeData(), groupTree);
}

TEST_F(StoreTest, RefillsStartedBeforeLogoutLeaveTheCacheEmpty)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertFriendInfo(user(QStringLiteral("P-late"), QStringLiteral("late"))));
    ASSERT_TRUE(store().insertGroup(
        storedGroup(QStringLiteral("late@conference.q"), AppGroup::Discussion, "late", 2)));
    drainMainQueue();
    bool friendsDone = false;
    bool groupsDone = false;
    cache.cacheFriendData([&] { friendsDone = true; });
    cache.cacheGroupData([&] { groupsDone = true; });
    // Both refills were requested before this call and may finish reading on either side of it.
    // Their results belong to the account that signed out and must not be published, but their
    // completion blocks still have to run, or callers waiting for them would hang.
    cache.clearAllCacheData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return friendsDone && groupsDone; }));
    drainMainQueue();
    EXPECT_TRUE(cache.friendsData().isEmpty());
    EXPECT_TRUE(cache.discussGroupData()->isEmpty());

    // The next refill publishes again.
    friendsDone = false;
    cache.cacheFriendData([&] { friendsDone = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return friendsDone; }));
    // The clearing voids just the refills that were started before it; one started afterwards
    // fills the list as usual.
    EXPECT_EQ(cache.friendsData().size(), 1);
}

TEST_F(StoreTest, UserRecordsFollowTheSelectedDatabase)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-s1"), QStringLiteral("alice's"))));
    const AppUserPtr read = cache.getUserInfo(QStringLiteral("P-s1"));
    ASSERT_TRUE(read);
    // This record is put in the cache and never stored, so once it has been dropped no later read
    // can bring it back.
    cache.modifyUserInfoDic({user(QStringLiteral("P-found"), QStringLiteral("found"))}, false);

    // A sign-out alone keeps them: windows still open go on answering.
    cache.clearAllCacheData();
    drainMainQueue();
    EXPECT_EQ(cache.getUserInfo(QStringLiteral("P-s1")), read);
    EXPECT_TRUE(cache.userInfoDic().contains(QStringLiteral("P-found")));

    // Another account's store knows neither; nothing of the last one is handed out.
    makeAccountFolder(QStringLiteral("bob"));
    // Nothing clears the cache between the two accounts here: it has to notice by itself that
    // another database is selected, before it answers the next lookup.
    store().selectDB(QStringLiteral("bob"));
    EXPECT_TRUE(cache.userInfoDic().isEmpty());
    EXPECT_FALSE(cache.getUserInfo(QStringLiteral("P-s1")));
    EXPECT_FALSE(cache.getUserInfo(QStringLiteral("P-found")));
    cache.modifyUserInfoDic({user(QStringLiteral("P-bob"), QStringLiteral("bob's"))}, false);
    EXPECT_TRUE(cache.userInfoDic().contains(QStringLiteral("P-bob")));

    // Back to the first account: its records are read again from its own store.
    store().selectDB(QStringLiteral("alice"));
    const AppUserPtr again = cache.getUserInfo(QStringLiteral("P-s1"));
    ASSERT_TRUE(again);
    // `read` still holds the old record, so its address cannot have been reused, and a different
    // pointer proves that the row was loaded anew.
    EXPECT_NE(again, read);
    EXPECT_EQ(again->nickName, QStringLiteral("alice's"));
    // P-found was never in this account's store and P-bob belongs to the other account, so neither
    // may come back with the switch.
    EXPECT_FALSE(cache.userInfoDic().contains(QStringLiteral("P-found")));
    EXPECT_FALSE(cache.userInfoDic().contains(QStringLiteral("P-bob")));

    // With no database open nothing is cached either.
    store().closeDB();
    EXPECT_TRUE(cache.userInfoDic().isEmpty());
}

namespace {

TEST_F(StoreTest, AKeptConversationModelServesWhileItHoldsThePeersNewestMessage)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // An emptying posted by an earlier sign-out empties the models too.
    drainMainQueue();
    // Without a user there is no conversation, and the result is null instead of a model for
    // nobody.
    EXPECT_EQ(cache.getChatViewModelByUser(nullptr), nullptr);
    auto peer = std::make_shared<AppUser>();
    peer->Jid = QStringLiteral("kept@q");
    const auto first = cache.getChatViewModelByUser(peer);
    ASSERT_TRUE(first);
    // hasInCache tells how the model was handed out: false when it has just been made, true once a
    // later call returns the kept one. The flag changes on the shared object itself.
    EXPECT_FALSE(first->hasInCache);
    EXPECT_EQ(cache.getChatViewModelByUser(peer), first);
    EXPECT_TRUE(first->hasInCache);

    auto message = AppMessage::appMsgWithType(1);
    // The cast is unchecked, so the type passed to appMsgWithType above has to be one that makes
    // an NBMessageMixMsg.
    std::static_pointer_cast<NBMessageMixMsg>(message)->appendText(QStringLiteral("hi"));
    message->msgUuid = QStringLiteral("kept-12");
    // This id is what counts against the peer's maxMsgIDFromNet: with 12 on the server the model
    // is up to date, with 13 it lacks a message.
    message->msgId = 12;
    message->msgType = QStringLiteral("chat");
    message->fromUser = peer->Jid;
    message->toUser = QStringLiteral("me@q");
    message->sndState = AppMessage::Sent;
    first->addMessage(message);
    // addMessage need not have finished when it returns. The model must list the message before
    // its newest id can be compared below.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first->msgRecords().size() == 1; }));

    peer->maxMsgIDFromNet = 12;
    EXPECT_EQ(cache.getChatViewModelByUser(peer), first);
    EXPECT_TRUE(first->hasInCache);
    // A newer message on the server: a fresh model, the kept one no longer from the cache.
    peer->maxMsgIDFromNet = 13;
    const auto second = cache.getChatViewModelByUser(peer);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->hasInCache);
    EXPECT_FALSE(second->hasInCache);

    auto other = std::make_shared<AppUser>();
    other->Jid = QStringLiteral("other@q");
    EXPECT_NE(cache.getChatViewModelByUser(other), second);

    cache.clearAllCacheData();
    drainMainQueue();
    // With no newer message announced, the id comparison is not the reason for the new model asked
    // for next.
    peer->maxMsgIDFromNet = 0;
    EXPECT_NE(cache.getChatViewModelByUser(peer), second);
    // The lookup above made a model again; clearing once more leaves none behind for the tests
    // that share this cache.
    cache.clearAllCacheData();
    drainMainQueue();
}

} // namespace

// Names loaded into the directory cache (users, groups, group members) have their pinyin
// readings made on a background queue, so the first search over them transliterates nothing.
TEST_F(StoreTest, NamesOfTheCacheHaveTheirReadingsBeforeTheFirstSearch)
{
    // The pinyin helper is shared and keeps its readings, so a time stamp in the names makes them
    // unknown to it on each run.
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString person = QStringLiteral("重庆长乐") + stamp;
    const QString added = QStringLiteral("单曾行") + stamp;
    const QString member = QStringLiteral("查解朝") + stamp;
    const QString groupName = QStringLiteral("研发部") + stamp;
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-pin"), person)));
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("pin%1@conference.q").arg(stamp);
    group->gName = groupName;
    group->type = 0;
    ASSERT_TRUE(store().insertGroup(group));

    UTPinYinHelper& pinyin = UTPinYinHelper::sharedPinYinHelper();
    // Checks the starting point: if a reading already existed, the wait at the end would prove
    // nothing.
    for (const QString& name : {person, added, member, groupName})
        EXPECT_FALSE(pinyin.hasReadingsFor(name)) << name.toStdString();
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // The names enter the cache by three ways: this call loads the stored user and group, the next
    // adds a user record, and the last sets a member list. Each way has to queue the readings.
    cache.cacheData();
    cache.modifyUserInfoDic({user(QStringLiteral("P-pin2"), added)}, false);
    cache.setGroupMember(group->Jid, {user(QStringLiteral("P-pin3"), member)});
    // The readings are made on a background queue, so each name is waited for instead of checked
    // at once.
    for (const QString& name : {person, added, member, groupName})
        EXPECT_TRUE(TestSupport::waitUntil([&] { return pinyin.hasReadingsFor(name); }))
            << name.toStdString();
}

// A reload reads the store, the role changes there, and a second reload starts: the list read
// first must not be swapped in after the one read later.
TEST_F(StoreTest, AReloadThatReadEarlierNeverReplacesOneThatReadLater)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    const QString jid = QStringLiteral("race@conference.q");
    const QList<AppUserPtr> members = storeThreeMembers(jid, QStringLiteral("race"));
    ASSERT_EQ(members.size(), 3);
    // Reads the role of the second member from the cached list, and gives an empty string when the
    // list or the member is missing.
    const auto roleOfChanged = [&] {
        for (const AppUserPtr& m : cache.groupMember(jid)) {
            if (m->profileId == QLatin1String("P-r2"))
                return m->affiliation;
        }
        return QString();
    };

    std::mutex mutex;
    std::condition_variable changed;
    bool earlyRead = false;
    bool laterDone = false;
    std::atomic<int> reads{0};
    cache.setMemberReadHookForTesting([&](const QString& group) {
        // Just the first read of this group is held up. Reads of other groups are not counted,
        // because the Jid is tested first, and the later reload gets 1 from fetch_add and passes
        // through.
        if (group != jid || reads.fetch_add(1) != 0)
            return;
        std::unique_lock lock(mutex);
        earlyRead = true;
        changed.notify_all();
        // Leaves the later reload time to overtake; while reloads run one at a time it cannot.
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return laterDone; });
    });
    std::thread early([&] { cache.reloadGroupMembers(jid); });
    {
        std::unique_lock lock(mutex);
        // The role may change only after the early reload has read the old one, since that is what
        // makes its list stale. The predicate also covers a notification sent before this wait
        // began.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return earlyRead; }));
    }
    auto promoted = std::make_shared<AppUser>(*members.at(1));
    promoted->affiliation = QStringLiteral("admin");
    ASSERT_TRUE(store().insertGroupMemberUseTransaction({promoted}));
    std::thread later([&] {
        cache.reloadGroupMembers(jid);
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot fall between the waiting thread's check and
        // its sleep, where the notification would be lost.
        laterDone = true;
        changed.notify_all();
    });
    // Both threads use local variables by reference, through their own blocks and through the
    // hook, so both must have ended before the hook is removed and the locals go away.
    later.join();
    early.join();
    // The cache outlives this test, so a hook left in place would later run on locals that no
    // longer exist.
    cache.setMemberReadHookForTesting({});
    // Whichever reload finished last, the cache must show the role that the later one read.
    EXPECT_EQ(roleOfChanged(), QStringLiteral("admin"));
}
