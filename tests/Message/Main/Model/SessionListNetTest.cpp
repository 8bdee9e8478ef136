// ctest-label: net
// ctest-timeout: 240
#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/MessageSoundOutput.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Platform/NotificationCenter.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

using TestSupport::waitUntil;

namespace {

const QString kPassword = QStringLiteral("pw");
const QString kMe = QStringLiteral("13800000001");
const QString kB = QStringLiteral("13800000002");
const QString kC = QStringLiteral("13800000003");
const QString kD = QStringLiteral("13800000004");
const QString kJidB = QStringLiteral("200002@q");
const QString kJidC = QStringLiteral("200003@q");
const QString kJidD = QStringLiteral("200004@q");
const QString kGroup = QStringLiteral("g1@conference.q");

QString seedFile()
{
    QJsonArray accounts;
    for (const auto& [phone, id, name] :
         {std::tuple{kMe, "200001", "甲"}, std::tuple{kB, "200002", "乙"},
          std::tuple{kC, "200003", "丙"}, std::tuple{kD, "200004", "丁"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)},
                                {QStringLiteral("nickName"), QString::fromUtf8(name)}};
    const QJsonArray groups{QJsonObject{{QStringLiteral("jid"), kGroup},
                                        {QStringLiteral("type"), 0},
                                        {QStringLiteral("subject"), QStringLiteral("项目组")},
                                        {QStringLiteral("owner"), kB},
                                        {QStringLiteral("members"), QJsonArray{kMe, kC}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("session-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// A mixed body as a terminal writes it: text sections and mentions ("@" and a JID).
QString body(const QString& text, const QStringList& mentions = {})
{
    QString sections = QStringLiteral("&lt;s type=\"0\"&gt;%1&lt;/s&gt;").arg(text);
    for (const QString& jid : mentions)
        sections += QStringLiteral("&lt;s type=\"2\"&gt;%1&lt;/s&gt;").arg(jid);
    return QStringLiteral("<body type='1'>&lt;sections&gt;%1&lt;/sections&gt;</body>")
        .arg(sections);
}

class CountingSound : public MessageSoundOutput
{
public:
    bool playSoundWithSoundName(const QString&) override
    {
        ++plays;
        return true;
    }
    int plays = 0;
};

// The account 200001 signed in against its own server, the conversation list following the user
// agent as the application wires it, the sound counted and the list's posts recorded. Peers and
// the account's own desktop are bare terminals.
class SessionListNetTest : public StoreTest
{
protected:
    SessionListNetTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        static std::once_flag wired;
        std::call_once(wired, [] {
            NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
            sessions.subscribeUserAgent(NBUserAgent::sharedInstance());
            sessions.subscribeRecall(NBChatBusinessEngine::shareInstance().racallCommandSignal());
        });
        PlaySoundOrShake::setSoundOutput(&m_sound);
        NotificationCenter& center = NotificationCenter::defaultCenter();
        m_tokens.append(center.addObserver(QStringLiteral("refreshBadge"),
                                           [this](const Notification&) { ++m_badges; }));
        m_tokens.append(center.addObserver(
            QStringLiteral("localNoticeMessageShow"), [this](const Notification& n) {
                m_shown.append(
                    n.userInfo.value(QStringLiteral("item")).value<NBSessionItemPtr>()->jId);
            }));
        ASSERT_TRUE(signIn());
    }

    void TearDown() override
    {
        m_terminals.clear();
        m_client.reset();
        for (quint64 token : std::as_const(m_tokens))
            NotificationCenter::defaultCenter().removeObserver(token);
        mgr().setCurrentSessionItem(nullptr);
        PlaySoundOrShake::setSoundOutput(nullptr);
        StoreTest::TearDown();
    }

    // What a start of the application does before it signs in: the account's store and list.
    void openAccount(const QString& phone = kMe,
                     const QString& profileId = QStringLiteral("200001"))
    {
        useAccount(phone, profileId, kPassword, [](AppUser& user) {
            user.registerFinished = true;
            user.isSoundNotice = true;
        });
        mgr().setCurrentSessionItem(nullptr);
        mgr().loadData();
    }

    bool signIn(const QString& phone = kMe, const QString& profileId = QStringLiteral("200001"))
    {
        openAccount(phone, profileId);
        return connectProgram(phone, kPassword);
    }

    // Waits until the current store holds a record of each of these people.
    static bool storesPeers(const QStringList& profileIds)
    {
        return waitUntil(
            [&] {
                for (const QString& id : profileIds) {
                    if (!store().loadUserInfo(id))
                        return false;
                }
                return true;
            },
            10000);
    }

    static NBSessionMgr& mgr() { return NBSessionMgr::defaultMgr(); }
    static NBSessionItemPtr entry(const QString& key) { return mgr().getSessionWithSID(key); }

    static QStringList order()
    {
        QStringList keys;
        for (const NBSessionItemPtr& item : mgr().nbSessionsArray())
            keys << item->jId;
        return keys;
    }

    // Waits until the conversation's last message is the `sequence`th of its conversation.
    static bool reaches(const QString& key, qint64 sequence)
    {
        return waitUntil(
            [&] {
                const NBSessionItemPtr item = entry(key);
                return item && item->msgId >= sequence;
            },
            10000);
    }

    // A signed-in bare terminal of an account, kept until the test ends.
    RawTerminal& terminal(const QString& phone, const QString& resource = QStringLiteral("mac"))
    {
        auto& slot = m_terminals[phone + u'/' + resource];
        if (!slot) {
            slot = std::make_unique<RawTerminal>(m_server);
            EXPECT_FALSE(slot->signIn(phone, kPassword, resource).isEmpty()) << phone.toStdString();
        }
        return *slot;
    }

    void route(const QString& from, int count, const QString& to = kMe)
    {
        ASSERT_TRUE(
            m_server.command(QStringLiteral("route-messages %1 %2 %3").arg(to).arg(count).arg(from))
                .startsWith(QStringLiteral("OK")));
    }

    // The stanza id (the message's uuid) of the newest stored message of a conversation.
    QString newestUuid(const QString& peer)
    {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = ? OR _toUser = ? "
                               "ORDER BY _msgID DESC LIMIT 1"),
                {peer, peer});
        return rows.isEmpty() ? QString()
                              : rows.first().value(QStringLiteral("_msgUuid")).toString();
    }

    // By the uuid alone, as the server commands it, or `scoped` also naming the conversation.
    void recall(const QString& uuid, bool scoped = false)
    {
        m_server.command(QStringLiteral("clear-report"));
        ASSERT_TRUE(m_server
                        .command(QStringLiteral("command-recall %1 %2").arg(kMe, uuid) +
                                 (scoped ? QStringLiteral(" scoped") : QString()))
                        .startsWith(QStringLiteral("OK")));
        m_server.command(QStringLiteral("command-notify ") + kMe);
        ASSERT_FALSE(m_server.waitForReport(QStringLiteral("command-ack"), 10000).isEmpty());
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
    std::map<QString, std::unique_ptr<RawTerminal>> m_terminals;
    CountingSound m_sound;
    int m_badges = 0;
    QStringList m_shown;
    QList<quint64> m_tokens;
};

} // namespace

TEST_F(SessionListNetTest, PeersGroupMentionsOwnCopiesAndRemoteReadsOrderAndCountTheList)
{
    // Three peers, one after the other: the newest conversation leads, each counts its own.
    for (int sequence = 1; sequence <= 2; ++sequence) {
        route(kB, 1);
        ASSERT_TRUE(reaches(kJidB, sequence));
    }
    route(kC, 1);
    ASSERT_TRUE(reaches(kJidC, 1));
    // One at a time: an older message handled after a newer one sets the count it carries.
    for (int sequence = 1; sequence <= 3; ++sequence) {
        route(kD, 1);
        ASSERT_TRUE(reaches(kJidD, sequence));
    }
    EXPECT_EQ(order(), (QStringList{kJidD, kJidC, kJidB}));
    EXPECT_EQ(entry(kJidB)->unReadNum, 2u);
    EXPECT_EQ(entry(kJidC)->unReadNum, 1u);
    EXPECT_EQ(entry(kJidD)->unReadNum, 3u);
    EXPECT_EQ(m_sound.plays, 6);
    EXPECT_EQ(m_shown.size(), 6);

    // The group's first message counts, sounds and posts like any other; the first unseen
    // mention stays marked when a second one follows.
    RawTerminal& b = terminal(kB);
    const QStringList texts{QStringLiteral("大家好"), QStringLiteral("请看"),
                            QStringLiteral("再看")};
    for (int i = 0; i < 3; ++i) {
        b.send(QStringLiteral("<message type='groupchat' to='%1' id='gm-%2'>%3</message>")
                   .arg(kGroup)
                   .arg(i)
                   .arg(body(texts[i],
                             i == 0 ? QStringList() : QStringList{QStringLiteral("200001@q")})));
        ASSERT_TRUE(reaches(kGroup, i + 1)) << i;
    }
    const NBSessionItemPtr group = entry(kGroup);
    EXPECT_EQ(group->unReadNum, 3u);
    EXPECT_EQ(group->atMsgId, 2);
    EXPECT_EQ(order().first(), kGroup);
    EXPECT_EQ(m_sound.plays, 9);
    EXPECT_EQ(m_shown.count(kGroup), 3);

    // What the account's desktop sends moves the conversation up and takes its count from the
    // server's copy (none unread), silently.
    RawTerminal& desktop = terminal(kMe, QStringLiteral("pc_win"));
    desktop.send(QStringLiteral("<message type='chat' to='%1' id='pc-1'>%2</message>")
                     .arg(kJidB, body(QStringLiteral("桌面发的"))));
    ASSERT_TRUE(reaches(kJidB, 3));
    EXPECT_EQ(order().first(), kJidB);
    EXPECT_EQ(entry(kJidB)->unReadNum, 0u);
    EXPECT_EQ(m_sound.plays, 9);
    EXPECT_EQ(m_shown.size(), 9);

    // The same for the group; its unseen mention stays marked.
    desktop.send(QStringLiteral("<message type='groupchat' to='%1' id='pc-g'>%2</message>")
                     .arg(kGroup, body(QStringLiteral("我也在"))));
    ASSERT_TRUE(reaches(kGroup, 4));
    EXPECT_EQ(order().first(), kGroup);
    EXPECT_EQ(entry(kGroup)->unReadNum, 0u);
    EXPECT_EQ(entry(kGroup)->atMsgId, 2);
    EXPECT_EQ(m_sound.plays, 9);
    EXPECT_EQ(m_shown.size(), 9);

    // A pinned conversation stays on top of newer traffic.
    mgr().setSessionToTop(kJidC);
    EXPECT_EQ(order().first(), kJidC);
    route(kD, 1);
    ASSERT_TRUE(reaches(kJidD, 4));
    EXPECT_EQ(order().mid(0, 2), (QStringList{kJidC, kJidD}));
    EXPECT_EQ(entry(kJidD)->unReadNum, 4u);

    // Read on the desktop: the counts and the mention mark go, the order stays.
    const QStringList before = order();
    const int badges = m_badges;
    for (const QString& jid : {kJidD, kGroup})
        desktop.send(QStringLiteral("<iq to='publish.q' type='set' id='read-%1'><publish "
                                    "xmlns='publish.vane'><item><jid>%1</jid><action>1</action>"
                                    "</item></publish></iq>")
                         .arg(jid));
    // The group's count went with the copy; its read takes the mark.
    ASSERT_TRUE(waitUntil(
        [&] { return entry(kJidD)->unReadNum == 0 && entry(kGroup)->atMsgId == 0; }, 10000));
    EXPECT_EQ(entry(kGroup)->unReadNum, 0u);
    EXPECT_EQ(order(), before);
    // The badge is refreshed a moment later.
    EXPECT_TRUE(waitUntil([&] { return m_badges >= badges + 2; }, 5000));
    // What was cleared is what the store holds.
    EXPECT_EQ(count(QStringLiteral("chat_conversation"),
                    QStringLiteral("_userJID = ? AND _unReadNum = 0"), {kJidD}),
              1);
    EXPECT_EQ(m_shown.size(), 10);
}

TEST_F(SessionListNetTest, NoticesServiceMessagesHelperRequestsAndRecalls)
{
    // The service accounts are known from the pull before their messages arrive.
    m_server.command(QStringLiteral("service-set s1@service.q 新闻 http://p http://i 1"));
    m_server.command(QStringLiteral("service-set s2@service.q 天气 http://p http://i 2"));
    std::optional<QString> services;
    XMPPManager::sharedInstance().getServiceInfo([&](const QString& t) { services = t; });
    ASSERT_TRUE(waitUntil([&] { return services.has_value(); }, 10000));

    for (int sequence = 1; sequence <= 2; ++sequence) {
        route(kC, 1);
        ASSERT_TRUE(reaches(kJidC, sequence));
    }
    const int sounds = m_sound.plays;

    // Every service account shares one entry whose count is the store's total; each message is
    // awaited, so that the last one handled names its sender.
    const QString aggregateKey = NBSessionMgr::serviceCenterJid();
    quint64 total = 0;
    for (const auto& [jid, text] :
         {std::pair{QStringLiteral("s1@service.q"), QStringLiteral("早报")},
          std::pair{QStringLiteral("s1@service.q"), QStringLiteral("晚报")},
          std::pair{QStringLiteral("s2@service.q"), QStringLiteral("晴")}}) {
        ASSERT_TRUE(m_server.command(QStringLiteral("service-message %1 %2 %3").arg(kMe, jid, text))
                        .startsWith(QStringLiteral("OK")));
        ++total;
        ASSERT_TRUE(waitUntil(
            [&] {
                const NBSessionItemPtr aggregate = entry(aggregateKey);
                return aggregate && aggregate->unReadNum == total;
            },
            10000))
            << total;
    }
    EXPECT_EQ(order().first(), aggregateKey);
    EXPECT_EQ(m_sound.plays, sounds + 3);
    EXPECT_FALSE(m_shown.contains(aggregateKey));
    EXPECT_EQ(entry(aggregateKey)->senderJId, QStringLiteral("s2@service.q"));

    // A reliable notice makes the notice centre's entry, shown but silent.
    m_server.command(QStringLiteral("notice-send 200002 周会 十点开会 200001"));
    ASSERT_TRUE(waitUntil([&] { return entry(QStringLiteral("relnotice.q")) != nullptr; }, 10000));
    EXPECT_EQ(order().first(), QStringLiteral("relnotice.q"));
    EXPECT_TRUE(waitUntil([&] { return m_shown.contains(QStringLiteral("relnotice.q")); }, 5000));
    EXPECT_EQ(m_sound.plays, sounds + 3);

    // A friend request reaches the little helper's conversation.
    terminal(kB).send(QStringLiteral("<iq to='contact.q' type='set' id='add-1'><contact "
                                     "xmlns='contact.vane' action='add'><item thread='t-9' "
                                     "jid='200001@q'/></contact></iq>"));
    ASSERT_TRUE(waitUntil([&] { return entry(QStringLiteral("sec.q")) != nullptr; }, 10000));
    EXPECT_EQ(order().first(), QStringLiteral("sec.q"));
    EXPECT_EQ(entry(QStringLiteral("sec.q"))->unReadNum, 1u);
    EXPECT_EQ(m_sound.plays, sounds + 4);

    // Recalling a message that is neither the last one nor a mention changes nothing; recalling
    // the last one shows the hint in its place.
    const QList<QVariantMap> rows =
        sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = ? ORDER BY _msgID"),
            {kJidC});
    ASSERT_EQ(rows.size(), 2);
    const NBSessionItemPtr c = entry(kJidC);
    const QStringList before = order();
    recall(rows[0].value(QStringLiteral("_msgUuid")).toString());
    ASSERT_TRUE(waitUntil(
        [&] {
            const AppMessagePtr first =
                store().getMsgWithMsgUuid(rows[0].value(QStringLiteral("_msgUuid")).toString());
            return first && first->contentType == AppMessage::Hint;
        },
        10000));
    EXPECT_NE(c->message()->contentType, AppMessage::Hint);
    EXPECT_EQ(order(), before);

    recall(newestUuid(kJidC));
    ASSERT_TRUE(waitUntil([&] { return c->message()->contentType == AppMessage::Hint; }, 10000));
    EXPECT_EQ(c->msgId, 2);
    EXPECT_EQ(c->unReadNum, 2u);

    // A recalled mention no longer marks the group.
    terminal(kB).send(
        QStringLiteral("<message type='groupchat' to='%1' id='gm-at'>%2</message>")
            .arg(kGroup, body(QStringLiteral("看这里"), {QStringLiteral("200001@q")})));
    ASSERT_TRUE(reaches(kGroup, 1));
    terminal(kB).send(QStringLiteral("<message type='groupchat' to='%1' id='gm-after'>%2</message>")
                          .arg(kGroup, body(QStringLiteral("然后"))));
    ASSERT_TRUE(reaches(kGroup, 2));
    EXPECT_EQ(entry(kGroup)->atMsgId, 1);
    recall(QStringLiteral("gm-at"), true);
    ASSERT_TRUE(waitUntil([&] { return entry(kGroup)->atMsgId == 0; }, 10000));
    EXPECT_EQ(entry(kGroup)->msgId, 2);
}

TEST_F(SessionListNetTest, PinsAndDraftsSurviveARestart)
{
    route(kB, 1);
    ASSERT_TRUE(reaches(kJidB, 1));
    route(kC, 1);
    ASSERT_TRUE(reaches(kJidC, 1));
    mgr().setSessionToTop(kJidB);
    const double draftTime = double(QDateTime::currentSecsSinceEpoch()) + 60;
    mgr().updateSessionWithNbId(kJidC, QStringLiteral("还没写完"), draftTime);
    route(kD, 1);
    ASSERT_TRUE(reaches(kJidD, 1));
    // The draft's time is later than the newest message.
    EXPECT_EQ(order(), (QStringList{kJidB, kJidC, kJidD}));
    // The list is read back joined with the peers' records, which their profiles store.
    ASSERT_TRUE(storesPeers(
        {QStringLiteral("200002"), QStringLiteral("200003"), QStringLiteral("200004")}));

    // Quit and start again: the list comes back from the store as it was left.
    m_client.reset();
    m_terminals.clear();
    openAccount();
    ASSERT_EQ(order(), (QStringList{kJidB, kJidC, kJidD}));
    EXPECT_EQ(entry(kJidC)->draft, QStringLiteral("还没写完"));
    EXPECT_EQ(entry(kJidC)->unReadNum, 1u);
    EXPECT_GT(entry(kJidB)->weight, 0u);

    m_client = std::make_unique<DevServerClientGuard>(m_server);
    ASSERT_TRUE(signIn());
    route(kD, 1);
    ASSERT_TRUE(reaches(kJidD, 2));
    EXPECT_EQ(order().first(), kJidB);
    EXPECT_EQ(entry(kJidC)->draft, QStringLiteral("还没写完"));
}

TEST_F(SessionListNetTest, APeerLearntUnderTheLastAccountIsStoredForTheNextOne)
{
    // The first account learns the peer's profile and signs out.
    route(kD, 1);
    ASSERT_TRUE(reaches(kJidD, 1));
    ASSERT_TRUE(storesPeers({QStringLiteral("200004")}));
    AppCenter::sharedInstance().logOut();
    m_client.reset();
    m_terminals.clear();

    // The next account on this machine talks to the same peer.
    m_client = std::make_unique<DevServerClientGuard>(m_server);
    ASSERT_TRUE(signIn(kB, QStringLiteral("200002")));
    route(kD, 1, kB);
    ASSERT_TRUE(reaches(kJidD, 1));
    ASSERT_TRUE(storesPeers({QStringLiteral("200004")}));

    // After a restart the conversation is still listed with the peer's record.
    m_client.reset();
    openAccount(kB, QStringLiteral("200002"));
    ASSERT_EQ(order(), (QStringList{kJidD}));
    EXPECT_EQ(entry(kJidD)->unReadNum, 1u);
}

TEST_F(SessionListNetTest, ServerResetPutsTheConversationPageSizeBack)
{
    route(kB, 1);
    ASSERT_TRUE(reaches(kJidB, 1));
    route(kC, 1);
    ASSERT_TRUE(reaches(kJidC, 1));
    // The whole list from the start, as a second terminal of the account asks for it.
    RawTerminal& other = terminal(kMe, QStringLiteral("pc"));
    int asked = 0;
    const auto firstPage = [&] {
        const QString id = QStringLiteral("page-%1").arg(++asked);
        other.send(QStringLiteral("<iq type='get' to='session.q' id='%1'><x xmlns='session.vane' "
                                  "action='negotiate'/></iq>")
                       .arg(id));
        while (const XMLElementPtr element = other.next()) {
            if (element->name() == QLatin1String("iq") &&
                element->attribute(QStringLiteral("id")) == id)
                return element->compactXMLString();
        }
        return QString();
    };
    ASSERT_EQ(m_server.command(QStringLiteral("session-page-size 1")), QStringLiteral("OK"));
    const QString paged = firstPage();
    EXPECT_EQ(paged.count(QStringLiteral("<r>")), 1) << paged.toStdString();
    EXPECT_TRUE(paged.contains(QStringLiteral("synAlert")));

    ASSERT_EQ(m_server.command(QStringLiteral("reset")), QStringLiteral("OK"));
    const QString whole = firstPage();
    EXPECT_EQ(whole.count(QStringLiteral("<r>")), 2) << whole.toStdString();
    EXPECT_FALSE(whole.contains(QStringLiteral("synAlert")));
}

// Written again after a reconnection, a message the server already had is answered under the
// number it first gave it: the newer message that came meanwhile keeps the row.
TEST_F(SessionListNetTest, AResendAnsweredUnderItsFirstNumberLeavesTheNewerMessageInTheRow)
{
    AppMessagePtr mine =
        AppMessage::sendingMsgWithContentType(AppMessage::Mix, kJidB, QStringLiteral("chat"));
    ASSERT_TRUE(mine);
    mine->setContent(
        QStringLiteral("<body type=\"1\"><sections><s type=\"0\">在吗</s></sections></body>"));
    std::optional<bool> answered;
    const auto send = [&] {
        answered.reset();
        mgr().sendMsg(mine, kJidB, [&](bool ok, const AppMessagePtr&) { answered = ok; });
        return waitUntil([&] { return answered.has_value(); }, 10000) && *answered;
    };
    ASSERT_TRUE(send());
    ASSERT_TRUE(reaches(kJidB, 1));
    route(kB, 1);
    ASSERT_TRUE(reaches(kJidB, 2));

    m_server.command(QStringLiteral("clear-report"));
    mine->msgDate = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(send());
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("message-duplicate")).isEmpty());
    EXPECT_EQ(entry(kJidB)->msgId, 2);
    EXPECT_EQ(count(QStringLiteral("chat_conversation"),
                    QStringLiteral("_userJID = ? AND _msgID = 2"), {kJidB}),
              1);
    // And after a restart.
    m_client.reset();
    m_terminals.clear();
    openAccount();
    ASSERT_TRUE(entry(kJidB));
    EXPECT_EQ(entry(kJidB)->msgId, 2);
}
