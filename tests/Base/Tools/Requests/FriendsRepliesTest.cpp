// ctest-label: store
#include "Base/Model/AppObject.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppService.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBCommandBase.h"
#include "Base/Tools/Connection/NBLogCollectionCommand.h"
#include "Base/Tools/Connection/NBRecallMsgCommand.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace {

XMLElementPtr iq(const QString& payload, const QString& attributes = {})
{
    return XMLElement::parse(
        QStringLiteral("<iq type='result' id='r1' %1>%2</iq>").arg(attributes, payload));
}

XMLElementPtr friends(const QString& rows, const QString& anchor)
{
    return iq(QStringLiteral("<x xmlns='contact.vane'><item><table><h>jid,name,avatar,sex,mobile,"
                             "flag</h>%1</table></item>%2</x>")
                  .arg(rows, anchor));
}

XMLElementPtr relations(const QString& rows, const QString& anchor)
{
    return iq(QStringLiteral("<x xmlns='contact.vane'><item><table><h>profileid,mobileName,name,"
                             "mobile,relation,flag,avatar,sex</h>%1</table></item>%2</x>")
                  .arg(rows, anchor));
}

XMLElementPtr services(const QString& synType, const QString& etag, const QString& items)
{
    return iq(QStringLiteral("<service xmlns='service.vane' synType='%1' etag='%2'>%3</service>")
                  .arg(synType, etag, items));
}

QString serviceItem(const QString& jid, const QString& oper, const QString& name)
{
    return QStringLiteral("<item jid='%1' oper='%2'><serviceName>%3</serviceName><pcUrl>p</pcUrl>"
                          "<iconUrl>i</iconUrl><sortIndex>1</sortIndex></item>")
        .arg(jid, oper, name);
}

class FriendsRepliesTest : public StoreTest
{
protected:
    AppUserPtr me() { return AppCenter::sharedInstance().appUser(); }
};

} // namespace

TEST_F(FriendsRepliesTest, ContactBuildersEscapeValuesAndSendRemovalsAsUnsigned)
{
    URLCenter& urls = URLCenter::sharedInstance();
    const QString first = urls.getFriendList();
    EXPECT_TRUE(first.contains(QStringLiteral("<lastAnchor></lastAnchor>")));
    EXPECT_TRUE(first.contains(QStringLiteral("from='me@q/mac'")));
    EXPECT_TRUE(urls.getPhoneBookRelation().contains(QStringLiteral("<lastAnchor></lastAnchor>")));

    auto removed = std::make_shared<AppPhoneUser>();
    removed->recordID = QStringLiteral("7");
    removed->name = QStringLiteral("A&B, Ltd");
    removed->mobilePhone = QStringLiteral("139");
    removed->flag = -1;
    const QString rows = URLCenter::addPhoneMemberStr(removed, QString());
    EXPECT_EQ(rows, QStringLiteral("<r>7,A&amp;B， Ltd,139,18446744073709551615</r>"));
    // A name that looks like a placeholder stays a name.
    removed->name = QStringLiteral("%1 %4");
    EXPECT_EQ(URLCenter::addPhoneMemberStr(removed, QString()),
              QStringLiteral("<r>7,%1 %4,139,18446744073709551615</r>"));
    const QString headerOnly =
        urls.uploadPhoneBookByType(QStringLiteral("partScale"), QStringLiteral("a"), {}, "id1");
    EXPECT_TRUE(headerOnly.contains(QStringLiteral("<item><h>luid,name,mobile,flag</h></item>")));
    EXPECT_TRUE(XMLElement::parse(headerOnly));

    const QString invite = urls.inviteNoneNBUser(QStringLiteral("13'9"));
    EXPECT_TRUE(invite.contains(QStringLiteral("mobile='13&apos;9' ></item>")));
    const XMLElementPtr add = XMLElement::parse(urls.inviteNBUser(QStringLiteral("u@q")));
    ASSERT_TRUE(add);
    const XMLElementPtr item = add->children().first()->elementForName(QStringLiteral("item"));
    EXPECT_NE(item->attribute(QStringLiteral("thread")), add->attribute(QStringLiteral("id")));
}

TEST_F(FriendsRepliesTest, FriendAnchorIsStoredOnlyWhenNewAndRowsApplyInOrder)
{
    EXPECT_FALSE(
        AppCenter::parseFriendList(friends({}, QStringLiteral("<lastAnchor>A1</lastAnchor>"))));
    EXPECT_EQ(me()->FriendListLastAnchor, QStringLiteral("A1"));

    EXPECT_TRUE(AppCenter::parseFriendList(
        friends(QStringLiteral("<r>u1@q,一,,1,138,1</r><r>u2@q,二,,2,139,0</r>"),
                QStringLiteral("<lastAnchor></lastAnchor>"))));
    EXPECT_EQ(me()->FriendListLastAnchor, QStringLiteral("A1"));
    EXPECT_EQ(store().getAllFriends().size(), 2);
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("u1")));

    EXPECT_TRUE(AppCenter::parseFriendList(friends(QStringLiteral("<r>u1@q,一,,1,138,2</r>"),
                                                   QStringLiteral("<lastAnchor>A2</lastAnchor>"))));
    ASSERT_EQ(store().getAllFriends().size(), 1);
    EXPECT_EQ(store().getAllFriends().first()->profileId, QStringLiteral("u2"));
    EXPECT_EQ(me()->FriendListLastAnchor, QStringLiteral("A2"));
}

TEST_F(FriendsRepliesTest, RelationsSkipUnreadableRowsAndAnEmptyAnchorClearsTheStoredOne)
{
    me()->PBRelationLastAnchor = QStringLiteral("old");
    EXPECT_TRUE(AppCenter::parsePhoneBookRelation(
        relations(QStringLiteral("<r>p1,老一,一,131,0,1,,1</r><r>p2,老二,二,132,9,1,,1</r>"
                                 "<r>p3,老三,三,133,1,x,,1</r>"),
                  QStringLiteral("<lastAnchor></lastAnchor>"))));
    EXPECT_TRUE(me()->PBRelationLastAnchor.isEmpty());
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 1);

    EXPECT_TRUE(AppCenter::parsePhoneBookRelation(
        relations(QStringLiteral("<r>p1,老一,一,131,0,2,,1</r>"), {})));
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 0);
}

TEST_F(FriendsRepliesTest, HelperRecordIsTheLastRowWithTheHelperIdentity)
{
    const QString two = QStringLiteral(
        "<sec xmlns='sec.vane'><item type='1'><table><h>name,avator</h><r>第一,http://a</r>"
        "<r>第二,</r></table></item></sec>");
    EXPECT_TRUE(AppCenter::parseHelperInfo(iq(two)));
    const AppUserPtr helper = store().loadUserInfo(QStringLiteral("sec.q"));
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->nickName, QStringLiteral("第二"));
    EXPECT_TRUE(helper->portrait.isEmpty());
    EXPECT_EQ(helper->infoType, int(AppUser::InfoLittleHelper));
    EXPECT_TRUE(AppCenter::insertlperInfo(iq(QStringLiteral("<sec xmlns='sec.vane'/>"))));

    EXPECT_EQ(AppCenter::parserHelperIQReturnText(iq(QStringLiteral(
                  "<sec xmlns='sec.vane' desp='d'><item code='0100' text='已同意'/></sec>"))),
              QStringLiteral("0100 --- 已同意"));
}

TEST_F(FriendsRepliesTest, ServiceTagFollowsTheStoredItemsAndUnknownRemovalsCreateNothing)
{
    int notices = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_serviceChange"), [&](const auto&...) { ++notices; });
    EXPECT_TRUE(AppCenter::parseServiceInfo(
        services(QStringLiteral("fullScale"), QStringLiteral("E1"),
                 serviceItem(QStringLiteral("s1@service.q"), QStringLiteral("add"),
                             QStringLiteral("一")) +
                     serviceItem(QStringLiteral("s2@service.q"), QStringLiteral("add"),
                                 QStringLiteral("二"))),
        2));
    EXPECT_EQ(me()->serviceETag, QStringLiteral("E1"));
    EXPECT_TRUE(me()->isServiceUpdate);
    EXPECT_EQ(store().loadAllService().size(), 2);

    EXPECT_TRUE(AppCenter::parseServiceInfo(
        services(QStringLiteral("partScale"), QStringLiteral("E2"),
                 serviceItem(QStringLiteral("s1@service.q"), QStringLiteral("delete"),
                             QStringLiteral("一")) +
                     serviceItem(QStringLiteral("s9@service.q"), QStringLiteral("delete"),
                                 QStringLiteral("九"))),
        2));
    const QList<AppServicePtr> left = store().loadAllService();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->serviceID, QStringLiteral("s2"));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("s1@service.q")));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("s9@service.q")));
    EXPECT_EQ(me()->serviceETag, QStringLiteral("E2"));

    // An empty etag keeps the tag; a full list without items empties the list silently.
    EXPECT_FALSE(AppCenter::parseServiceInfo(services(QStringLiteral("fullScale"), {}, {}), 1));
    EXPECT_EQ(me()->serviceETag, QStringLiteral("E2"));
    EXPECT_TRUE(store().loadAllService().isEmpty());
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notices, 0);
}

TEST_F(FriendsRepliesTest, OlderServiceListKeepsThisVersionsServicesAndMarksUpdates)
{
    AppCenter& center = AppCenter::sharedInstance();
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
    const auto item = [](const QString& id, const QString& versions) {
        return QStringLiteral("<item><serviceID>%1</serviceID><serviceName>n-%1</serviceName>"
                              "<forwardUrl>f-%1</forwardUrl><iconUrl>i-%1</iconUrl><iosVer>%2"
                              "</iosVer></item>")
            .arg(id, versions);
    };
    // "2.10" and "12.1" only look like this version; a missing list names none.
    center.parseServices2(iq(QStringLiteral("<service xmlns='service.vane'>%1</service>")
                                 .arg(item(QStringLiteral("a"), QStringLiteral("1.0,2.1")) +
                                      item(QStringLiteral("b"), QStringLiteral("2.10,12.1")) +
                                      QStringLiteral("<item><serviceID>c</serviceID></item>") +
                                      item(QStringLiteral("d"), QStringLiteral("2.1")) +
                                      item(QString(), QStringLiteral("2.1")))));
    QList<AppServicePtr> kept = center.serviceArray();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0]->serviceID, QStringLiteral("a"));
    EXPECT_EQ(kept[0]->forwardUrl, QStringLiteral("f-a"));
    EXPECT_EQ(kept[0]->versionArray,
              (QList<QString>{QStringLiteral("1.0"), QStringLiteral("2.1")}));
    EXPECT_EQ(kept[1]->serviceID, QStringLiteral("d"));

    // Items carry their service as XML text; one that is no XML or names no service marks
    // nothing.
    center.parseServicesUpdate(
        iq(QStringLiteral("<service xmlns='service.vane'><item>&lt;s&gt;&lt;serviceID&gt;d&lt;/"
                          "serviceID&gt;&lt;/s&gt;</item><item>&lt;broken</item><item>&lt;s/&gt;"
                          "</item><item>&lt;s&gt;&lt;serviceID&gt;zz&lt;/serviceID&gt;&lt;/s&gt;"
                          "</item></service>")));
    kept = center.serviceArray();
    EXPECT_FALSE(kept[0]->isUpdate);
    EXPECT_TRUE(kept[1]->isUpdate);
    EXPECT_FALSE(kept[2]->isUpdate);

    // A new list replaces the old one, also with nothing.
    center.parseServices2(iq(QStringLiteral("<service xmlns='service.vane'/>")));
    EXPECT_TRUE(center.serviceArray().isEmpty());
    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST_F(FriendsRepliesTest, BannerConfigurationAlternatesImagesAndLinks)
{
    AppCenter& center = AppCenter::sharedInstance();
    center.appObj()->bannerArray = {QStringLiteral("old")};
    center.parseAdConfig(
        iq(QStringLiteral("<ad xmlns='service.vane'><item><imageUrl>i1</imageUrl><forwardUrl>f1"
                          "</forwardUrl></item><item><forwardUrl>f2</forwardUrl></item></ad>")));
    EXPECT_EQ(center.appObj()->bannerArray,
              (QList<QString>{QStringLiteral("i1"), QStringLiteral("f1"), QString(),
                              QStringLiteral("f2")}));
    center.parseAdConfig(iq(QString()));
    EXPECT_TRUE(center.appObj()->bannerArray.isEmpty());
}

TEST_F(FriendsRepliesTest, ConfigurationProxiesAndUpgradeOffers)
{
    AppCenter& center = AppCenter::sharedInstance();
    center.setGroupMaxMembersNum(10);
    center.setAtMaxCount(1);
    center.parseSystemConfiguration(iq(QStringLiteral(
        "<systemConfig xmlns='systemConfig.vane'><item name='conferenceMaxMember' value='500'/>"
        "<item name='atmax-count' value='3'/><item name='eggs-url' value='x'/></systemConfig>")));
    EXPECT_EQ(center.groupMaxMembersNum(), 500);
    EXPECT_EQ(center.atMaxCount(), 3);
    center.parseSystemConfiguration(
        iq(QStringLiteral("<systemConfig xmlns='systemConfig.vane'/>")));
    EXPECT_EQ(center.groupMaxMembersNum(), 500);

    center.parseFileProxy(iq(QStringLiteral(
        "<query xmlns='proxy.file.vane'><streamhost jid='p' host='h' port='1'/></query>")));
    EXPECT_EQ(center.fileProxyArray().size(), 1);
    center.parseFileProxy(iq(QStringLiteral("<query xmlns='proxy.file.vane'/>")));
    EXPECT_TRUE(center.fileProxyArray().isEmpty());

    struct Offer
    {
        QString url;
        int mode;
        bool modal;
    };
    QList<Offer> offers;
    center.setUpgradeWindowOpener([&](const QString& url, const QString&, int mode, bool modal) {
        offers.append({url, mode, modal});
    });
    int grey = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"), [&](const auto&...) { ++grey; });
    const auto upgrade = [](const QString& url, const QString& mode) {
        return iq(QStringLiteral("<upgrade xmlns='upgrade.vane'><item><url>%1</url><upgrade-mode>"
                                 "%2</upgrade-mode><desc>d</desc></item></upgrade>")
                      .arg(url, mode));
    };
    center.setIsOnlineOnMainWindow(true);
    center.parseUpdateInfo(upgrade(QStringLiteral("http://u/x"), QStringLiteral("0")));
    center.setIsOnlineOnMainWindow(false);
    center.parseUpdateInfo(upgrade(QStringLiteral("https://u/x"), QStringLiteral("2")));
    center.parseUpdateInfo(upgrade(QStringLiteral("javascript:alert(1)"), QStringLiteral("2")));
    center.parseUpdateInfo(iq(QStringLiteral("<upgrade xmlns='upgrade.vane'/>")));
    NotificationCenter::defaultCenter().removeObserver(token);
    center.setUpgradeWindowOpener(nullptr);
    center.setForceUpdate(false);
    // The offer of an address that is not a web address is no offer.
    ASSERT_EQ(offers.size(), 2);
    EXPECT_EQ(grey, 1);
    EXPECT_TRUE(offers[0].modal);
    EXPECT_EQ(offers[0].mode, 0);
    EXPECT_EQ(offers[1].url, QStringLiteral("https://u/x"));
    EXPECT_EQ(offers[1].mode, 1);
    EXPECT_TRUE(AppCenter::parseUpgradeInfo(upgrade({}, QStringLiteral("1"))).isEmpty());

    QFile file(Paths::appSupport() + QStringLiteral("/a b.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QString address = URLCenter::sharedInstance().uploadPublicIMFile(file.fileName(), {});
    EXPECT_TRUE(address.contains(QStringLiteral("&&fileName=a%20b.txt&&hashCode=")));
}

TEST_F(FriendsRepliesTest, NoticeReadersCopeWithMissingParts)
{
    EXPECT_EQ(AppCenter::parseTheLastRNHistory(iq(QStringLiteral("<query xmlns='history.vane'/>"))),
              0);
    EXPECT_EQ(AppCenter::parseRNoticeStatusNumbers(
                  iq(QStringLiteral("<query xmlns='x'><notice><urnum>4</urnum></notice></query>"))),
              (QStringList{QString(), QStringLiteral("4")}));
    const QString sentItem = QStringLiteral(
        "&lt;notice id='N1' sequence='5' date='2026-01-01 10:00:00'&gt;&lt;subject&gt;t"
        "&lt;/subject&gt;&lt;details&gt;d&lt;/details&gt;&lt;/notice&gt;");
    const XMLElementPtr reply = iq(
        QStringLiteral("<query xmlns='history.vane'><item>&lt;broken</item><item>%1</item></query>")
            .arg(sentItem),
        QStringLiteral("to='me@q/mac'"));
    EXPECT_TRUE(AppCenter::parseRNHistory(reply, QStringLiteral("sender")).isEmpty());
    const auto stored = store().fetchRNotificationWithSequence(5, 1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->titleRN, QStringLiteral("t"));
}

TEST_F(FriendsRepliesTest, CommandsAreMadeOnlyForKnownNames)
{
    const auto item = [](const QString& value, const QString& params) {
        return XMLElement::parse(
            QStringLiteral("<item id='C1' name='command-name' value='%1'>%2</item>")
                .arg(value, params));
    };
    EXPECT_FALSE(NBCommandBase::NBCommandWithElement(item(QStringLiteral("format-disk"), {})));
    const auto recall = std::dynamic_pointer_cast<NBRecallMsgCommand>(
        NBCommandBase::NBCommandWithElement(item(QStringLiteral("message-recall"), {})));
    ASSERT_TRUE(recall);
    EXPECT_TRUE(recall->msgUuid.isEmpty());
    EXPECT_TRUE(recall->peer().isEmpty());
    EXPECT_EQ(recall->commandId, QStringLiteral("C1"));
    // The conversation the recall reaches, as this account sees it.
    const struct
    {
        const char* from;
        const char* to;
        const char* peer;
    } peers[] = {
        {"me@q/mac", "bob@q", "bob@q"},
        {"bob@q/pc_win", "me@q/mac", "bob@q"},
        {"bob@q", "me@q", "bob@q"},
        {"bob@q/mac", "g1@conference.q", "g1@conference.q"},
        {"", "", ""},
    };
    for (const auto& c : peers) {
        const auto named =
            std::dynamic_pointer_cast<NBRecallMsgCommand>(NBCommandBase::NBCommandWithElement(
                item(QStringLiteral("message-recall"),
                     QStringLiteral("<params name='id'>u1</params><params ptype='pub' "
                                    "name='from-jid'>%1</params><params ptype='pub' "
                                    "name='to-jid'>%2</params>")
                         .arg(QString::fromUtf8(c.from), QString::fromUtf8(c.to)))));
        ASSERT_TRUE(named);
        EXPECT_EQ(named->msgUuid, QStringLiteral("u1"));
        EXPECT_EQ(named->peer(), QString::fromUtf8(c.peer)) << c.from << " -> " << c.to;
    }
    const auto logs =
        std::dynamic_pointer_cast<NBLogCollectionCommand>(NBCommandBase::NBCommandWithElement(
            item(QStringLiteral("log-collection"),
                 QStringLiteral("<params name='start-time'>2017-03-01 00:00:00</params><params "
                                "name='end-time'>not a date</params>"))));
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->startTime, QDateTime(QDate(2017, 3, 1), QTime(0, 0)));
    EXPECT_FALSE(logs->endTime.isValid());
    const XMLElementPtr param = NBLogCollectionCommand::cdataElementWithName(
        QStringLiteral("params"), {{QStringLiteral("name"), QStringLiteral("log-file-url")}},
        QStringLiteral("http://x/<a>&b"));
    EXPECT_EQ(XMLElement::parse(param->compactXMLString())->stringValue(),
              QStringLiteral("http://x/<a>&b"));
}
