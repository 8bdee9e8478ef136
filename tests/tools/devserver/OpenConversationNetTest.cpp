// ctest-label: net
// ctest-timeout: 120
// The server's read state of a conversation that a terminal of the recipient has open.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kJidB = QStringLiteral("200002@q");

class OpenConversationNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
    }
    void TearDown() override
    {
        m_client.reset();
        StoreTest::TearDown();
    }

    bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
        return connectProgram(kPhoneA, kPasswordA);
    }

    // The client's own registration of the open conversation, as the chat page sends it.
    bool publish(int action)
    {
        const int before = publishes(action);
        XMPPManager::sharedInstance().registerConversation(kJidB, action);
        return waitUntil([&] { return publishes(action) > before; });
    }
    int publishes(int action)
    {
        return int(m_server.reportLines(QStringLiteral(" %1 %2").arg(kJidB).arg(action)).size());
    }

    // B's messages to A, and A's entry of the conversation with B once the last has arrived:
    // "<newest sequence>/<unread>".
    QString routeFromB(int count, int newest)
    {
        EXPECT_EQ(
            m_server.command(
                QStringLiteral("route-messages %1 %2 %3").arg(kPhoneA).arg(count).arg(kPhoneB)),
            QStringLiteral("OK %1").arg(count));
        QString entry;
        waitUntil([&] {
            entry = m_server.command(QStringLiteral("session-list ") + kPhoneA)
                        .section(kJidB + QLatin1Char('='), 1)
                        .section(QLatin1Char(' '), 0, 0);
            return entry.startsWith(QString::number(newest) + QLatin1Char('/'));
        });
        return entry;
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(OpenConversationNetTest, MessagesReadAsTheyArriveCountOnlyWhileNoTerminalHasItOpen)
{
    ASSERT_TRUE(signInA());
    EXPECT_EQ(routeFromB(1, 1), QStringLiteral("1/1"));

    // Opening reads it; what arrives while it is open is read too.
    ASSERT_TRUE(publish(1));
    EXPECT_EQ(routeFromB(2, 3), QStringLiteral("3/0"));

    // Closed: counted again.
    ASSERT_TRUE(publish(0));
    EXPECT_EQ(routeFromB(1, 4), QStringLiteral("4/1"));

    // Open on a terminal that then goes: nobody reads it any more.
    ASSERT_TRUE(publish(1));
    EXPECT_EQ(routeFromB(1, 5), QStringLiteral("5/0"));
    XMPPManager::sharedInstance().disconnect();
    ASSERT_TRUE(
        waitUntil([&] { return !m_server.reportLines(QStringLiteral("closed ")).isEmpty(); }));
    EXPECT_EQ(routeFromB(2, 7), QStringLiteral("7/2"));
}

} // namespace
