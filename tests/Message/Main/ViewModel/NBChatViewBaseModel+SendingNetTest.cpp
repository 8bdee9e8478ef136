// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kJidB = QStringLiteral("200002@q");

// A signs in and writes to B through the conversation's view model, as the chat page does; the
// server takes A's messages in and drops them, so each send waits for a copy that the test
// hands over itself, at the instant it chooses.
class SendOutcomeNetTest : public StoreTest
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
        m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" off"));
        m_client.reset();
        StoreTest::TearDown();
    }

    bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
        return connectProgram(kPhoneA, kPasswordA);
    }

    static AppUserPtr userB()
    {
        auto b = std::make_shared<AppUser>();
        b->Jid = kJidB;
        b->account = QStringLiteral("200002");
        b->infoType = 0;
        return b;
    }

    // Sends a text; the record shown once the server has taken the stanza in and its send waits.
    AppMessagePtr sendHeld(NBChatMsgViewModel& model, const QString& text)
    {
        const qsizetype shown = model.msgRecords().size();
        const qsizetype held = m_server.reportLines(QStringLiteral("message-held")).size();
        model.sendTextMsg(text);
        if (!waitUntil([&] { return model.msgRecords().size() == shown + 1; }))
            return nullptr;
        const AppMessagePtr record = model.msgRecords().first();
        const bool waiting = waitUntil([&] {
            return m_server.reportLines(QStringLiteral("message-held")).size() > held &&
                   XMPPManager::sharedInstance().pendingRequest(record->msgUuid);
        });
        return waiting ? record : nullptr;
    }

    // The server's copy of a sent message, as it writes it back to the sender's stream.
    static XMLElementPtr copyOf(const AppMessagePtr& sent, qint64 sequence)
    {
        const XMLElementPtr copy = sent->xmppElement();
        const QString me = XMPPManager::sharedInstance().myJID();
        copy->setAttribute(QStringLiteral("from"), me);
        copy->setAttribute(QStringLiteral("to"), me);
        copy->addChild(XMLElement::parse(
            QStringLiteral("<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>"
                           "%1</value></field><field var='date'><value>%2</value></field><field "
                           "var='status'><value>0</value></field></x>")
                .arg(sequence)
                .arg(QDateTime::currentDateTime().toString(
                    QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))));
        return copy;
    }

    QList<QVariantMap> rows(const QString& uuid)
    {
        return sql(QStringLiteral("SELECT _toUser, _msgID, _sndState FROM msg_center WHERE "
                                  "_msgUuid = ?"),
                   {uuid});
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

// Whichever comes first, the twentieth tick or the server's copy, a message the server copied
// back was sent: its one row and its shown record say so.
TEST_F(SendOutcomeNetTest, ACopyThatComesBackWinsOverTheTimeOut)
{
    ManualTicks ticks;
    ASSERT_TRUE(signInA());
    ASSERT_EQ(m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" on")),
              QStringLiteral("OK"));
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.pool().clear();
    NBChatMsgViewModel model(userB());
    model.initOriginData();

    struct Case
    {
        const char* name;
        bool copyFirst;
    };
    const Case cases[] = {
        // The copy is in, its acknowledgement still queued, as the time-out falls.
        {"copy queued as the time-out falls", true},
        // Given up on first; the copy comes long after (a failed reconnection does the same).
        {"copy after the time-out", false},
    };
    qint64 sequence = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppMessagePtr sent = sendHeld(model, QString::fromLatin1(c.name));
        ASSERT_TRUE(sent);
        const QString uuid = sent->msgUuid;
        ticks.fire(19);
        ASSERT_EQ(sent->sndState, AppMessage::Sending);
        const XMLElementPtr copy = copyOf(sent, ++sequence);
        if (c.copyFirst) {
            manager.handleReceiveMessage(copy);
            ticks.fire();
            ASSERT_TRUE(waitUntil([&] { return sent->sndState != AppMessage::Sending; }));
        } else {
            ticks.fire();
            ASSERT_TRUE(waitUntil([&] {
                return sent->sndState == AppMessage::Failed && rows(uuid).size() == 1 &&
                       rows(uuid).first().value(QStringLiteral("_sndState")).toInt() == 3;
            }));
            manager.handleReceiveMessage(copy);
        }
        ASSERT_TRUE(waitUntil([&] {
            const QList<QVariantMap> stored = rows(uuid);
            return !model.msgRecords().isEmpty() && model.msgRecords().first()->msgUuid == uuid &&
                   model.msgRecords().first()->sndState == AppMessage::Sent && stored.size() == 1 &&
                   stored.first().value(QStringLiteral("_sndState")).toInt() == 1;
        })) << "shown "
            << model.msgRecords().first()->sndState << ", rows " << rows(uuid).size();
        drainMainQueue();
        drainMainQueue();
        const QList<QVariantMap> stored = rows(uuid);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().value(QStringLiteral("_sndState")).toInt(), 1);
        EXPECT_EQ(stored.first().value(QStringLiteral("_msgID")).toLongLong(), sequence);
        EXPECT_EQ(stored.first().value(QStringLiteral("_toUser")).toString(), kJidB);
        EXPECT_EQ(model.msgRecords().first()->sndState, AppMessage::Sent);
        EXPECT_EQ(model.msgRecords().first()->msgId.load(), sequence);
        EXPECT_FALSE(manager.pendingRequest(uuid));
    }
}

// A send still waiting at sign-out writes nothing into the placeholder's store; its own row
// stays as it was and the account's next sign-in offers it for resending.
TEST_F(SendOutcomeNetTest, ASendWaitingAtSignOutIsSettledInItsOwnStore)
{
    ASSERT_TRUE(signInA());
    ASSERT_EQ(m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" on")),
              QStringLiteral("OK"));
    const QString accountStore = store().currentDBPath();
    QString uuid;
    {
        NBChatMsgViewModel model(userB());
        model.initOriginData();
        const AppMessagePtr sent = sendHeld(model, QStringLiteral("签退前"));
        ASSERT_TRUE(sent);
        uuid = sent->msgUuid;

        AppCenter::sharedInstance().logOut();
        drainMainQueue();
        drainMainQueue();
        ASSERT_NE(store().currentDBPath(), accountStore);
        EXPECT_TRUE(rows(uuid).isEmpty()) << "the placeholder's store took the row";
        EXPECT_EQ(count(QStringLiteral("msg_center")), 0);
    }

    ASSERT_TRUE(signInA());
    ASSERT_EQ(store().currentDBPath(), accountStore);
    ASSERT_EQ(rows(uuid).size(), 1);
    EXPECT_EQ(rows(uuid).first().value(QStringLiteral("_sndState")).toInt(), 0);
    // What the login window does once the account's data is in.
    AppCenter::sharedInstance().logIn();
    ASSERT_EQ(rows(uuid).size(), 1);
    EXPECT_EQ(rows(uuid).first().value(QStringLiteral("_sndState")).toInt(), 3);
}

} // namespace
