// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppError.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/IQPushHandler.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Error.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");

struct Answer
{
    std::optional<bool> ok;
    XmppRequestPtr request;
};

// Counts what the pushes reached; every other operation keeps its default.
struct CallLog : IQPushHandler
{
    QStringList calls;
    QString phoneNextAnchor() override { return QStringLiteral("2017-03-01 09:30:15"); }
    void uploadPhoneBook(const QString& synType, const QString&) override
    {
        calls << QStringLiteral("upload ") + synType;
    }
    void getFriendList() override { calls << QStringLiteral("friends"); }
    void deleteSessionWithId(const QString& jid) override
    {
        calls << QStringLiteral("delete ") + jid;
    }
    void updateMyGroupsInfo(std::function<void(bool)>) override
    {
        calls << QStringLiteral("groups");
    }
    void storeGroupMembers(const QString& room, const QList<AppUserPtr>&) override
    {
        calls << QStringLiteral("members ") + room;
    }
    void changeGroupConfig(const QString& room, const QList<QPair<QString, QString>>&) override
    {
        calls << QStringLiteral("config ") + room;
    }
    void changeGroupNotice(const QString& room, const QList<bool>&) override
    {
        calls << QStringLiteral("notice ") + room;
    }
    void deleteGroup(const QString& room) override { calls << QStringLiteral("destroy ") + room; }
    void passwordChanged() override { calls << QStringLiteral("password"); }
    void boundMobileChanged() override { calls << QStringLiteral("bind-mobile"); }
    void ownMemberDataChanged() override { calls << QStringLiteral("member-all"); }
    void serviceContentUpdated(const QString& id, bool) override
    {
        calls << QStringLiteral("service-content ") + id;
    }
    void serviceListChanged(const XMLElementPtr&) override { calls << QStringLiteral("services"); }
    void accountAction(qint64 code) override { calls << QStringLiteral("action %1").arg(code); }
    void checkUpdateInfo() override { calls << QStringLiteral("upgrade"); }
    void syncCommand() override { calls << QStringLiteral("command"); }
};

class RequestsNetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new DevServer;
        server->setTcpPorts({0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        UserDefaults::standard().clear();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning()) << "tessel-devserver is not running";
        guard = std::make_unique<DevServerClientGuard>(*server);
    }
    void TearDown() override
    {
        XMPPManager& manager = XMPPManager::sharedInstance();
        manager.setPushHandler(nullptr);
        manager.disconnect();
        manager.XmppShortStream()->disconnect();
        waitUntil([&] {
            return manager.isDisconnected() && manager.XmppShortStream()->isDisconnected();
        });
        // The closing stream's last presence reaches the server before its report is cleared.
        waitUntil([&] { return server->streams().isEmpty(); }, 3000);
        manager.pool().clear();
        manager.iqCacheArray().clear();
        server->command(QStringLiteral("iq-clear"));
        server->command(QStringLiteral("clock-offset 0"));
        server->command(QStringLiteral("clear-report"));
        guard.reset();
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // Signs in on the main stream and makes the account the signed-in user.
    void signIn()
    {
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            Phone, Password, [&](bool result, const Error&) { ok = result; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 15000));
        ASSERT_TRUE(*ok);
        setSignedInUser();
    }
    static void setSignedInUser()
    {
        auto user = std::make_shared<AppUser>();
        user->account = QStringLiteral("200001");
        user->accountPhone = Phone;
        user->profileId = QStringLiteral("200001");
        AppCenter::sharedInstance().setAppUser(user);
    }
    static std::shared_ptr<Answer> send(const QString& to, const QString& payload)
    {
        auto answer = std::make_shared<Answer>();
        const QString id = AppCenter::sharedInstance().getRequestID();
        const QString toAttribute = to.isEmpty() ? QString() : QStringLiteral(" to='%1'").arg(to);
        XMPPManager::sharedInstance().sendIQRequest(
            QStringLiteral("<iq type='get' id='%1'%2>%3</iq>").arg(id, toAttribute, payload), id,
            [answer](const XmppRequestPtr& request, bool ok) {
                answer->ok = ok;
                answer->request = request;
            });
        return answer;
    }

    static DevServer* server;
    std::unique_ptr<DevServerClientGuard> guard;
};

DevServer* RequestsNetTest::server = nullptr;

const QString Operate = QStringLiteral(
    "<operate xmlns='jabber:iq:group' app='org' oper='get-login-status'><item><table><h>"
    "profile-id</h><r>200001</r></table></item></operate>");

} // namespace

TEST_F(RequestsNetTest, TableAnswerAndPlatformErrorReachTheirRequests)
{
    signIn();
    ASSERT_EQ(server->command(QStringLiteral(
                  "iq-table group.q jabber:iq:group operate 200 login-status,admin-count 3,1,9 0")),
              QStringLiteral("OK"));
    auto table = send(QStringLiteral("group.q"), Operate);
    ASSERT_TRUE(waitUntil([&] { return table->ok.has_value(); }));
    ASSERT_TRUE(*table->ok);
    const XMLElementPtr payload = table->request->myIQ->children().value(0);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->attribute(QStringLiteral("status")), QStringLiteral("200"));
    const QList<QVariantMap> rows =
        AppCenter::parseXMLTable(payload->elementForName(QStringLiteral("item")));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("admin-count")), QStringLiteral("1"));
    EXPECT_EQ(rows[1].value(QStringLiteral("admin-count")), QString());
    EXPECT_TRUE(XMPPManager::sharedInstance().iqCacheArray().isEmpty());

    server->command(QStringLiteral("iq-error group.q jabber:iq:group 0070703 403 已申请"));
    auto refused = send(QStringLiteral("group.q"), Operate);
    ASSERT_TRUE(waitUntil([&] { return refused->ok.has_value(); }));
    EXPECT_FALSE(*refused->ok);
    const AppError error = AppCenter::parseErrorCode(refused->request->myIQ);
    EXPECT_EQ(error.code, QStringLiteral("0070703"));
    EXPECT_EQ(error.errorString, QStringLiteral("已申请"));
}

TEST_F(RequestsNetTest, SilentServiceFailsOnTheTwentiethTickAndAWrongSenderCanNotAnswer)
{
    ManualTicks ticks;
    signIn();
    XMPPManager& manager = XMPPManager::sharedInstance();
    server->command(QStringLiteral("iq-silent group.q jabber:iq:group"));
    auto silent = send(QStringLiteral("group.q"), Operate);
    // Answered by another address than the one asked: ignored.
    server->command(
        QStringLiteral("iq-answer conference.q conference.vane <x xmlns='conference.vane'/>"));
    server->command(QStringLiteral("iq-from conference.q conference.vane 200002@q/mac"));
    auto forged =
        send(QStringLiteral("conference.q"), QStringLiteral("<x xmlns='conference.vane'/>"));
    ASSERT_TRUE(waitUntil([&] { return manager.pool().size() == 2 && ticks.last; }));
    ASSERT_TRUE(waitUntil(
        [&] { return server->reportLines(QStringLiteral("conference.vane")).size() >= 1; }));
    TestSupport::pumpFor(100);
    EXPECT_EQ(manager.iqCacheArray().size(), 2);
    EXPECT_EQ(manager.pool().timersAlive(), 1);
    ticks.fire(19);
    EXPECT_FALSE(silent->ok.has_value());
    EXPECT_FALSE(forged->ok.has_value());
    ticks.fire();
    ASSERT_TRUE(silent->ok.has_value() && forged->ok.has_value());
    EXPECT_FALSE(*silent->ok || *forged->ok);
    EXPECT_FALSE(silent->request->myIQ);
    EXPECT_TRUE(manager.iqCacheArray().isEmpty());
    EXPECT_EQ(manager.pool().timersAlive(), 0);
}

TEST_F(RequestsNetTest, ServerClockThreeMinutesOffIsUsedForMessageTimes)
{
    signIn();
    NBTimeSyncService& service = NBTimeSyncService::shareInstance();
    service.clearTimeCache();
    ASSERT_EQ(server->command(QStringLiteral("clock-offset 180")), QStringLiteral("OK"));
    std::optional<QDateTime> fetched;
    service.getServerTimeWithResultBlock(
        [&](const QDateTime& date, const std::optional<Error>& error) {
            EXPECT_FALSE(error.has_value());
            fetched = date;
        });
    ASSERT_TRUE(waitUntil([&] { return fetched.has_value(); }));
    ASSERT_TRUE(fetched->isValid());
    const qint64 skew = QDateTime::currentDateTimeUtc().secsTo(service.getCacheServerTime());
    EXPECT_NEAR(double(skew), 180.0, 5.0);

    const AppMessagePtr message = AppMessage::sendingMsgWithContentType(
        1, QStringLiteral("200002@q"), QStringLiteral("chat"));
    ASSERT_TRUE(message);
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(message->msgDate)), 180.0, 5.0);

    // Synchronised: the estimate, without asking again.
    std::optional<QDateTime> again;
    service.getServerTimeWithResultBlock(
        [&](const QDateTime& date, const std::optional<Error>&) { again = date; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    EXPECT_EQ(server->reportLines(QStringLiteral("$time")).size(), 1);
    service.clearTimeCache();
}

TEST_F(RequestsNetTest, ServerTimeFailureAndUnreadableAnswerLeaveTheLocalClock)
{
    signIn();
    NBTimeSyncService& service = NBTimeSyncService::shareInstance();
    service.clearTimeCache();
    server->command(QStringLiteral("iq-answer system.q systemConfig.vane <systemConfig "
                                   "xmlns='systemConfig.vane'><item/></systemConfig>"));
    std::optional<std::optional<Error>> outcome;
    service.getServerTimeWithResultBlock(
        [&](const QDateTime& date, const std::optional<Error>& error) {
            EXPECT_FALSE(date.isValid());
            outcome = error;
        });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    EXPECT_FALSE(service.isSynchronised());

    server->command(QStringLiteral("iq-error system.q systemConfig.vane 0000500 500 down"));
    outcome.reset();
    service.getServerTimeWithResultBlock(
        [&](const QDateTime&, const std::optional<Error>& error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->has_value());
    EXPECT_FALSE(service.isSynchronised());
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(service.getCacheServerTime())), 0.0,
                2.0);
}

TEST_F(RequestsNetTest, EachPushOfTheServerReachesItsHandler)
{
    signIn();
    // The anchor moves once the account's own store holds it.
    QDir().mkpath(Paths::appSupport() + QStringLiteral("/200001/Tessel_DB"));
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("200001"));
    DBserver::sharedInstance().selectDB(QStringLiteral("200001"));
    CallLog log;
    XMPPManager::sharedInstance().setPushHandler(&log);
    const struct
    {
        const char* push;
        const char* call;
    } cases[] = {
        {"phonebook anchor=B", "upload fullScale"},
        {"friends", "friends"},
        {"session jid=300001@q flag=-1 anchor=S9", "delete 300001@q"},
        {"conference action=create operator=300001@q/pc_win room=G1@conference.q", "groups"},
        {"conference action=memmanage operator=300001@q/pc_win room=G1@conference.q", "groups"},
        {"conference action=setadmin operator=300001@q/pc_win room=G1@conference.q "
         "member=300002@q affiliation=admin",
         "members G1@conference.q"},
        {"conference action=config operator=300001@q/pc_win room=G1@conference.q invite=1",
         "config G1@conference.q"},
        {"conference action=memconfig operator=300001@q/pc_win room=G1@conference.q notice=0",
         "notice G1@conference.q"},
        {"conference action=destroy operator=200001@q/mac room=G1@conference.q",
         "destroy G1@conference.q"},
        {"changepassword", "password"},
        {"bind-mobile profile=200001", "bind-mobile"},
        {"member-all profile=200001", "member-all"},
        {"service-content id=S1 status=1", "service-content S1"},
        {"service-change", "services"},
        {"action code=1000014", "action 1000014"},
        {"upgrade", "upgrade"},
        {"command", "command"},
    };
    for (const auto& c : cases) {
        log.calls.clear();
        const QString reply =
            server->command(QStringLiteral("push %1 %2").arg(Phone, QString::fromUtf8(c.push)));
        ASSERT_TRUE(reply.startsWith(QLatin1String("OK push-"))) << reply.toStdString();
        EXPECT_TRUE(waitUntil([&] { return !log.calls.isEmpty(); })) << c.push;
        EXPECT_EQ(log.calls, QStringList{QString::fromUtf8(c.call)}) << c.push;
        // A handled push gets no error back.
        const QString id = reply.mid(3);
        for (const QString& line : server->reportLines(QStringLiteral("\"%1\"").arg(id)))
            EXPECT_FALSE(line.contains(QLatin1String("type=\"error\""))) << c.push;
    }
    // The upgrade push is acknowledged with a result to the upgrade service.
    EXPECT_FALSE(server->waitForReport(QStringLiteral("pushUpgradeInfo")).isEmpty());
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->SessionLastAnchor, QStringLiteral("S9"));
    EXPECT_EQ(DBserver::sharedInstance().syncTags().value(QStringLiteral("SessionLastAnchor")),
              QStringLiteral("S9"));
    DBserver::sharedInstance().closeDB();
}

TEST_F(RequestsNetTest, PushesFromUsersAndUnservedPushesAreAnsweredAsUnhandled)
{
    signIn();
    CallLog log;
    XMPPManager::sharedInstance().setPushHandler(&log);
    for (const char* push : {"conference action=destroy room=G1@conference.q from=200002@q/mac",
                             "changepassword from=200002@q", "log", "workline"}) {
        const QString reply =
            server->command(QStringLiteral("push %1 %2").arg(Phone, QString::fromUtf8(push)));
        ASSERT_TRUE(reply.startsWith(QLatin1String("OK push-"))) << reply.toStdString();
        const QString line = server->waitForReport(reply.mid(3));
        // The report also holds the push itself only when the client wrote something back.
        EXPECT_TRUE(waitUntil([&] {
            for (const QString& l : server->reportLines(QStringLiteral("feature-not-implemented")))
                if (l.contains(reply.mid(3)))
                    return true;
            return false;
        })) << push;
        Q_UNUSED(line)
    }
    EXPECT_TRUE(log.calls.isEmpty()) << log.calls.join(QLatin1Char(',')).toStdString();
}

TEST_F(RequestsNetTest, RequestsBeforeSignInWaitForTheShortStreamAndAreNotCached)
{
    ASSERT_EQ(
        server->command(QStringLiteral("iq-table q jabber:iq:register query 200 user-name 200001")),
        QStringLiteral("OK"));
    const QString payload = QStringLiteral("<query xmlns='jabber:iq:register'/>");
    // The second and third come while the short stream still connects.
    auto first = send(QStringLiteral("q"), payload);
    auto second = send(QStringLiteral("q"), payload);
    TestSupport::pumpFor(20);
    auto third = send(QStringLiteral("q"), payload);
    ASSERT_TRUE(waitUntil(
        [&] { return first->ok.has_value() && second->ok.has_value() && third->ok.has_value(); },
        10000));
    EXPECT_TRUE(*first->ok && *second->ok && *third->ok);
    EXPECT_TRUE(XMPPManager::sharedInstance().iqCacheArray().isEmpty());
    EXPECT_TRUE(XMPPManager::sharedInstance().XmppStream()->isDisconnected());
}

TEST_F(RequestsNetTest, InjectedElementIsHandledAsReceivedOnceSignedIn)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    CallLog log;
    manager.setPushHandler(&log);
    const XMLElementPtr push = XMLElement::parse(QStringLiteral(
        "<iq type='set' id='inj1' from='contact.q'><x xmlns='contact.vane' dataid='0003' "
        "action='negotiate'/></iq>"));
    // Not connected: nothing is handled.
    manager.XmppStream()->injectElement(push);
    TestSupport::pumpFor(100);
    EXPECT_TRUE(log.calls.isEmpty());
    signIn();
    manager.XmppStream()->injectElement(push);
    EXPECT_TRUE(waitUntil([&] { return log.calls == QStringList{QStringLiteral("friends")}; }));
}

TEST_F(RequestsNetTest, ResendMyPresenceWritesTheLastAvailablePresenceAgain)
{
    signIn();
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.goAway();
    ASSERT_FALSE(server->waitForReport(QStringLiteral("<show>away</show>")).isEmpty());
    manager.XmppStream()->resendMyPresence();
    EXPECT_TRUE(waitUntil(
        [&] { return server->reportLines(QStringLiteral("<show>away</show>")).size() == 2; }));
    // After an unavailable presence there is nothing to announce again.
    manager.goOffline();
    ASSERT_FALSE(server->waitForReport(QStringLiteral("unavailable")).isEmpty());
    manager.XmppStream()->resendMyPresence();
    TestSupport::pumpFor(200);
    EXPECT_EQ(server->reportLines(QStringLiteral("<show>away</show>")).size(), 2);
    EXPECT_EQ(server->reportLines(QStringLiteral("unavailable")).size(), 1);
}

TEST_F(RequestsNetTest, CachedStanzasAreWrittenOnceMoreOnTheNextConnectionMessagesFirst)
{
    signIn();
    XMPPManager& manager = XMPPManager::sharedInstance();
    server->command(QStringLiteral("iq-silent group.q jabber:iq:group"));
    auto pending = send(QStringLiteral("group.q"), Operate);
    const XMLElementPtr message =
        XMLElement::parse(QStringLiteral("<message type='chat' to='200002@q' from='200001@q' "
                                         "id='m-cached'><body>x</body></message>"));
    std::optional<bool> acknowledged;
    manager.sendElement(message, QStringLiteral("m-cached"),
                        [&](bool ok, const std::any&) { acknowledged = ok; });
    ASSERT_TRUE(waitUntil([&] {
        return manager.iqCacheArray().size() == 1 && manager.MsgCacheArray().size() == 1 &&
               !server->reportLines(QStringLiteral("m-cached")).isEmpty();
    }));
    const QString id = manager.iqCacheArray().elements().first()->attribute(QStringLiteral("id"));

    // A new connection of the same session; the service answers this time.
    manager.XmppStream()->disconnect();
    ASSERT_TRUE(waitUntil([&] { return manager.isDisconnected(); }));
    server->command(QStringLiteral("clear-report"));
    server->command(QStringLiteral("iq-clear"));
    server->command(QStringLiteral("iq-table group.q jabber:iq:group operate 200 a 1"));
    std::optional<bool> again;
    manager.connectWithUserName(Phone, Password, [&](bool ok, const Error&) { again = ok; });
    ASSERT_TRUE(waitUntil([&] { return pending->ok.has_value(); }, 15000));
    EXPECT_TRUE(*pending->ok);
    EXPECT_TRUE(again.value_or(false));
    const QStringList lines = server->report();
    qsizetype messageAt = -1, iqAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QLatin1String("m-cached")))
            messageAt = messageAt < 0 ? i : messageAt;
        if (lines[i].contains(id))
            iqAt = iqAt < 0 ? i : iqAt;
    }
    EXPECT_GE(messageAt, 0);
    EXPECT_GT(iqAt, messageAt);
    EXPECT_EQ(server->reportLines(id).size(), 1);
    // Written again, the stanzas leave the caches; the message still waits for its server copy.
    EXPECT_TRUE(manager.iqCacheArray().isEmpty());
    EXPECT_TRUE(manager.MsgCacheArray().isEmpty());
    EXPECT_FALSE(acknowledged.has_value());
    ASSERT_TRUE(manager.pendingRequest(QStringLiteral("m-cached")));
    manager.pendingRequest(QStringLiteral("m-cached"))->requestFailed();
    EXPECT_EQ(acknowledged, std::optional<bool>(false));
}

TEST_F(RequestsNetTest, StanzasSentAsTheSignInCompletesGoOutOnce)
{
    // The completion runs before the connection's own report, which writes the caches again.
    XMPPManager& manager = XMPPManager::sharedInstance();
    server->command(QStringLiteral("iq-table group.q jabber:iq:group operate 200 a 1"));
    std::shared_ptr<Answer> early;
    const XMLElementPtr message =
        XMLElement::parse(QStringLiteral("<message type='chat' to='200002@q' from='200001@q' "
                                         "id='m-early'><body>x</body></message>"));
    std::optional<bool> signedIn;
    manager.connectWithUserName(Phone, Password, [&](bool ok, const Error&) {
        signedIn = ok;
        setSignedInUser();
        early = send(QStringLiteral("group.q"), Operate);
        manager.sendElement(message, QStringLiteral("m-early"), {});
    });
    ASSERT_TRUE(waitUntil([&] { return signedIn.has_value() && early && early->ok; }, 15000));
    EXPECT_TRUE(*signedIn);
    EXPECT_TRUE(*early->ok);
    ASSERT_FALSE(server->waitForReport(QStringLiteral("m-early")).isEmpty());
    drain(manager.XmppStream());
    // A marker written after everything else shows the server has read all that came before it.
    auto marker = send(QStringLiteral("group.q"), Operate);
    ASSERT_TRUE(waitUntil([&] { return marker->ok.has_value(); }));
    const QString id = early->request->myIQ->attribute(QStringLiteral("id"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(server->reportLines(id).size(), 1);
    const QStringList messages = server->reportLines(QStringLiteral("m-early"));
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const QString& line) { return line.startsWith(u"tcp "); }),
              1)
        << messages.join(u'\n').toStdString();
}

TEST_F(RequestsNetTest, AReliableNoticeIsWrittenAtOnceNeitherPooledNorCached)
{
    signIn();
    XMPPManager& manager = XMPPManager::sharedInstance();
    auto notice = std::make_shared<NBNotifyMsg>();
    notice->fromUser = QStringLiteral("200001@q");
    notice->toUser = QStringLiteral("relnotice.q");
    notice->msgId = 42;
    notice->titleRN = QStringLiteral("停电通知");
    notice->memberStr = QStringLiteral("<m><user>200002</user><user>200009</user></m>");
    notice->deptStr = QStringLiteral("not xml <");
    // Without content nothing goes out, and the handler is not kept.
    EXPECT_FALSE(manager.sendRNotice(notice, 0, nullptr));
    notice->setContent(QStringLiteral("今晚 8 点停电"));
    std::optional<bool> failed;
    EXPECT_TRUE(manager.sendRNotice(notice, 0, [&](bool ok, const std::any&) { failed = ok; }));
    drainMainQueue();
    EXPECT_FALSE(manager.pendingRequest(QStringLiteral("42")));
    EXPECT_TRUE(manager.MsgCacheArray().isEmpty());
    const QString line = server->waitForReport(QStringLiteral("relnotice.vane"));
    ASSERT_FALSE(line.isEmpty());
    const qsizetype at = line.indexOf(QLatin1String("<message"));
    ASSERT_GE(at, 0) << line.toStdString();
    const XMLElementPtr written = XMLElement::parse(line.mid(at));
    ASSERT_TRUE(written) << line.toStdString();
    EXPECT_EQ(written->attribute(QStringLiteral("id")), QStringLiteral("42"));
    EXPECT_EQ(written->attribute(QStringLiteral("type")), QStringLiteral("headline"));
    const XMLElementPtr body = written->elementForName(QStringLiteral("relnotice"))
                                   ->elementForName(QStringLiteral("notice"));
    ASSERT_TRUE(body);
    QStringList names;
    for (const XMLElementPtr& child : body->children())
        names << child->name();
    EXPECT_EQ(names, (QStringList{QStringLiteral("subject"), QStringLiteral("details"),
                                  QStringLiteral("users"), QStringLiteral("depts")}));
    EXPECT_EQ(body->elementForName(QStringLiteral("details"))->stringValue(),
              QStringLiteral("今晚 8 点停电"));
    EXPECT_EQ(body->elementForName(QStringLiteral("users"))->children().size(), 2);
    EXPECT_TRUE(body->elementForName(QStringLiteral("depts"))->children().isEmpty());
    EXPECT_FALSE(failed.has_value());
}
