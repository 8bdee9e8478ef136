// ctest-label: store
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

// EXPECT_TRUE only records a failure and lets the run go on, so a text that doesn't parse is
// printed and the caller still gets the null pointer. A function that returns a value can't use
// ASSERT_TRUE.
XMLElementPtr xml(const QString& text)
{
    const XMLElementPtr element = XMLElement::parse(text);
    EXPECT_TRUE(element) << text.toStdString();
    return element;
}

// Sets just the two fields that the request builders and parsers are tested on here. Without a
// second argument the eTag stays empty, as for a group whose members were never fetched.
AppGroupPtr group(const QString& jid, const QString& eTag = {})
{
    auto g = std::make_shared<AppGroup>();
    g->Jid = jid;
    g->eTag = eTag;
    return g;
}

// One group entry of a list answer. An empty flag leaves the attribute out altogether, which is
// the form of a full list, while "add", "modify" and "delete" mark a change. The numbers value is
// what the parser compares with the stored memberCount.
QString groupItem(const QString& jid, int numbers, const QString& flag = {})
{
    // The first arg call takes two strings and fills %1, in both places, and %2 in one pass. The
    // integer then goes to %3, the lowest marker left.
    return QStringLiteral("<item jid='%1'%2><type>2</type><subject>组%1</subject><numbers>%3"
                          "</numbers><canInvite>1</canInvite><canShare>1</canShare><notice>1"
                          "</notice><needAudit>0</needAudit><avatar></avatar></item>")
        .arg(jid, flag.isEmpty() ? QString() : QStringLiteral(" flag='%1'").arg(flag))
        .arg(numbers);
}

// A null etag leaves the element out, while an empty but non-null one writes an empty element. The
// tests need both forms, so callers must pick between QString() and QStringLiteral("") with care.
QString listAnswer(const QString& items, const QString& etag = QStringLiteral("L2"))
{
    return QStringLiteral("<iq type='result'><x xmlns='conference.vane'>%1%2</x></iq>")
        .arg(items, etag.isNull() ? QString() : QStringLiteral("<etag>%1</etag>").arg(etag));
}

// A message stanza as the history service carries it: escaped text inside an item.
QString historyItem(const QString& peer, const QString& id, qint64 sequence)
{
    // The body is already escaped once inside the stanza, and the return line escapes the whole
    // stanza again. Parsing the answer gives back the stanza as text, parsing that text gives the
    // message, and its body then reads as the sections markup.
    const QString stanza =
        QStringLiteral("<message type='chat' from='%1/mac' to='me@q' id='%2'><body type='1'>"
                       "&lt;sections&gt;&lt;s type=\"0\"&gt;hi&lt;/s&gt;&lt;/sections&gt;</body>"
                       "<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>%3"
                       "</value></field><field var='date'><value>2017-03-01 09:30:15.123</value>"
                       "</field></x></message>")
            .arg(peer, id)
            .arg(sequence);
    // Without this escaping the message would become child elements of the item instead of its
    // text.
    return QStringLiteral("<item>%1</item>").arg(stanza.toHtmlEscaped());
}

// Gives the store tests short ways to seed member rows, count them and wrap an answer as a
// finished request. The tests then call the AppCenter parsers directly and look at the store
// afterwards.
class GroupSessionRequestsTest : public StoreTest
{
protected:
    // This is the shared instance, so tags and anchors on its appUser() carry over from one parser
    // call to the next within a test.
    AppCenter& center() { return AppCenter::sharedInstance(); }

    // The JID is placed in the condition as it stands, between single quotes, so it must not
    // contain a quote itself.
    qint64 members(const QString& groupJid)
    {
        return count(QStringLiteral("group_menber"),
                     QStringLiteral("_groupJid = '%1'").arg(groupJid));
    }

    // Account "a" becomes a row with JID "a@q", which is how the answers below name the same
    // person. Everyone starts as "member", so another affiliation read later must come from a
    // parser.
    void storeMembers(const QString& groupJid, const QStringList& accounts)
    {
        QList<AppUserPtr> list;
        for (const QString& account : accounts) {
            auto m = std::make_shared<AppUser>();
            m->groupJid = groupJid;
            m->account = account;
            m->profileId = account;
            m->Jid = account + QStringLiteral("@q");
            m->affiliation = QStringLiteral("member");
            list << m;
        }
        // A failed ASSERT leaves only this helper. The calling test carries on, and its first
        // member count would then be off as well.
        ASSERT_TRUE(store().insertGroupMemberUseTransaction(list));
    }

    // The batch parsers take the request rather than the bare answer, because they need both the
    // reply in myIQ and the groups that were asked for in additionalData. Nothing is sent here;
    // both are filled in by hand.
    XmppRequestPtr batchRequest(const QString& answer, const AppCenter::GroupDictionary& groups)
    {
        XmppRequestPtr request =
            XmppRequest::create(QStringLiteral("t"), QStringLiteral("get"), {});
        request->myIQ = xml(answer);
        request->additionalData = groups;
        return request;
    }
};

} // namespace

// These builders only produce text, so plain TEST without the store fixture is enough. Some texts
// are compared whole, others by the fragment that matters, which leaves the rest of the stanza
// free to change.
TEST(GroupRequestTextTest, BuildersWriteTheServiceTextsWithEscapedValues)
{
    URLCenter& urls = URLCenter::sharedInstance();
    const AppGroupPtr g = group(QStringLiteral("g1@conference.q"), QStringLiteral("M3"));
    const QString items =
        URLCenter::groupMemberItems({QStringLiteral("a@q"), QStringLiteral("b@q")});
    EXPECT_EQ(items, QStringLiteral("<item jid='a@q' affiliation='member'/><item jid='b@q' "
                                    "affiliation='member'/>"));

    // The item list is markup already and must go in unchanged, while the name is user text and
    // has to be escaped: "A&B" turns into "A&amp;B".
    const QString custom = urls.creatCustomGroupWithMember(items, 1, QStringLiteral("A&B"));
    EXPECT_TRUE(custom.contains(QStringLiteral(
        "action='create' createtype='2' needaudit='1'><name>A&amp;B</name><item jid='a@q'")))
        << custom.toStdString();

    // The first list becomes admins and the second plain members, in that order, with the roomjid
    // after the items. Swapping the two arguments would exchange the roles without any error.
    const QString admins = urls.setCustomGroup(QStringLiteral("g1@conference.q"),
                                               {QStringLiteral("a@q")}, {QStringLiteral("b@q")});
    EXPECT_TRUE(admins.contains(
        QStringLiteral("action='setadmin'><item jid='a@q' affiliation='admin'/><item jid='b@q' "
                       "affiliation='member'/><roomjid>g1@conference.q</roomjid></x>")))
        << admins.toStdString();
    // With both lists empty the request is still well formed and carries just the roomjid.
    EXPECT_TRUE(
        urls.setCustomGroup(QStringLiteral("g1@conference.q"), {}, {})
            .contains(QStringLiteral("action='setadmin'><roomjid>g1@conference.q</roomjid></x>")));

    EXPECT_EQ(urls.changeGroupName(QStringLiteral("<a&b>"), g, QStringLiteral("id1")),
              QStringLiteral("<iq id='id1' to='conference.q' type='set'><x xmlns='conference.vane' "
                             "action='config'><roomjid>g1@conference.q</roomjid><subject>&lt;a&amp;"
                             "b&gt;</subject></x></iq>"));
    // The sequence "]]>" would end a CDATA section early. The builder splits it: the first section
    // ends after "x]]" and a second one starts with ">y", so a reader joins them back to the
    // original address.
    EXPECT_TRUE(
        urls.changeGroupAvatar(QStringLiteral("http://h/a.png?x]]>y"), g, QStringLiteral("i"))
            .contains(QStringLiteral("<avatar><![CDATA[http://h/a.png?x]]]]><![CDATA[>y]]>"
                                     "</avatar>")));
    // A null tag is written as an empty etag element, not left out.
    EXPECT_EQ(urls.getALlGroupInfoWithEtag(QString(), QStringLiteral("r1")),
              QStringLiteral("<iq id='r1' to='conference.q' type='get'><x xmlns='conference.vane' "
                             "action='querymucs'><etag></etag></x></iq>"));
    // The group's own eTag travels as an attribute of its roomjid, which is why the list parser
    // must hand back changed groups with their stored tag.
    EXPECT_TRUE(urls.getGroupMembers({g}).contains(QStringLiteral(
        "action='querymemsbymucs'><roomjid etag='M3'>g1@conference.q</roomjid></x>")));
    EXPECT_TRUE(urls.getGroupMembers({}).contains(QStringLiteral("action='querymemsbymucs'></x>")));
    // Removing a member is expressed as setting the affiliation to "none".
    EXPECT_TRUE(urls.deleteGroupMember(QStringLiteral("me@q"), g, QStringLiteral("i"))
                    .contains(QStringLiteral("<item jid='me@q' affiliation='none'/>")));
    EXPECT_TRUE(urls.deliverCustomGroup(QStringLiteral("g1@conference.q"), QStringLiteral("b@q"), 0)
                    .contains(QStringLiteral("action='transferowner' type='0'><item jid='b@q' "
                                             "affiliation='owner'/><roomjid>g1@conference.q")));
}

TEST(SessionRequestTextTest, ConversationHistoryRegistrationAndProbeTexts)
{
    URLCenter& urls = URLCenter::sharedInstance();
    // The sequence range is passed through as text, brackets included, and the null third argument
    // gives an empty orgid attribute.
    EXPECT_EQ(urls.getHistoryMsgWithChatUserJid(QStringLiteral("p@q"), QStringLiteral("h1"),
                                                QString(), QStringLiteral("[101,120]")),
              QStringLiteral("<iq type='get' to='history.q' id='h1'><query xmlns='history.vane' "
                             "orgid=''><item><jid>p@q</jid><sequences>[101,120]</sequences>"
                             "<role>all</role></item></query></iq>"));
    // std::nullopt drops the sequences element completely, unlike the null strings above, which
    // leave an empty attribute.
    EXPECT_TRUE(urls.getHistoryMsgWithChatUserJid(QStringLiteral("p@q"), QStringLiteral("h"),
                                                  QString(), std::nullopt)
                    .contains(QStringLiteral("<item><jid>p@q</jid><role>all</role></item>")));
    EXPECT_EQ(urls.registerConversation(true, QString(), QStringLiteral("r")),
              QStringLiteral("<iq to='publish.q' type='set' id='r'><publish xmlns='publish.vane'>"
                             "<item><jid></jid><action>1</action></item></publish></iq>"));
    const QVariantMap row{{QStringLiteral("jid"), QStringLiteral("p@q")},
                          {QStringLiteral("maxsequence"), QStringLiteral("120")}};
    // Each row gives its own item. Passing the same row twice shows that duplicates are not
    // merged, and that maxsequence ends up in the sequences element.
    EXPECT_TRUE(urls.getSessionHistoryMsgWithArray({row, row})
                    .contains(QStringLiteral("<query xmlns='history.vane'><item><jid>p@q</jid>"
                                             "<sequences>120</sequences></item><item>")));
    // The users go out as a small table: one header cell with the column name, then one r element
    // per JID in the order given.
    const QString probe =
        urls.detectPresenceWithUsers({QStringLiteral("a@q"), QStringLiteral("b@q")});
    EXPECT_TRUE(probe.contains(QStringLiteral(
        "type='get' to='presence.q'><presence xmlns='presence.vane' oper='probe'><item><table>"
        "<h>userJid</h><r>a@q</r><r>b@q</r></table></item></presence></iq>")))
        << probe.toStdString();
}

TEST(SessionRequestTextTest, SmallReaders)
{
    // A run of 16 digits yields its first 14, and the remaining "56" is too short to count.
    // Letters around the digits don't matter, and the second run is exactly 14 long.
    EXPECT_EQ(AppCenter::getTimeArray(QStringLiteral("x1234567890123456y 20170301093015")),
              (QStringList{QStringLiteral("12345678901234"), QStringLiteral("20170301093015")}));
    // Dashes break the digits into runs of four, two and two, so none reaches 14.
    EXPECT_TRUE(AppCenter::getTimeArray(QStringLiteral("2017-03-01")).isEmpty());
    // 0 stands for "no message found", the same result as for an item that can't be read.
    EXPECT_EQ(AppCenter::parseTheLastMsgHistory(
                  xml(QStringLiteral("<iq type='result'><query xmlns='history.vane'/></iq>"))),
              0);
    EXPECT_EQ(AppCenter::parseTheLastMsgHistory(xml(
                  QStringLiteral("<iq type='result'><query xmlns='history.vane'>%1</query></iq>")
                      .arg(historyItem(QStringLiteral("p@q"), QStringLiteral("u1"), 42)))),
              42);
    // A text that is no message and an item without text give nothing.
    EXPECT_EQ(
        AppCenter::parseTheLastMsgHistory(xml(QStringLiteral(
            "<iq type='result'><query xmlns='history.vane'><item>&lt;oops</item></query></iq>"))),
        0);

    const AppGroupPtr created = AppCenter::parseCreatGroup(xml(QStringLiteral(
        "<iq type='result'><x xmlns='conference.vane'><roomjid>g9@conference.q</roomjid>"
        "<item jid='a@q'/><item jid='b@q'/><item jid='c,d@q'/></x></iq>")));
    EXPECT_EQ(created->Jid, QStringLiteral("g9@conference.q"));
    // The joined string can't be split again reliably: cutting it at commas would give four parts
    // for three users. The separate list keeps the entries apart.
    EXPECT_EQ(created->addFaiedUsers, QStringLiteral("a@q,b@q,c,d@q"));
    EXPECT_EQ(created->addFaiedJids,
              (QStringList{QStringLiteral("a@q"), QStringLiteral("b@q"), QStringLiteral("c,d@q")}))
        << "a JID with a comma stays one";
    // An answer without the conference element still gives an object, with empty fields, so the
    // test can read its members without a null check.
    const AppGroupPtr bare = AppCenter::parseCreatGroup(xml(QStringLiteral("<iq type='result'/>")));
    EXPECT_TRUE(bare->Jid.isEmpty());
    EXPECT_TRUE(bare->addFaiedUsers.isEmpty());
    EXPECT_TRUE(bare->addFaiedJids.isEmpty());
}

TEST_F(GroupSessionRequestsTest, GroupListStoresGroupsAndMovesTheTagOnlyForANewOne)
{
    // Shared with the handler, which stays subscribed until the end of the test.
    auto seen = std::make_shared<QStringList>();
    QStringList& tokens = *seen;
    Disposable subscription = XMPPManager::sharedInstance().updateCacheSingal().subscribe(
        [seen](const QString& token) { *seen << token; });
    // Receives the tag that the list answer brought but that has not been applied yet. It is
    // filled by the parser and put into effect by SyncTags::move.
    SyncTags::Owed listTag;
    const AppCenter::GroupDictionary full =
        center().parseMyGroupsInfo(xml(listAnswer(groupItem(QStringLiteral("g1@conference.q"), 3) +
                                                  groupItem(QStringLiteral("g2@conference.q"), 2))),
                                   &listTag);
    // Neither item has a flag, so this is a full list and both groups come back as ones whose
    // members are to be fetched.
    EXPECT_EQ(full.keys(),
              (QStringList{QStringLiteral("g1@conference.q"), QStringLiteral("g2@conference.q")}));
    EXPECT_EQ(count(QStringLiteral("group_info")), 2);
    // A group also gets a user row under its JID, besides the one in group_info.
    EXPECT_TRUE(store().loadUserInfoWithJid(QStringLiteral("g1@conference.q")));
    // One token for the whole list, although it brought two groups.
    EXPECT_EQ(tokens.size(), 1);
    // The tag waits for the members of the groups to fetch.
    EXPECT_TRUE(center().appUser()->GroupsETag.isEmpty());
    EXPECT_EQ(listTag.value, QStringLiteral("L2"));
    // This is the step that writes GroupsETag. The tag goes out with the next list request, so it
    // should change only when the members belonging to that list are dealt with.
    ASSERT_TRUE(SyncTags::move(listTag));
    EXPECT_EQ(center().appUser()->GroupsETag, QStringLiteral("L2"));

    // The same tag, an empty one or none: rows stored, nothing owed, no token.
    for (const QString& etag : {QStringLiteral("L2"), QStringLiteral(""), QString()}) {
        SyncTags::Owed owed;
        center().parseMyGroupsInfo(
            xml(listAnswer(groupItem(QStringLiteral("g3@conference.q"), 1), etag)), &owed);
        EXPECT_TRUE(owed.value.isEmpty());
        EXPECT_EQ(center().appUser()->GroupsETag, QStringLiteral("L2"));
    }
    EXPECT_EQ(tokens.size(), 1);
    EXPECT_EQ(count(QStringLiteral("group_info")), 3);

    // A full list that lacks a stored group leaves it stored.
    center().parseMyGroupsInfo(
        xml(listAnswer(groupItem(QStringLiteral("g1@conference.q"), 3), QStringLiteral("L3"))));
    // Absence from a list is not a removal. A group goes away only through an item flagged
    // "delete", as the next test shows.
    EXPECT_TRUE(store().loadGroupInfo(QStringLiteral("g2@conference.q")));
    // The signal belongs to a shared object that outlives this test, so the handler would
    // otherwise keep receiving tokens from later ones.
    subscription.dispose();
}

TEST_F(GroupSessionRequestsTest, ChangedGroupsKeepTheirMemberTagAndRemovalsGoEverywhere)
{
    AppGroupPtr stored = group(QStringLiteral("g1@conference.q"), QStringLiteral("M5"));
    // Equal to the count that g1 will have in the answer, while g2 is stored with 2 and arrives
    // with 5. That difference decides which of them is fetched.
    stored->memberCount = 3;
    ASSERT_TRUE(store().insertGroup(stored));
    AppGroupPtr other = group(QStringLiteral("g2@conference.q"), QStringLiteral("M6"));
    other->memberCount = 2;
    ASSERT_TRUE(store().insertGroup(other));
    // Gives g2 a user row, and the next line its members, so that the removal further down has
    // something to delete in all three places.
    ASSERT_TRUE(store().insertUserInfo(AppUser::initWithGroup(other)));
    storeMembers(QStringLiteral("g2@conference.q"), {QStringLiteral("a"), QStringLiteral("b")});

    const AppCenter::GroupDictionary changed = center().parseMyGroupsInfo(
        xml(listAnswer(groupItem(QStringLiteral("g1@conference.q"), 3, QStringLiteral("modify")) +
                       groupItem(QStringLiteral("g2@conference.q"), 5, QStringLiteral("modify")) +
                       groupItem(QStringLiteral("g4@conference.q"), 1, QStringLiteral("add")))));
    // Same count: not fetched, stored tag kept. Other count or new: fetched with the stored tag.
    EXPECT_EQ(changed.keys(),
              (QStringList{QStringLiteral("g2@conference.q"), QStringLiteral("g4@conference.q")}));
    EXPECT_EQ(store().loadGroupInfo(QStringLiteral("g1@conference.q"))->eTag, QStringLiteral("M5"));
    // The stored M6 has to survive the update, since the member request built from this group
    // sends it to say which state is already known.
    EXPECT_EQ(changed.value(QStringLiteral("g2@conference.q"))->eTag, QStringLiteral("M6"));

    // "delete" removes group, members, user row; an unknown group's removal is harmless.
    const AppCenter::GroupDictionary removed = center().parseMyGroupsInfo(xml(listAnswer(
        QStringLiteral("<item jid='g2@conference.q' flag='delete'/><item jid='nope@conference.q' "
                       "flag='delete'/><item flag='modify'/>"),
        QStringLiteral("L9"))));
    // Removed groups have no members to fetch, and the item without a JID is skipped instead of
    // creating a nameless group.
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_FALSE(store().loadGroupInfo(QStringLiteral("g2@conference.q")));
    EXPECT_FALSE(store().loadUserInfoWithJid(QStringLiteral("g2@conference.q")));
    EXPECT_EQ(members(QStringLiteral("g2@conference.q")), 0);
    // g1 is not mentioned in this answer and so stays.
    EXPECT_TRUE(store().loadGroupInfo(QStringLiteral("g1@conference.q")));
}

TEST_F(GroupSessionRequestsTest, MemberBatchRemovesOnlyFlaggedMembers)
{
    const QString jid = QStringLiteral("g1@conference.q");
    storeMembers(jid, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e")});
    AppCenter::GroupDictionary groups{{jid, group(jid)}};
    center().parseMyGroupMemberInfoByMuc(batchRequest(
        QStringLiteral("<iq type='result'><x xmlns='conference.vane'><roomjid rmjid='%1'>"
                       "<item jid='a@q' affiliation='owner'/><item jid='b@q' affiliation='admin'/>"
                       "<item jid='c@q' affiliation='overlord'/><item affiliation='member'/>"
                       "<etag>M7</etag></roomjid><roomjid rmjid='unknown@conference.q'><item "
                       "jid='z@q' affiliation='member' flag='delete'/></roomjid></x></iq>")
            .arg(jid),
        groups));
    // The answer names a, b and c but not d and e, and no item for this group has a flag, so all
    // five rows remain. The item without a JID adds nothing.
    EXPECT_EQ(members(jid), 5);
    // The etag element sits inside the roomjid element, so each group of a batch can bring its own
    // member tag.
    EXPECT_EQ(store().loadGroupInfo(jid)->eTag, QStringLiteral("M7"));
    // Row c was seeded as "member". Reading "overlord" shows that the row was updated and that an
    // unfamiliar affiliation is kept as text instead of being replaced by a default.
    EXPECT_EQ(sql(QStringLiteral("SELECT _affiliation FROM group_menber WHERE _groupJid = ? AND "
                                 "_memberAccount = 'c'"),
                  {jid})
                  .value(0)
                  .value(QStringLiteral("_affiliation"))
                  .toString(),
              QStringLiteral("overlord"));

    const QStringList unknown = center().parseUpdateMyGroupMemberInfoByMuc(batchRequest(
        QStringLiteral("<iq type='result'><x xmlns='conference.vane'><roomjid rmjid='%1'><item "
                       "jid='d@q' affiliation='member' flag='delete'/><item jid='a@q' "
                       "affiliation='owner'/><item jid='a@q' affiliation='owner'/><etag>M8</etag>"
                       "</roomjid></x></iq>")
            .arg(jid),
        groups));
    // Five rows less the flagged d. The two items for a update an existing row and add none.
    EXPECT_EQ(members(jid), 4);
    // The result holds accounts without the domain. Though a is listed twice it appears once, and
    // d, which was deleted, is not in it.
    EXPECT_EQ(unknown, QStringList{QStringLiteral("a")});
}

TEST_F(GroupSessionRequestsTest, OneGroupFullAndIncrementalLists)
{
    const QString jid = QStringLiteral("g1@conference.q");
    storeMembers(jid, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e")});
    // Unlike the batch form, the group's JID is the text of roomjid here, and the items follow as
    // its siblings.
    const auto answer = [&jid](const QString& items) {
        return xml(QStringLiteral("<iq type='result'><x xmlns='conference.vane'><roomjid>%1"
                                  "</roomjid>%2</x></iq>")
                       .arg(jid, items));
    };
    // Only roomjid and etag: nothing changes, the tag comes back.
    EXPECT_EQ(center().parseMyGroupMemberInfoWithHint(answer(QStringLiteral("<etag>M2</etag>"))),
              QStringLiteral("M2"));
    // An answer without items must not be taken for a full list with nobody in it, or it would
    // wipe all five members.
    EXPECT_EQ(members(jid), 5);
    // A full list replaces the members.
    EXPECT_EQ(center().parseMyGroupMemberInfoWithHint(answer(QStringLiteral(
                  "<item jid='a@q' affiliation='owner'/><item jid='x@q' affiliation='member'/>"
                  "<item jid='y@q' affiliation='member'/><etag>M3</etag>"))),
              QStringLiteral("M3"));
    // a, x and y remain. The rows b, c, d and e are gone because the items had no flags, which
    // makes the list a full one.
    EXPECT_EQ(members(jid), 3);
    // Incremental: an unknown member is inserted, a flagged one deleted, none twice.
    EXPECT_TRUE(center()
                    .parseMyGroupMemberInfoWithHint(answer(QStringLiteral(
                        "<item jid='n@q' affiliation='member' flag='add'/><item jid='x@q' "
                        "affiliation='admin' flag='modify'/><item jid='y@q' affiliation='member' "
                        "flag='delete'/><item jid='n@q' affiliation='member' flag='add'/>")))
                    .isEmpty());
    // Starting from a, x and y, n is added and y deleted, which leaves a, x and n. The repeated n
    // must not make a fourth row. The result above is empty because this answer has no etag.
    EXPECT_EQ(members(jid), 3);
    // x came in as "member" from the full list, so finding it as "admin" proves that "modify"
    // changes the existing row.
    EXPECT_EQ(count(QStringLiteral("group_menber"),
                    QStringLiteral("_memberAccount = 'x' AND _affiliation = 'admin'")),
              1);
}

TEST_F(GroupSessionRequestsTest, HistoryPagesStoreEachMessageOnce)
{
    // Five items: u1, u3, u3 once more, a message element with nothing in it, and a text that
    // isn't XML. The last two must be passed over without stopping the rest of the page.
    const QString page =
        QStringLiteral("<iq type='result'><query xmlns='history.vane'>%1%2%3%4</query></iq>")
            .arg(historyItem(QStringLiteral("p1@q"), QStringLiteral("u1"), 1),
                 historyItem(QStringLiteral("p1@q"), QStringLiteral("u3"), 3),
                 historyItem(QStringLiteral("p1@q"), QStringLiteral("u3"), 3),
                 QStringLiteral("<item>&lt;message/&gt;</item><item>no xml</item>"));
    const QStringList peers = center().parseMsgHistory(xml(page), 0);
    // One row for u1 and one for u3.
    EXPECT_EQ(count(QStringLiteral("msg_center")), 2);
    // Peers are reported by account, so "p1@q/mac" in the stanza comes back as "p1".
    EXPECT_TRUE(peers.contains(QStringLiteral("p1")));
    // Again: nothing new is stored, the peer without a user row is still reported.
    EXPECT_FALSE(center().parseMsgHistory(xml(page), 0).isEmpty());
    EXPECT_EQ(count(QStringLiteral("msg_center")), 2);
}

TEST_F(GroupSessionRequestsTest, AListOfOnlyRemovalsMovesTheAnchorOn)
{
    center().appUser()->SessionLastAnchor = QStringLiteral("S1");
    // The unread rows live in a shared manager, so they are emptied first; the isEmpty check below
    // would otherwise depend on what ran before.
    XMPPManager::sharedInstance().clearSyscMsgUnreadNum();
    center().parseSyncSessionList(xml(QStringLiteral(
        "<iq type='result'><x xmlns='session.vane'><item><table><h>jid,flag,maxsequence,status</h>"
        "<r>g1@conference.q,2,,</r></table></item><lastAnchor>S4</lastAnchor></x></iq>")));
    // The anchor must advance even though the list leaves no session to store; otherwise the next
    // sync would start from S1 and bring the same removal again.
    EXPECT_EQ(center().appUser()->SessionLastAnchor, QStringLiteral("S4"));
    EXPECT_TRUE(XMPPManager::sharedInstance()
                    .syscMsgUnreadRow(QStringLiteral("g1@conference.q"))
                    .isEmpty());
    // No rows, no anchor element: the anchor stays.
    center().parseSyncSessionList(xml(QStringLiteral(
        "<iq type='result'><x "
        "xmlns='session.vane'><item><table><h>jid,flag</h></table></item></x></iq>")));
    EXPECT_EQ(center().appUser()->SessionLastAnchor, QStringLiteral("S4"));
}
