// ctest-label: store
#include "Base/Tools/SyncTags.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A text that does not parse is reported with its content, but the helper still returns the null
// element and the caller goes on with it.
XMLElementPtr xml(const QString& text)
{
    const XMLElementPtr element = XMLElement::parse(text);
    EXPECT_TRUE(element) << text.toStdString();
    return element;
}

// Wraps an answer in a request whose reply has already been filled in, for the readers that take
// the whole request instead of the bare element. Nothing is sent.
XmppRequestPtr answered(const QString& text)
{
    XmppRequestPtr request = XmppRequest::create(QStringLiteral("t"), QStringLiteral("get"), {});
    request->myIQ = xml(text);
    return request;
}

// One data set the pulls fetch by a tag: the reader of its answer as the program runs it, and
// the table of the rows the tag names.
struct Kind
{
    // Name of the tag in the store's syncTags(), spelled like the field.
    const char* key;
    // Pointer to the AppUser member, so one loop can check the same tag on the live user and on
    // the user loaded back from the settings.
    QString AppUser::*field;
    // The tests count rows in this table and also block writes to it.
    const char* table;
    // Feeds the reader a fixed answer that carries the given tag; only the tag differs between two
    // calls.
    std::function<void(const QString& tag)> answer;
};

// The list is built once and lives as long as the process, so references and iterators into it
// stay valid. One test also works out an entry's index from its address.
const QList<Kind>& kinds()
{
    static const QList<Kind> list = {
        {"FriendListLastAnchor", &AppUser::FriendListLastAnchor, "friend_list",
         [](const QString& tag) {
             // The h element names the columns and each r holds the values in the same order. Here
             // u1@q is the jid, 一 the name, the avatar is empty, sex is 1, mobile 138 and flag 1.
             AppCenter::parseFriendList(
                 xml(QStringLiteral("<iq type='result'><x xmlns='contact.vane'><item><table><h>jid,"
                                    "name,avatar,sex,mobile,flag</h><r>u1@q,一,,1,138,1</r></table>"
                                    "</item><lastAnchor>%1</lastAnchor></x></iq>")
                         .arg(tag)));
         }},
        {"PBRelationLastAnchor", &AppUser::PBRelationLastAnchor, "phone_contact",
         [](const QString& tag) {
             // The same table form with eight columns: profileid p1, mobileName 老一, name 一, mobile
             // 131, relation 0, flag 1, an empty avatar and sex 1.
             AppCenter::parsePhoneBookRelation(
                 xml(QStringLiteral("<iq type='result'><x xmlns='contact.vane'><item><table><h>"
                                    "profileid,mobileName,name,mobile,relation,flag,avatar,sex</h>"
                                    "<r>p1,老一,一,131,0,1,,1</r></table></item><lastAnchor>%1"
                                    "</lastAnchor></x></iq>")
                         .arg(tag)));
         }},
        // The list's tag names the members of its groups too: it moves with the member batch.
        {"GroupsETag", &AppUser::GroupsETag, "group_menber",
         [](const QString& tag) {
             AppCenter& center = AppCenter::sharedInstance();
             // Both readers get a pointer to this one object, so it has to outlive the two calls.
             // The first reads the list's tag from its answer, and the tag is moved only with the
             // members that the second one writes.
             SyncTags::Owed listTag;
             const AppCenter::GroupDictionary groups = center.parseMyGroupsInfo(
                 xml(QStringLiteral("<iq type='result'><x xmlns='conference.vane'><item "
                                    "jid='g1@conference.q'><type>2</type><subject>组</subject>"
                                    "<numbers>3</numbers></item><etag>%1</etag></x></iq>")
                         .arg(tag)),
                 &listTag);
             XmppRequestPtr batch = answered(QStringLiteral(
                 "<iq type='result'><x xmlns='conference.vane'><roomjid rmjid='g1@conference.q'>"
                 "<item jid='u1@q' affiliation='owner'/><etag>M1</etag></roomjid></x></iq>"));
             // The member reader gets the groups parsed by the first step through the request, as
             // no parameter carries them.
             batch->additionalData = groups;
             center.parseMyGroupMemberInfoByMuc(batch, {}, &listTag);
         }},
        {"rootETag", &AppUser::rootETag, "department_info",
         [](const QString& tag) {
             // Here the tag is an attribute of the item that holds the table, not an element after
             // it, and the reader takes the whole request.
             AppCenter::sharedInstance().parseRootDeptSummary(answered(
                 QStringLiteral("<iq type='result' id='t' from='group.q'><operate "
                                "xmlns='jabber:iq:group' status='200'><item status='200' "
                                "etag='%1'><table><h>dept-id,org-id,parent-id,name,type,weight,"
                                "path-name,count</h><r>R1,O1,0,甲公司,1,0,甲公司,9</r></table>"
                                "</item></operate></iq>")
                     .arg(tag)));
         }},
        {"serviceETag", &AppUser::serviceETag, "service_info",
         [](const QString& tag) {
             // The tag sits on the service element itself. The answer is marked fullScale and adds
             // a single service, s1@q.
             AppCenter::parseServiceInfo(
                 xml(QStringLiteral("<iq type='result'><service xmlns='service.vane' "
                                    "synType='fullScale' etag='%1'><item jid='s1@q' oper='add'>"
                                    "<serviceName>服务</serviceName><pcUrl>p</pcUrl><iconUrl>i"
                                    "</iconUrl><sortIndex>1</sortIndex></item></service></iq>")
                         .arg(tag)),
                 0);
         }},
        {"adETag", &AppUser::adETag, "ad_info",
         [](const QString& tag) {
             // The tag sits on picList, one level below x, next to the synType and intervalTime
             // attributes.
             AppCenter::parseAdInfo(
                 xml(QStringLiteral("<iq type='result'><x xmlns='service.vane'><picList "
                                    "etag='%1' synType='fullScale' intervalTime='5'><item "
                                    "oper='add'><adPicId>a1</adPicId><adUrl>u</adUrl><forwardUrl>"
                                    "f</forwardUrl><sortIndex>1</sortIndex></item></picList></x>"
                                    "</iq>")
                         .arg(tag)));
         }},
    };
    return list;
}

// Adds to the store fixture a signed-in user with a password, a way to read a stored tag, and
// triggers that make writes to a chosen table fail. The tests feed answers to the readers and then
// compare three places: the table's rows, the user's field and the store's copy of the tag.
class SyncTagsTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A record with a password is the one the settings keep.
        me()->PW = QStringLiteral("pw");
    }
    // Asks AppCenter each time instead of keeping a pointer, so the tests see whichever user is
    // current.
    static AppUserPtr me() { return AppCenter::sharedInstance().appUser(); }
    // A key without a row gives an empty string, so a tag that was never stored and an empty one
    // look the same here.
    static QString stored(const Kind& kind)
    {
        return store().syncTags().value(QString::fromUtf8(kind.key));
    }
    // Every write to the table fails from now on, as a full disk fails it.
    static void failWritesTo(const char* table)
    {
        // Each event gets its own trigger, for example fail_friend_list_INSERT, and RAISE(ABORT)
        // undoes the statement that fired it. TEMP triggers belong to this connection and leave
        // the schema of the database file alone. They fire per row, so an UPDATE or DELETE that
        // matches nothing still succeeds. Blocking the same table again needs dropFailures()
        // first, as the names would clash.
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            sql(QStringLiteral("CREATE TEMP TRIGGER fail_%1_%2 BEFORE %2 ON main.%1 BEGIN "
                               "SELECT RAISE(ABORT, 'no room'); END")
                    .arg(QLatin1String(table), QLatin1String(event)));
    }
    // IF EXISTS lets a test call this for a table that was never blocked, as the removal test does
    // in the rounds where the removal succeeds.
    static void dropFailures(const QString& table)
    {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            sql(QStringLiteral("DROP TRIGGER IF EXISTS temp.fail_%1_%2")
                    .arg(table, QLatin1String(event)));
    }
};

} // namespace

// One answer per data set must leave the same tag in the user's field, in the store and in the
// saved settings, with rows present in the table.
TEST_F(SyncTagsTest, ATagMovesIntoTheStoreWithTheRowsItNames)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.key);
        kind.answer(QStringLiteral("T1"));
        EXPECT_GT(count(QLatin1String(kind.table)), 0);
        EXPECT_EQ((*me()).*kind.field, QStringLiteral("T1"));
        EXPECT_EQ(stored(kind), QStringLiteral("T1"));
        // The settings keep it too, for what reads it there.
        const AppUserPtr saved = AppCenter::sharedInstance().loadUserAccount(me()->account);
        ASSERT_TRUE(saved);
        EXPECT_EQ((*saved).*kind.field, QStringLiteral("T1"));
    }
}

// Each data set gets T1 while its table is writable and T2 while it is blocked. The pulls send the
// tag to say where to continue from, so keeping T2 without its rows would mean those rows are not
// asked for again.
TEST_F(SyncTagsTest, ARolledBackBatchLeavesTheTagWhereItWas)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.key);
        kind.answer(QStringLiteral("T1"));
        ASSERT_EQ(stored(kind), QStringLiteral("T1"));
        const qint64 rows = count(QLatin1String(kind.table));
        // The triggers stay for the rest of the test. Their names do not clash, because each data
        // set has a different table.
        failWritesTo(kind.table);
        kind.answer(QStringLiteral("T2"));
        EXPECT_EQ(count(QLatin1String(kind.table)), rows);
        EXPECT_EQ((*me()).*kind.field, QStringLiteral("T1"));
        EXPECT_EQ(stored(kind), QStringLiteral("T1"));
    }
}

TEST_F(SyncTagsTest, AtSignInTheStoresCopyReplacesTheSettingsAndNoCopyMeansEverything)
{
    for (const Kind& kind : kinds())
        kind.answer(QStringLiteral("T1"));
    // The settings ahead of the store (its last writes lost), or the store without any copy (a
    // file from before the copies, or a fresh one).
    sql(QStringLiteral("DELETE FROM ") + DBserver::syncTagTable() +
        QStringLiteral(" WHERE _key IN ('GroupsETag', 'rootETag')"));
    // The store now differs from the settings in two ways: one anchor is older (T0 against T1) and
    // two tags are missing. The other three still agree.
    sql(QStringLiteral("UPDATE ") + DBserver::syncTagTable() +
        QStringLiteral(" SET _value = 'T0' WHERE _key = 'FriendListLastAnchor'"));
    const QHash<QString, QString> want = {
        {QStringLiteral("FriendListLastAnchor"), QStringLiteral("T0")},
        {QStringLiteral("PBRelationLastAnchor"), QStringLiteral("T1")},
        {QStringLiteral("GroupsETag"), QString()},
        {QStringLiteral("rootETag"), QString()},
        {QStringLiteral("serviceETag"), QStringLiteral("T1")},
        {QStringLiteral("adETag"), QStringLiteral("T1")},
    };
    // None of the answers above carries these two tags, so the store has no copy of them and
    // adopt() has to empty them.
    me()->SessionLastAnchor = QStringLiteral("S5");
    me()->eTag = QStringLiteral("E5");
    SyncTags::adopt();
    // An empty string in the table of wanted values stands for a tag the store lacks; keeping T1
    // there would skip rows that the store may never have received.
    for (const Kind& kind : kinds())
        EXPECT_EQ((*me()).*kind.field, want.value(QString::fromUtf8(kind.key))) << kind.key;
    EXPECT_TRUE(me()->SessionLastAnchor.isEmpty());
    EXPECT_TRUE(me()->eTag.isEmpty());
    // The account is loaded again to show that adopt() corrected the saved settings as well as the
    // user in memory.
    const AppUserPtr saved = AppCenter::sharedInstance().loadUserAccount(me()->account);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->FriendListLastAnchor, QStringLiteral("T0"));
    EXPECT_TRUE(saved->GroupsETag.isEmpty());
    // The pulls ask with the store's copies: from the beginning where it has none.
    URLCenter& urls = URLCenter::sharedInstance();
    // The friend list continues from the older T0. The session list sends an empty anchor, since
    // its S5 had no copy in the store.
    EXPECT_TRUE(urls.getFriendList().contains(QStringLiteral("<lastAnchor>T0</lastAnchor>")));
    EXPECT_TRUE(urls.syncTheSessionList().contains(QStringLiteral("<lastAnchor></lastAnchor>")))
        << urls.syncTheSessionList().toStdString();
}

// With the placeholder account's store selected, a reader may still run, but its tag must reach
// neither the store nor the user. Otherwise a later pull would continue from rows that no real
// account holds.
TEST_F(SyncTagsTest, ThePlaceholdersStoreKeepsNoTag)
{
    store().selectDB(DBserver::placeholderAccount());
    const Kind& kind = kinds().first();
    kind.answer(QStringLiteral("T1"));
    EXPECT_TRUE(store().syncTags().isEmpty());
    EXPECT_TRUE(((*me()).*kind.field).isEmpty());
}

TEST_F(SyncTagsTest, AFailedWriteBetweenTheMarkAndTheTagKeepsTheTagOut)
{
    // The mark is taken before the rows are written. move() is given it afterwards and refuses the
    // tag if a write of the tag's rows failed in between.
    const DBserver::WriteMark mark = store().writeMark();
    failWritesTo("msg_center");
    // The trigger rejects this insert, which is the failure that the mark has to reveal. The
    // refused move must then leave both the user's field and the store empty.
    sql(QStringLiteral("INSERT INTO msg_center (_msgID) VALUES (1)"));
    EXPECT_FALSE(SyncTags::move(&AppUser::SessionLastAnchor, QStringLiteral("S1"), mark));
    EXPECT_TRUE(me()->SessionLastAnchor.isEmpty());
    EXPECT_TRUE(store().syncTags().isEmpty());
    // Another store selected since the mark: the rows went elsewhere.
    const DBserver::WriteMark before = store().writeMark();
    // No write fails this time; selecting another store is enough to make the earlier mark
    // unusable.
    store().selectDB(QStringLiteral("alice"));
    EXPECT_FALSE(SyncTags::move(&AppUser::SessionLastAnchor, QStringLiteral("S1"), before));
    // The same tag and value pass with a mark taken in the store now selected, so the refusal
    // above came from the old mark alone.
    EXPECT_TRUE(
        SyncTags::move(&AppUser::SessionLastAnchor, QStringLiteral("S1"), store().writeMark()));
    EXPECT_EQ(store().syncTags().value(QStringLiteral("SessionLastAnchor")), QStringLiteral("S1"));
}

TEST_F(SyncTagsTest, OnlyAFailedWriteOfItsOwnRowsKeepsATagOut)
{
    // A write that fails between the mark and the tag: of the tag's own rows, of another data
    // set's, or of the presence reports, which no tag names.
    const QString reports = QStringLiteral("presence_info");
    for (const Kind& kind : kinds()) {
        // The third table is that of the next data set, found from the entry's position and
        // wrapping at the end: adETag is at index 5, and (5 + 1) % 6 gives 0, which is
        // friend_list. The loop variable has to be a reference into the list, as the address of a
        // copy would give no index.
        for (const QString& failing :
             {QString::fromUtf8(kind.table), reports,
              QString::fromUtf8(kinds().at((&kind - kinds().data() + 1) % kinds().size()).table)}) {
            SCOPED_TRACE(std::string(kind.key) + " after a failed write to " +
                         failing.toStdString());
            const bool own = failing == QLatin1String(kind.table);
            const DBserver::WriteMark mark = store().writeMark();
            failWritesTo(failing.toUtf8().constData());
            // The presence reports are written through the store's own method, which returns false
            // on failure. The other tables get a bare insert, for which an empty result from sql()
            // stands for the refusal.
            if (failing == reports)
                EXPECT_FALSE(
                    store().insertPresenceInfo(QStringLiteral("1"), QStringLiteral("u1@q")));
            else
                EXPECT_TRUE(sql(QStringLiteral("INSERT INTO %1 (_id) VALUES (900)").arg(failing))
                                .isEmpty());
            // The tables become writable again before the tag is moved, so only the failure since
            // the mark can stop it. The next rounds block some of the same tables again and need
            // the trigger names to be free.
            dropFailures(failing);
            // The value contains the blocked table's name, for example T-friend_list, so a value
            // left by an earlier round of the same data set cannot satisfy the comparison.
            const QString value = QStringLiteral("T-") + failing;
            // The return value, the store and the user's field must agree: all show the new value,
            // or none does.
            EXPECT_EQ(SyncTags::move(kind.field, value, mark), !own);
            EXPECT_EQ(stored(kind) == value, !own);
            EXPECT_EQ((*me()).*kind.field == value, !own);
        }
    }
}

TEST_F(SyncTagsTest, ARemovalIsStoredBeforeTheAnchorMovesPastIt)
{
    // The conversation list's removals and the session push's: the anchor is written, and the
    // process could end before the main queue runs again. The stored rows must be gone by then.
    // A group's conversation: the list asks for no profile before it goes on.
    const QString peer = QStringLiteral("g1@conference.q");
    // Two routes to the same removal: the answer to a pull of the conversation list, and a push
    // that arrives on the stream. Each runs once with the table writable and once with it blocked.
    const struct
    {
        const char* name;
        std::function<void()> deliver;
    } readers[] = {
        {"list",
         [&] {
             // The row gives the jid and flag 2, and leaves maxsequence and status empty. The
             // reader has to drop the stored conversation for it.
             AppCenter::sharedInstance().parseSyncSessionList(
                 xml(QStringLiteral("<iq type='result'><x xmlns='session.vane'><item><table><h>jid,"
                                    "flag,maxsequence,status</h><r>%1,2,,</r></table></item>"
                                    "<lastAnchor>S9</lastAnchor></x></iq>")
                         .arg(peer)));
         }},
        {"push",
         [&] {
             XMPPManager& manager = XMPPManager::sharedInstance();
             // The push enters through the stream's receive callback, so the manager's own
             // dispatch of the IQ is part of what is tested. Its removal row carries flag -1.
             manager.xmppStreamDidReceiveIQ(
                 manager.XmppStream(),
                 xml(QStringLiteral("<iq type='set' id='4' from='session.q'><x "
                                    "xmlns='session.vane' dataid='0004'><item><table><h>jid,"
                                    "flag</h><r>%1,-1</r></table></item><lastAnchor>S9"
                                    "</lastAnchor></x></iq>")
                         .arg(peer)));
         }},
    };
    for (const auto& reader : readers) {
        for (const bool removalFails : {false, true}) {
            SCOPED_TRACE(std::string(reader.name) + (removalFails ? ", removal fails" : ""));
            // Each round starts from S1 in memory and no tag in the store, so an S9 left by the
            // round before cannot pass for a new one.
            me()->SessionLastAnchor = QStringLiteral("S1");
            sql(QStringLiteral("DELETE FROM ") + DBserver::syncTagTable());
            sql(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, _msgID) "
                               "VALUES (?, 3, 7)"),
                {peer});
            // The triggers come after the insert above, because they would reject that insert too.
            if (removalFails)
                failWritesTo("chat_conversation");
            reader.deliver();
            // Rows and anchor are read before the event loop runs again, so work still queued
            // cannot hide a removal that comes too late.
            const qint64 rows =
                count(QStringLiteral("chat_conversation"), QStringLiteral("_userJID = ?"), {peer});
            const QString anchor = store().syncTags().value(QStringLiteral("SessionLastAnchor"));
            // A failed removal leaves the row in place and the anchor at S1, so the next pull asks
            // from S1 and the removal can be delivered again.
            if (removalFails) {
                EXPECT_EQ(rows, 1);
                EXPECT_TRUE(anchor.isEmpty()) << anchor.toStdString();
                EXPECT_EQ(me()->SessionLastAnchor, QStringLiteral("S1"));
            } else {
                EXPECT_EQ(rows, 0);
                EXPECT_EQ(anchor, QStringLiteral("S9"));
            }
            // The table is unblocked before the queued work runs, so that work does not meet the
            // triggers.
            dropFailures(QStringLiteral("chat_conversation"));
            // The list entries follow on the main queue.
            QCoreApplication::processEvents();
        }
    }
}

// Here the blocked table is never the data set's main one. The reader gets T1 with everything
// writable, then T2 with one of its other tables blocked, and the tag has to stay at T1.
TEST_F(SyncTagsTest, AFailedWriteOfAnyRowsATagNamesKeepsItWhereItWas)
{
    // Beside its main table, a reader writes further rows that its tag names: the service and
    // group accounts' user rows, the groups themselves.
    const struct
    {
        const char* key;
        const char* table;
    } cases[] = {
        {"serviceETag", "user_info"},
        {"GroupsETag", "group_info"},
        {"GroupsETag", "user_info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " with " + c.table);
        // The keys are C strings from different places, so they are compared by content; comparing
        // the pointers would compare addresses.
        const auto kind = std::find_if(kinds().cbegin(), kinds().cend(),
                                       [&](const Kind& k) { return qstrcmp(k.key, c.key) == 0; });
        // A key missing from the list stops the test here, before the end iterator is
        // dereferenced.
        ASSERT_NE(kind, kinds().cend());
        kind->answer(QStringLiteral("T1"));
        ASSERT_EQ(stored(*kind), QStringLiteral("T1"));
        failWritesTo(c.table);
        kind->answer(QStringLiteral("T2"));
        // The next case needs its tables writable. With user_info still blocked from the
        // serviceETag case, the groups' T1 answer would fail as well.
        dropFailures(QString::fromUtf8(c.table));
        EXPECT_EQ((*me()).*kind->field, QStringLiteral("T1"));
        EXPECT_EQ(stored(*kind), QStringLiteral("T1"));
    }
}
