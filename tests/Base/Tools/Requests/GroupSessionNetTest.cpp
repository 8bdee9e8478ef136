// ctest-label: net
// ctest-timeout: 180
#include "Base/Model/AppError.h"
#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPhoneC = QStringLiteral("13800000003");
const QString kPassword = QStringLiteral("pw");
const QString kGroup = QStringLiteral("g1@conference.q");

QString seedFile()
{
    QJsonArray accounts;
    for (const auto& [phone, id] :
         {std::pair{kPhoneA, "200001"}, std::pair{kPhoneB, "200002"}, std::pair{kPhoneC, "200003"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)}};
    const QJsonArray groups{QJsonObject{{QStringLiteral("jid"), kGroup},
                                        {QStringLiteral("type"), 0},
                                        {QStringLiteral("subject"), QStringLiteral("讨论组一")},
                                        {QStringLiteral("owner"), kPhoneA},
                                        {QStringLiteral("members"), QJsonArray{kPhoneB, kPhoneC}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("friends"), QJsonArray{QJsonArray{kPhoneA, kPhoneB}}},
                           {QStringLiteral("groups"), groups}};
    return TestSupport::writeSeed(QStringLiteral("group-seed"), seed);
}

QString textBody(const QString& text)
{
    return QStringLiteral("<body type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;%1&lt;/s&gt;&lt;/"
                          "sections&gt;</body>")
        .arg(text);
}

class GroupSessionNetTest : public StoreTest
{
protected:
    GroupSessionNetTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        XMPPManager::sharedInstance().clearSyscMsgUnreadNum();
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        m_client.reset();
        StoreTest::TearDown();
    }

    bool signIn(const QString& account, const QString& phone)
    {
        useAccount(phone, account, kPassword, [](AppUser& user) { user.registerFinished = true; });
        // The conversation list follows the account's own store.
        NBSessionMgr::defaultMgr().loadData();
        return connectProgram(phone, kPassword);
    }

    // Sends the IQ and waits for its outcome; the answer is left in `answer`.
    bool request(const QString& iq, XMLElementPtr* answer = nullptr)
    {
        std::optional<bool> outcome;
        XMPPManager::sharedInstance().sendIQRequestWithData(iq, std::any(),
                                                            [&](const XmppRequestPtr& r, bool ok) {
                                                                if (answer)
                                                                    *answer = r ? r->myIQ : nullptr;
                                                                outcome = ok;
                                                            });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(false);
    }

    bool pullGroups()
    {
        std::optional<bool> outcome;
        XMPPManager::sharedInstance().getMyGroupsInfoWithHintAndBlock(
            [&](const XmppRequestPtr&, bool ok) { outcome = ok; });
        return waitUntil([&] { return outcome.has_value(); }, 10000) && *outcome;
    }

    qint64 memberRows(const QString& groupJid, const QString& account = {})
    {
        return count(
            QStringLiteral("group_menber"),
            QStringLiteral("_groupJid = '%1'%2")
                .arg(groupJid, account.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" AND _memberAccount = '%1'").arg(account)));
    }

    QString info(const QString& groupJid)
    {
        return m_server.command(QStringLiteral("group-info ") + groupJid);
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
    int m_nextMarker = 1;
};

// "OK … key=value …" → value.
QString field(const QString& line, const QString& key)
{
    for (const QString& word : line.split(QLatin1Char(' '))) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    }
    return {};
}

} // namespace

TEST_F(GroupSessionNetTest, OfflineConversationsComeBackInStepWithHistoryPageByPage)
{
    RawTerminal a(m_server);
    ASSERT_FALSE(a.signIn(kPhoneA, kPassword).isEmpty());
    for (int i = 1; i <= 50; ++i)
        a.send(QStringLiteral("<message type='chat' to='200002@q' id='c%1'>%2</message>")
                   .arg(i)
                   .arg(textBody(QStringLiteral("私聊 %1").arg(i))));
    for (int i = 1; i <= 30; ++i)
        a.send(QStringLiteral("<message type='groupchat' to='%1' id='g%2'>%3</message>")
                   .arg(kGroup)
                   .arg(i)
                   .arg(textBody(QStringLiteral("群聊 %1").arg(i))));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("seq=30 room=") + kGroup).isEmpty());
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("seq=50 to=") + kPhoneB).isEmpty());
    // One conversation a page, so that the list comes in two pages.
    ASSERT_EQ(m_server.command(QStringLiteral("session-page-size 1")), QStringLiteral("OK"));

    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    const auto rows = [&](const QString& where) {
        return sql(QStringLiteral("SELECT _msgUuid, _msgID FROM msg_center WHERE %1 ORDER BY "
                                  "_msgID")
                       .arg(where));
    };
    const QString chatRows = QStringLiteral("_fromUser = '200001@q'");
    const QString groupRows = QStringLiteral("_fromUser = '%1'").arg(kGroup);
    ASSERT_TRUE(waitUntil([&] { return rows(chatRows).size() == 50; }, 20000));

    XMPPManager::sharedInstance().syncTheSessionList();
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // The group's newest message is the second page's.
    ASSERT_TRUE(waitUntil([&] { return rows(groupRows).size() == 1; }, 20000))
        << m_server.report().join(QLatin1Char('\n')).toStdString();
    const QStringList negotiated = m_server.reportLines(QStringLiteral("session-negotiate"));
    ASSERT_EQ(negotiated.size(), 2);
    EXPECT_EQ(field(negotiated[0], QStringLiteral("anchor")), QStringLiteral("-"));
    // The anchor is written on the receive queue behind the page's messages, and read there.
    const auto storedAnchor = [&] {
        QString anchor;
        OperationQueue& queue = XMPPManager::sharedInstance().QueueMessageReceive();
        queue.addOperation([&] { anchor = me->SessionLastAnchor; });
        queue.waitForAll();
        return anchor;
    };
    // It moves past the one the second page was asked with once that page is stored.
    const QString secondAnchor = field(negotiated[1], QStringLiteral("anchor"));
    ASSERT_TRUE(waitUntil([&] { return storedAnchor() != secondAnchor; }));
    const QString finalAnchor = storedAnchor();
    EXPECT_TRUE(finalAnchor.startsWith(QLatin1Char('S')));
    // The next run sends the stored anchor and finds nothing new.
    XMPPManager::sharedInstance().syncTheSessionList();
    ASSERT_TRUE(waitUntil(
        [&] { return m_server.reportLines(QStringLiteral("session-negotiate")).size() == 3; }));
    EXPECT_EQ(field(m_server.reportLines(QStringLiteral("session-negotiate")).last(),
                    QStringLiteral("anchor")),
              finalAnchor);

    NBSessionMgr& list = NBSessionMgr::defaultMgr();
    ASSERT_TRUE(waitUntil([&] {
        return list.getSessionWithSID(kGroup) && list.getSessionWithSID(QStringLiteral("200001@q"));
    }));
    EXPECT_EQ(list.getSessionWithSID(kGroup)->unReadNum, 30u);
    EXPECT_EQ(list.getSessionWithSID(QStringLiteral("200001@q"))->unReadNum, 50u);

    // The replayed newest message of the chat was stored already: still fifty rows, in order.
    const QList<QVariantMap> chat = rows(chatRows);
    ASSERT_EQ(chat.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(chat[i].value(QStringLiteral("_msgID")).toLongLong(), i + 1);

    // Older group history, a page of twenty at a time down to the first message.
    for (qint64 from : {29, 9}) {
        std::optional<bool> ok;
        XMPPManager::sharedInstance().getMsgRecord(kGroup, 0, from, 20,
                                                   [&](bool done) { ok = done; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 10000));
        EXPECT_TRUE(*ok);
    }
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("history c")).isEmpty());
    EXPECT_FALSE(m_server.waitForReport(kGroup + QStringLiteral(":[1,9]")).isEmpty());
    const QList<QVariantMap> group = rows(groupRows);
    ASSERT_EQ(group.size(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(group[i].value(QStringLiteral("_msgID")).toLongLong(), i + 1);
        EXPECT_EQ(group[i].value(QStringLiteral("_msgUuid")).toString(),
                  QStringLiteral("g%1").arg(i + 1));
    }
    // A page of what is stored already adds nothing.
    std::optional<bool> again;
    XMPPManager::sharedInstance().getMsgRecord(QStringLiteral("200001@q"), 0, 50, 20,
                                               [&](bool done) { again = done; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }, 10000));
    EXPECT_TRUE(*again);
    EXPECT_EQ(rows(chatRows).size(), 50);
}

TEST_F(GroupSessionNetTest, MembersRemovedOnTheServerLeaveTheStoreAfterThePush)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    std::optional<bool> pulled;
    XMPPManager::sharedInstance().getMyGroupsInfo(
        std::any(), [&](const XmppRequestPtr&, bool ok) { pulled = ok; });
    ASSERT_TRUE(waitUntil([&] { return pulled.has_value(); }, 10000));
    EXPECT_TRUE(*pulled);
    ASSERT_TRUE(waitUntil([&] { return memberRows(kGroup) == 3; }, 10000)) << memberRows(kGroup);
    // The list's tag follows the members.
    EXPECT_TRUE(waitUntil([] {
        return AppCenter::sharedInstance().appUser()->GroupsETag.left(1) == QLatin1String("L");
    }));

    ASSERT_EQ(m_server.command(QStringLiteral("group-remove-member %1 %2").arg(kGroup, kPhoneC)),
              QStringLiteral("OK"));
    ASSERT_TRUE(
        waitUntil([&] { return memberRows(kGroup, QStringLiteral("200003")) == 0; }, 10000));
    EXPECT_EQ(memberRows(kGroup), 2);
    ASSERT_TRUE(store().loadGroupInfo(kGroup));

    // The user himself removed: the group leaves the store and the conversation list.
    ASSERT_EQ(m_server.command(QStringLiteral("group-remove-member %1 %2").arg(kGroup, kPhoneB)),
              QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return !store().loadGroupInfo(kGroup); }, 10000));
    // The members go in a write of their own after the group's row.
    EXPECT_TRUE(waitUntil([&] { return memberRows(kGroup) == 0; }, 10000)) << memberRows(kGroup);
}

TEST_F(GroupSessionNetTest, OwnerBuildsACustomGroupAndAPlainMemberCannotDissolveIt)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    URLCenter& urls = URLCenter::sharedInstance();
    XMLElementPtr answer;
    ASSERT_TRUE(request(
        urls.creatCustomGroupWithMember(
            URLCenter::groupMemberItems({QStringLiteral("200003@q"), QStringLiteral("nobody@q")}),
            1, QStringLiteral("读书会")),
        &answer));
    const AppGroupPtr created = AppCenter::parseCreatGroup(answer);
    ASSERT_FALSE(created->Jid.isEmpty());
    EXPECT_EQ(created->addFaiedUsers, QStringLiteral("nobody@q"));
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("audit")), QStringLiteral("1"));

    // The owner invites; the change-driven pull brings the group and its three members.
    ASSERT_TRUE(
        request(urls.inviteGroupMembers(URLCenter::groupMemberItems({QStringLiteral("200001@q")}),
                                        created, AppCenter::sharedInstance().getRequestID())));
    ASSERT_TRUE(pullGroups());
    const AppGroupPtr stored = store().loadGroupInfo(created->Jid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, 2);
    EXPECT_TRUE(stored->needAudit);
    EXPECT_EQ(memberRows(created->Jid), 3);

    const auto errorCall = [](auto&& call) {
        std::optional<std::pair<bool, AppError>> outcome;
        call([&](bool ok, const AppError& error) { outcome = std::pair{ok, error}; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(std::pair{false, AppError()});
    };
    XMPPManager& manager = XMPPManager::sharedInstance();
    EXPECT_TRUE(errorCall([&](auto block) {
                    manager.setCustomGroup(created->Jid, {QStringLiteral("200003@q")}, {}, block);
                }).first);
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("admins")), QStringLiteral("200003"));
    EXPECT_TRUE(errorCall([&](auto block) {
                    manager.deliverCustomGroup(created->Jid, QStringLiteral("200001@q"), 0, block);
                }).first);
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("owner")), QStringLiteral("200001"));

    // Now a plain member: appointing admins and dissolving are refused and reported.
    const auto refused = errorCall([&](auto block) {
        manager.setCustomGroup(created->Jid, {}, {QStringLiteral("200003@q")}, block);
    });
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second.code, QStringLiteral("0020401"));
    XMLElementPtr refusal;
    EXPECT_FALSE(request(
        urls.deleteGroupWithGroupJID(created->Jid, AppCenter::sharedInstance().getRequestID()),
        &refusal));
    EXPECT_EQ(AppCenter::parseErrorCode(refusal).code, QStringLiteral("0020401"));
    EXPECT_FALSE(info(created->Jid).startsWith(QStringLiteral("ERR")));

    // A settings change by a plain member fails too, and so does one that cannot be sent; both
    // are told on the main thread as a success would be (callers put their switches back).
    for (const QString& iq : {urls.changeGroupNeedAuditWithStatus(QStringLiteral("0"), created),
                              QStringLiteral("<iq type='set'")}) {
        std::optional<bool> setting;
        std::atomic<bool> settingOnMain{false};
        manager.setDiscussionGroup(iq, [&](bool ok) {
            settingOnMain = QThread::currentThread() == qApp->thread();
            setting = ok;
        });
        ASSERT_TRUE(waitUntil([&] { return setting.has_value(); }, 10000)) << iq.toStdString();
        EXPECT_FALSE(*setting) << iq.toStdString();
        EXPECT_TRUE(settingOnMain)
            << "the failure reached the caller off the main thread: " << iq.toStdString();
    }
    // The mention count is readable.
    std::optional<std::pair<bool, qint64>> mentions;
    manager.getAtRemainCountWithJid(created->Jid, [&](bool ok, qint64 n) {
        mentions = std::pair{ok, n};
    });
    ASSERT_TRUE(waitUntil([&] { return mentions.has_value(); }, 10000));
    EXPECT_EQ(*mentions, (std::pair<bool, qint64>{true, 0}));
}

TEST_F(GroupSessionNetTest, ProbesOfOneKeyWaitSixHundredSecondsOfServerTime)
{
    // Other threads read the clock until the guard puts it back, after this body's locals are gone.
    struct Time
    {
        std::atomic<double> now{1.7e9};
        std::atomic<qint64> uptime{1000000};
    };
    const auto time = std::make_shared<Time>();
    Clock::setSourceForTesting([time] { return time->now.load(); },
                               [time] { return time->uptime.load(); });
    NBCacheManager::sharedInstance().resetPresenceProbeTimes();
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    XMPPManager& manager = XMPPManager::sharedInstance();
    const auto probes = [&](const QString& jids) {
        return m_server.reportLines(QStringLiteral("presence-probe"))
            .filter(QStringLiteral(" ") + jids)
            .size();
    };
    const auto probeAndSettle = [&](const QStringList& jids, const QString& kind,
                                    const QString& id) {
        manager.detectPresenceByJidArr(jids, kind, id);
        // A marker probe under a fresh key shows that everything sent before it arrived.
        const QString marker = QStringLiteral("m%1@q").arg(m_nextMarker++);
        manager.detectPresenceByJidArr({marker}, QStringLiteral("user"), marker);
        EXPECT_TRUE(waitUntil([&] {
            return probes(marker) == 1 &&
                   NBCacheManager::sharedInstance().getPresenceTimeDic().contains(
                       QStringLiteral("user:") + marker);
        }));
    };
    const QString dept = QStringLiteral("200001@q,200003@q");
    probeAndSettle({QStringLiteral("200001@q"), QStringLiteral("200003@q")}, QStringLiteral("dept"),
                   QStringLiteral("d1"));
    EXPECT_EQ(probes(dept), 1);
    probeAndSettle({}, QStringLiteral("dept"), QStringLiteral("d2"));
    EXPECT_FALSE(
        NBCacheManager::sharedInstance().getPresenceTimeDic().contains(QStringLiteral("dept:d2")));

    const auto advance = [&](double seconds) {
        time->now = time->now + seconds;
        time->uptime += qint64(seconds * 1000);
    };
    advance(600);
    probeAndSettle({QStringLiteral("200001@q"), QStringLiteral("200003@q")}, QStringLiteral("dept"),
                   QStringLiteral("d1"));
    EXPECT_EQ(probes(dept), 1);
    // The same id as a user is another key.
    probeAndSettle({QStringLiteral("200001@q"), QStringLiteral("200003@q")}, QStringLiteral("user"),
                   QStringLiteral("d1"));
    EXPECT_EQ(probes(dept), 2);
    advance(1);
    probeAndSettle({QStringLiteral("200001@q"), QStringLiteral("200003@q")}, QStringLiteral("dept"),
                   QStringLiteral("d1"));
    EXPECT_EQ(probes(dept), 3);
}

TEST_F(GroupSessionNetTest, FailuresEndEverySynchronisationAndBadPushesChangeNothing)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    XMPPManager& manager = XMPPManager::sharedInstance();
    const auto outcome = [](auto&& start) {
        std::optional<bool> ok;
        start([&](const XmppRequestPtr&, bool done) { ok = done; });
        EXPECT_TRUE(waitUntil([&] { return ok.has_value(); }, 10000));
        return ok.value_or(true);
    };
    // A refused group list fails the composite request of each synchronisation.
    ASSERT_EQ(m_server.command(QStringLiteral("iq-error conference.q conference.vane 0020500 500")),
              QStringLiteral("OK"));
    EXPECT_FALSE(outcome([&](auto block) { manager.getMyGroupsInfo(std::any(), block); }));
    EXPECT_FALSE(outcome([&](auto block) { manager.updateMyGroupsInfoWithBlock(block); }));
    EXPECT_FALSE(outcome([&](auto block) { manager.getMyGroupsInfoWithHintAndBlock(block); }));
    ASSERT_EQ(m_server.command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    AppCenter::sharedInstance().appUser()->registerFinished = false;
    EXPECT_FALSE(outcome([&](auto block) { manager.getMyGroupsInfoWithHintAndBlock(block); }));
    AppCenter::sharedInstance().appUser()->registerFinished = true;

    // Pushes about a group this account does not hold: nothing stored, nothing removed.
    ASSERT_TRUE(pullGroups());
    const qint64 before = count(QStringLiteral("group_menber"));
    for (const char* push :
         {"action=setadmin operator=200001@q/pc_win room=nope@conference.q member=200003@q "
          "affiliation=admin",
          "action=config operator=200001@q/pc_win room=nope@conference.q subject=x",
          "action=memconfig operator=200001@q/pc_win room=nope@conference.q notice=0",
          "action=destroy operator=200001@q/pc_win room=nope@conference.q"})
        ASSERT_TRUE(
            m_server
                .command(
                    QStringLiteral("push %1 conference %2").arg(kPhoneB, QString::fromLatin1(push)))
                .startsWith(QLatin1String("OK")));
    // A member push of a held group afterwards shows that the ones before it were handled.
    ASSERT_TRUE(m_server
                    .command(QStringLiteral("push %1 conference action=setadmin "
                                            "operator=200001@q/pc_win room=%2 member=200003@q "
                                            "affiliation=admin")
                                 .arg(kPhoneB, kGroup))
                    .startsWith(QLatin1String("OK")));
    ASSERT_TRUE(waitUntil([&] {
        return count(QStringLiteral("group_menber"),
                     QStringLiteral("_memberAccount = '200003' AND _affiliation = 'admin'")) == 1;
    }));
    EXPECT_EQ(count(QStringLiteral("group_menber")), before);
    EXPECT_EQ(memberRows(QStringLiteral("nope@conference.q")), 0);
    EXPECT_TRUE(store().loadGroupInfo(kGroup));

    // History below the first sequence is never asked for; a JID-less registration is sent empty.
    std::optional<bool> page;
    manager.getMsgRecord(kGroup, 0, 5, 20, [&](bool ok) { page = ok; });
    ASSERT_TRUE(waitUntil([&] { return page.has_value(); }, 10000));
    EXPECT_TRUE(*page);
    EXPECT_FALSE(m_server.waitForReport(kGroup + QStringLiteral(":[1,5]")).isEmpty());
    manager.registerConversation(QStringLiteral("(null)"), 1);
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral(" - 1")).isEmpty());
    manager.registerConversation(kGroup, 0);
    EXPECT_FALSE(m_server.waitForReport(kGroup + QStringLiteral(" 0")).isEmpty());
}

TEST_F(GroupSessionNetTest, JoiningAGroupWithApprovalWaitsForTheOwnersDecision)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    URLCenter& urls = URLCenter::sharedInstance();
    XMLElementPtr answer;
    ASSERT_TRUE(
        request(urls.creatCustomGroupWithMember(QString(), 1, QStringLiteral("审核群")), &answer));
    const AppGroupPtr created = AppCenter::parseCreatGroup(answer);
    ASSERT_FALSE(created->Jid.isEmpty());
    ASSERT_TRUE(pullGroups());
    const AppGroupPtr stored = store().loadGroupInfo(created->Jid);
    ASSERT_TRUE(stored);

    // C asks to join from the group's card; the join is held, not refused.
    RawTerminal c(m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword).isEmpty());
    const auto answerTo = [](RawTerminal& terminal, const QString& id) -> XMLElementPtr {
        for (XMLElementPtr e = terminal.next(); e; e = terminal.next()) {
            if (e->name() == QLatin1String("iq") && e->attribute(QStringLiteral("id")) == id)
                return e;
        }
        return nullptr;
    };
    const QString joinId = AppCenter::sharedInstance().getRequestID();
    c.send(urls.inviteGroupMembers(URLCenter::groupMemberItems({QStringLiteral("200003@q")}),
                                   created, joinId));
    const XMLElementPtr joinAnswer = answerTo(c, joinId);
    ASSERT_TRUE(joinAnswer);
    EXPECT_EQ(joinAnswer->attribute(QStringLiteral("type")), QStringLiteral("result"));
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("members")), QStringLiteral("200002"));
    const QString pending = m_server.command(QStringLiteral("group-applications ") + created->Jid);
    const QString thread = pending.section(QLatin1Char(' '), 1, 1).section(QLatin1Char(':'), 0, 0);
    ASSERT_EQ(pending, QStringLiteral("OK %1:200003").arg(thread));

    // Only the owner or an admin decides: C cannot let himself in.
    const QString self = urls.joinCustomGroupInviteWithJid(QStringLiteral("200003@q"), created->Jid,
                                                           QString(), QStringLiteral("200002@q"),
                                                           thread, QStringLiteral("accept"));
    const QString selfId = XMLElement::parse(self)->attribute(QStringLiteral("id"));
    c.send(self);
    const XMLElementPtr selfAnswer = answerTo(c, selfId);
    ASSERT_TRUE(selfAnswer);
    EXPECT_EQ(AppCenter::parseErrorCode(selfAnswer).code, QStringLiteral("0020401"));

    std::optional<bool> accepted;
    XMPPManager::sharedInstance().joinCustomGroupInviteWithJid(
        QStringLiteral("200003@q"), created->Jid, QString(), QStringLiteral("200002@q"), thread,
        QStringLiteral("accept"), [&](const XmppRequestPtr&, bool ok) { accepted = ok; });
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }, 10000));
    EXPECT_TRUE(*accepted);
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("members")),
              QStringLiteral("200002,200003"));
    EXPECT_EQ(m_server.command(QStringLiteral("group-applications ") + created->Jid),
              QStringLiteral("OK"));

    // The stored group learns of the new member through the single-group request; its tag moves.
    const QString tagBefore = stored->eTag;
    std::optional<bool> refreshed;
    XMPPManager::sharedInstance().getGroupMemberInfo(stored, [&](bool changed) {
        DispatchQueue::main().async([&refreshed, changed] { refreshed = changed; });
    });
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }, 10000));
    EXPECT_TRUE(*refreshed);
    EXPECT_NE(stored->eTag, tagBefore);
    EXPECT_EQ(memberRows(created->Jid, QStringLiteral("200003")), 1);
}

TEST_F(GroupSessionNetTest, MemberLoopFetchesEachGroupInTurn)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    URLCenter& urls = URLCenter::sharedInstance();
    XMLElementPtr answer;
    ASSERT_TRUE(request(
        urls.creatCustomGroupWithMember(URLCenter::groupMemberItems({QStringLiteral("200001@q")}),
                                        0, QStringLiteral("第二群")),
        &answer));
    const AppGroupPtr second = AppCenter::parseCreatGroup(answer);
    ASSERT_FALSE(second->Jid.isEmpty());
    auto first = std::make_shared<AppGroup>();
    first->Jid = kGroup;
    m_server.command(QStringLiteral("clear-report"));
    XMPPManager::sharedInstance().startLoop({first, nullptr, second}, QStringLiteral("loop"));
    // From the end of the list towards its start, one after the other; a missing entry is passed.
    const auto queries = [&] {
        return m_server.reportLines(QStringLiteral("group-iq"))
            .filter(QStringLiteral(" querymems "));
    };
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 2; }, 10000));
    EXPECT_TRUE(queries()[0].endsWith(second->Jid));
    EXPECT_TRUE(queries()[1].endsWith(kGroup));
    ASSERT_TRUE(
        waitUntil([&] { return memberRows(kGroup) == 3 && memberRows(second->Jid) == 2; }, 10000));
    EXPECT_TRUE(waitUntil([&] {
        const AppGroupPtr g = store().loadGroupInfo(kGroup);
        return g && !g->eTag.isEmpty();
    }));
}

TEST_F(GroupSessionNetTest, ACustomGroupIsMadeOnlyWithANameARenameWouldTake)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    URLCenter& urls = URLCenter::sharedInstance();
    const QString members = URLCenter::groupMemberItems({QStringLiteral("200003@q")});
    for (const QString& name : {QString(), QStringLiteral("读书 会"), QStringLiteral("club!"),
                                QStringLiteral("一二三四五六七八九十一二三四五六七八九十一")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(request(urls.creatCustomGroupWithMember(members, 0, name)));
    }
    XMLElementPtr answer;
    ASSERT_TRUE(request(urls.creatCustomGroupWithMember(
                            members, 0, QStringLiteral("一二三四五六七八九十一二三四五六七八九十")),
                        &answer));
    const AppGroupPtr created = AppCenter::parseCreatGroup(answer);
    ASSERT_FALSE(created->Jid.isEmpty());
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("audit")), QStringLiteral("0"));
    EXPECT_EQ(field(info(created->Jid), QStringLiteral("type")), QStringLiteral("2"));
}

TEST_F(GroupSessionNetTest, TheGroupListsTagIsStoredOnlyAfterTheMembersOfItsGroups)
{
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB));
    XMPPManager& manager = XMPPManager::sharedInstance();
    const auto ignore = [](const XmppRequestPtr&, bool) {};
    const struct
    {
        const char* name;
        const char* memberAction;
        std::function<void()> start;
    } cases[] = {
        {"post-login step", "querymemsbymucs",
         [&] { manager.getMyGroupsInfo(std::any(), ignore); }},
        {"push refresh", "querymemsbymucs", [&] { manager.updateMyGroupsInfoWithBlock(ignore); }},
        {"change-driven pull", "querymems",
         [&] { manager.getMyGroupsInfoWithHintAndBlock(ignore); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From an empty store: the whole list, and every group's members, are new.
        for (const char* table : {"group_info", "group_menber", "sync_tag"})
            sql(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        AppCenter::sharedInstance().appUser()->GroupsETag.clear();
        const QString delay = QStringLiteral("iq-delay conference.q conference.vane %1 ")
                                  .arg(QLatin1String(c.memberAction));
        ASSERT_EQ(m_server.command(delay + QStringLiteral("1500")), QStringLiteral("OK"));
        c.start();
        // Read in one statement: a stored tag is never ahead of the members it names.
        bool tagAhead = false;
        const auto membersStored = [&] {
            const QVariantMap now =
                sql(QStringLiteral("SELECT (SELECT COUNT(*) FROM group_menber) AS members, "
                                   "(SELECT COUNT(*) FROM sync_tag WHERE _key = 'GroupsETag') "
                                   "AS tags"))
                    .value(0);
            const bool members = now.value(QStringLiteral("members")).toLongLong() > 0;
            tagAhead = tagAhead || (!members && now.value(QStringLiteral("tags")).toLongLong() > 0);
            return members;
        };
        EXPECT_TRUE(waitUntil(membersStored, 15000));
        EXPECT_FALSE(tagAhead);
        EXPECT_TRUE(waitUntil([&] { return memberRows(kGroup) == 3; }, 10000));
        // The signed-in user's copy is set just after the store's.
        EXPECT_TRUE(waitUntil(
            [&] {
                const QString tag = store().syncTags().value(QStringLiteral("GroupsETag"));
                return !tag.isEmpty() && AppCenter::sharedInstance().appUser()->GroupsETag == tag;
            },
            10000));
        ASSERT_EQ(m_server.command(delay + QStringLiteral("0")), QStringLiteral("OK"));
    }
}
