// ctest-label: net
// ctest-timeout: 180
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPasswordB = QStringLiteral("secret-two");
const QString kJidA = QStringLiteral("200001@q");
const QString kJidB = QStringLiteral("200002@q");

// A signs in with the client; B is a bare terminal that shows what the server hands it.
class ChatViewModelNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        m_client.reset();
        StoreTest::TearDown();
    }

    bool signInA()
    {
        makeAccountFolder(kPhoneA);
        auto user = std::make_shared<AppUser>();
        user->profileId = QStringLiteral("200001");
        user->account = user->profileId;
        user->Jid = kJidA;
        user->accountPhone = kPhoneA;
        user->PW = kPasswordA;
        AppCenter::sharedInstance().setAppUser(user);
        AppCenter::sharedInstance().setCurrentAccount(kPhoneA);
        store().selectDB(kPhoneA);
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            kPhoneA, kPasswordA, [&](bool ok, const Error&) { result = ok; });
        return waitUntil([&] { return result.has_value(); }, 15000) && *result;
    }

    static AppUserPtr userB()
    {
        auto b = std::make_shared<AppUser>();
        b->Jid = kJidB;
        b->account = QStringLiteral("200002");
        b->infoType = 0;
        return b;
    }

    // The next chat message B's terminal receives, skipping presences and the like.
    static XMLElementPtr nextMessage(RawTerminal& terminal)
    {
        for (XMLElementPtr element = terminal.next(10000); element;
             element = terminal.next(10000)) {
            if (element->name() == QLatin1String("message"))
                return element;
        }
        return nullptr;
    }

    QVariantMap row(const QString& uuid)
    {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT * FROM msg_center WHERE _msgUuid = ?"), {uuid});
        return rows.size() == 1 ? rows.first() : QVariantMap();
    }

    qint64 sndState(const QString& uuid)
    {
        return row(uuid).value(QStringLiteral("_sndState"), -99).toLongLong();
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(ChatViewModelNetTest, TextForwardAndResendAfterAFailedSendReachThePeer)
{
    ManualTicks ticks;
    RawTerminal b(m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPasswordB, QStringLiteral("pc_linux")).isEmpty());
    ASSERT_TRUE(signInA());

    NBChatMsgViewModel model(userB());
    model.initOriginData();

    // A text: shown at once in the sending state, then sent with the server's id and date.
    model.sendTextMsg(QStringLiteral("你好 B"));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    const AppMessagePtr text = model.msgRecords().first();
    const QString textUuid = text->msgUuid;
    ASSERT_TRUE(waitUntil(
        [&] { return text->sndState == AppMessage::Sent && sndState(textUuid) == 1; }, 15000));
    EXPECT_GT(row(textUuid).value(QStringLiteral("_msgID")).toLongLong(), 0);
    EXPECT_EQ(text->sndState, AppMessage::Sent);
    EXPECT_GT(text->msgId.load(), 0);
    const XMLElementPtr first = nextMessage(b);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attribute(QStringLiteral("id")), textUuid);
    EXPECT_TRUE(first->compactXMLString().contains(QStringLiteral("你好 B")));

    // A forward from another conversation's model: stored, sent, reported; not shown here.
    NBChatMsgViewModel other(std::make_shared<AppUser>());
    const AppMessagePtr forward = AppMessage::copyMsgWithMsg(text, kJidB, QStringLiteral("chat"));
    ASSERT_TRUE(forward);
    std::optional<bool> forwarded;
    other.forwardMsg(forward, [&](bool ok, const std::shared_ptr<void>&) { forwarded = ok; });
    ASSERT_TRUE(waitUntil([&] { return forwarded.has_value(); }, 15000));
    EXPECT_TRUE(*forwarded);
    EXPECT_EQ(sndState(forward->msgUuid), 1);
    EXPECT_NE(forward->msgUuid, textUuid);
    const XMLElementPtr second = nextMessage(b);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->attribute(QStringLiteral("id")), forward->msgUuid);
    EXPECT_TRUE(second->compactXMLString().contains(QStringLiteral("你好 B")));
    EXPECT_TRUE(other.msgRecords().isEmpty());

    // The server goes away: the send times out on its twentieth tick and is stored failed.
    ASSERT_EQ(m_server.command(QStringLiteral("stop")).left(2), QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    model.sendTextMsg(QStringLiteral("second try"));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    const AppMessagePtr failed = model.msgRecords().first();
    ASSERT_TRUE(
        waitUntil([&] { return ticks.last && XMPPManager::sharedInstance().pool().size() > 0; }));
    ticks.fire(20);
    ASSERT_TRUE(waitUntil([&] { return failed->sndState == AppMessage::Failed; }));
    EXPECT_EQ(sndState(failed->msgUuid), 3);
    const qint64 temporary = failed->msgId.load();
    EXPECT_LT(temporary, 0);

    // Back again: the user resends; same uuid, on top, sent once.
    EXPECT_EQ(m_server.command(QStringLiteral("start")), QStringLiteral("OK"));
    RawTerminal b2(m_server);
    ASSERT_FALSE(b2.signIn(kPhoneB, kPasswordB, QStringLiteral("pc_linux")).isEmpty());
    model.reSendMsg(failed);
    ASSERT_TRUE(waitUntil(
        [&] { return failed->sndState == AppMessage::Sent && sndState(failed->msgUuid) == 1; },
        30000));
    EXPECT_EQ(model.msgRecords().first(), failed);
    EXPECT_EQ(model.msgRecords().size(), 2);
    EXPECT_GT(failed->msgId.load(), 0);
    EXPECT_EQ(
        count(QStringLiteral("msg_center"), QStringLiteral("_msgUuid = ?"), {failed->msgUuid}), 1);
    const XMLElementPtr third = nextMessage(b2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->attribute(QStringLiteral("id")), failed->msgUuid);
    const QStringList delivered =
        m_server.command(QStringLiteral("delivered ") + kPhoneB).split(QLatin1Char(' '));
    EXPECT_EQ(delivered.filter(failed->msgUuid).size(), 1);
}

} // namespace
