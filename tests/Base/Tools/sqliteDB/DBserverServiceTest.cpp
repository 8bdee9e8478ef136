// ctest-label: store
#include "Base/Model/AppAdvertise.h"
#include "Base/Model/AppService.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "StoreFixture.h"

namespace {

AppServicePtr service(const QString& id, const QString& oper = {}, const QString& name = {},
                      int sortIndex = 0)
{
    auto s = std::make_shared<AppService>();
    s->serviceID = id;
    s->serviceJID = id + QStringLiteral("@service.q");
    s->serviceName = name.isEmpty() ? id : name;
    s->iconUrl = QStringLiteral("icon-") + s->serviceName;
    s->forwardUrl = QStringLiteral("page-") + s->serviceName;
    s->oper = oper;
    s->sortIndex = sortIndex;
    return s;
}

AppAdvertisePtr ad(const QString& id, const QString& oper, int sortIndex)
{
    auto a = std::make_shared<AppAdvertise>();
    a->adPicId = id;
    a->adUrl = QStringLiteral("img-") + id;
    a->forwardUrl = QStringLiteral("link-") + id;
    a->oper = oper;
    a->sortIndex = sortIndex;
    return a;
}

// id=name pairs, in _sortIndex order.
QStringList stored(const QList<AppServicePtr>& services)
{
    QStringList out;
    for (const AppServicePtr& s : services)
        out.append(s->serviceID + QLatin1Char('=') + s->serviceName);
    return out;
}

NBSessionItemPtr conversation(const QString& jid, quint64 unread)
{
    auto item = std::make_shared<NBSessionItem>();
    item->jId = jid;
    item->unReadNum = unread;
    item->msgId = 7;
    item->localMsgId = 3;
    item->weight = 1;
    return item;
}

using ServiceStoreTest = StoreTest;

TEST_F(ServiceStoreTest, ListSynchronisation)
{
    const QString full = QStringLiteral("fullScale");
    const QString part = QStringLiteral("partScale");
    const struct
    {
        const char* name;
        QList<AppServicePtr> items;
        QString type;
        bool result;
        QStringList expected;
    } cases[] = {
        {"full list with no items empties the table", {}, full, false, {}},
        {"full list replaces the table whatever the oper",
         {service("c", "delete", "c", 2), service("d", "modify", "d", 1)},
         full,
         true,
         {"d=d", "c=c"}},
        {"stored item marked delete is removed", {service("a", "delete")}, part, true, {"b=b"}},
        {"delete of an item not stored is ignored",
         {service("x", "delete")},
         part,
         true,
         {"a=a", "b=b"}},
        {"new item is inserted", {service("n", "add", "n", 5)}, part, true, {"a=a", "b=b", "n=n"}},
        {"modify changes the stored item",
         {service("a", "modify", "A2", 9)},
         part,
         true,
         {"b=b", "a=A2"}},
        {"another oper leaves a stored item alone",
         {service("a", "none", "A3", 9)},
         part,
         true,
         {"a=a", "b=b"}},
        {"incremental list with no items changes nothing", {}, part, false, {"a=a", "b=b"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store().updateServiceInfoWithArray(
            {service(QStringLiteral("a"), {}, {}, 0), service(QStringLiteral("b"), {}, {}, 1)},
            full));
        EXPECT_EQ(store().updateServiceInfoWithArray(c.items, c.type), c.result) << c.name;
        EXPECT_EQ(stored(store().loadAllService()), c.expected) << c.name;
    }
}

TEST_F(ServiceStoreTest, ModifyKeepsTheJidAndServiceBecomesAPeer)
{
    ASSERT_TRUE(store().updateServiceInfoWithArray({service(QStringLiteral("s"))},
                                                   QStringLiteral("fullScale")));
    AppServicePtr changed =
        service(QStringLiteral("s"), QStringLiteral("modify"), QStringLiteral("新名"), 4);
    changed->serviceJID = QStringLiteral("moved@service.q");
    changed->isUpdate = true;
    ASSERT_TRUE(store().updateServiceInfoWithArray({changed}, QStringLiteral("partScale")));

    const QList<AppServicePtr> all = store().loadAllService();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first()->serviceJID, QStringLiteral("s@service.q"));
    EXPECT_EQ(all.first()->iconUrl, QStringLiteral("icon-新名"));
    EXPECT_EQ(all.first()->forwardUrl, QStringLiteral("page-新名"));
    EXPECT_EQ(all.first()->sortIndex, 4);
    EXPECT_TRUE(all.first()->isUpdate);

    const AppUserPtr peer = store().loadServiceUserInfoWithJid(QStringLiteral("s@service.q"));
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->infoType, AppUser::InfoServiceAccount);
    EXPECT_EQ(peer->nickName, QStringLiteral("新名"));
    EXPECT_EQ(peer->profileId, QStringLiteral("s"));
    EXPECT_FALSE(store().loadServiceUserInfoWithJid(QStringLiteral("moved@service.q")));

    ASSERT_TRUE(store().updateServiceInfoWithService(service(QStringLiteral("t"))));
    ASSERT_TRUE(store().updateServiceInfoWithService(changed));
    EXPECT_EQ(stored(store().loadAllService()), QStringList({"t=t", "s=新名"}));
    EXPECT_TRUE(store().deleteAllServices());
    EXPECT_TRUE(store().loadAllService().isEmpty());
}

TEST_F(ServiceStoreTest, FailedFullListKeepsThePreviousOne)
{
    captureLog();
    ASSERT_TRUE(store().updateServiceInfoWithArray({service(QStringLiteral("a"))},
                                                   QStringLiteral("fullScale")));
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON service_info WHEN "
                       "NEW._serviceId = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(store().updateServiceInfoWithArray(
        {service(QStringLiteral("b")), service(QStringLiteral("bad"))},
        QStringLiteral("fullScale")));
    EXPECT_EQ(stored(store().loadAllService()), QStringList({"a=a"}));
    EXPECT_TRUE(logged(LogLevel::Debug, QStringLiteral("insert AppService:a")));
}

TEST_F(ServiceStoreTest, BannersFollowTheSameRules)
{
    ASSERT_TRUE(store().updateAdInfoWithArray(
        {ad(QStringLiteral("p1"), {}, 2), ad(QStringLiteral("p2"), {}, 1)},
        QStringLiteral("fullScale")));
    ASSERT_TRUE(
        store().updateAdInfoWithArray({ad(QStringLiteral("p1"), QStringLiteral("modify"), 0),
                                       ad(QStringLiteral("p2"), QStringLiteral("delete"), 0),
                                       ad(QStringLiteral("p3"), QStringLiteral("delete"), 0)},
                                      QStringLiteral("partScale")));
    const QList<AppAdvertisePtr> ads = store().loadAllAdvertise();
    ASSERT_EQ(ads.size(), 1);
    EXPECT_EQ(ads.first()->adPicId, QStringLiteral("p1"));
    EXPECT_EQ(ads.first()->adUrl, QStringLiteral("img-p1"));
    EXPECT_FALSE(store().updateAdInfoWithArray({}, QStringLiteral("fullScale")));
    EXPECT_TRUE(store().loadAllAdvertise().isEmpty());
    EXPECT_TRUE(store().deleteAllAds());
}

TEST_F(ServiceStoreTest, ServiceConversations)
{
    ASSERT_TRUE(store().updateServiceInfoWithArray(
        {service(QStringLiteral("s1")), service(QStringLiteral("s2"))},
        QStringLiteral("fullScale")));
    NBSessionItemPtr first = conversation(QStringLiteral("s1@service.q"), 2);
    first->draft = QStringLiteral("草稿");
    ASSERT_TRUE(store().insertServiceConversation(first));
    ASSERT_TRUE(store().insertServiceConversation(conversation(QStringLiteral("s2@service.q"), 0)));
    ASSERT_TRUE(
        store().insertServiceConversation(conversation(QStringLiteral("gone@service.q"), 5)));
    first->unReadNum = 3;
    ASSERT_TRUE(store().updateServiceSessionItem(first));
    EXPECT_FALSE(
        store().updateServiceSessionItem(conversation(QStringLiteral("new@service.q"), 1)));
    EXPECT_EQ(count(QStringLiteral("service_conversation")), 3);
    EXPECT_EQ(count(QStringLiteral("service_conversation"), QStringLiteral("_draft IS NULL")), 2);

    const QMap<QString, NBSessionItemPtr> sessions = store().getAllServiceSessionMap();
    ASSERT_EQ(sessions.keys(), QStringList({"s1@service.q", "s2@service.q"}));
    const NBSessionItemPtr item = sessions.value(QStringLiteral("s1@service.q"));
    EXPECT_EQ(item->unReadNum, 3u);
    EXPECT_EQ(item->msgId, 7);
    EXPECT_EQ(item->draft, QStringLiteral("草稿"));
    ASSERT_TRUE(item->toUser());
    EXPECT_EQ(item->toUser()->unReadMsgNum, 3u);
    EXPECT_EQ(item->toUser()->nickName, QStringLiteral("s1"));

    // The conversation of a service no longer listed stays stored but counts for nothing.
    EXPECT_EQ(store().loadServiceMsgUnReadNumAll(), 3);
    ASSERT_TRUE(store().updateServiceInfoWithArray(
        {service(QStringLiteral("s1"), QStringLiteral("delete"))}, QStringLiteral("partScale")));
    EXPECT_EQ(store().loadServiceMsgUnReadNumAll(), 0);
    EXPECT_EQ(store().getAllServiceSessionMap().keys(), QStringList({"s2@service.q"}));
    EXPECT_EQ(count(QStringLiteral("service_conversation")), 3);
}

TEST_F(ServiceStoreTest, WithoutDatabaseNothingIsWritten)
{
    store().closeDB();
    EXPECT_FALSE(store().updateServiceInfoWithArray({service(QStringLiteral("a"))},
                                                    QStringLiteral("fullScale")));
    EXPECT_FALSE(store().updateAdInfoWithArray({ad(QStringLiteral("a"), {}, 0)}, {}));
    EXPECT_FALSE(store().insertServiceConversation(conversation(QStringLiteral("a"), 1)));
    EXPECT_TRUE(store().loadAllService().isEmpty());
    EXPECT_TRUE(store().getAllServiceSessionMap().isEmpty());
    EXPECT_EQ(store().loadServiceMsgUnReadNumAll(), 0);
}

} // namespace
