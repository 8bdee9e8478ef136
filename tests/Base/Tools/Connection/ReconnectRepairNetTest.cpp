// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Error.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");
const QString Account = QStringLiteral("200001");

// A signed-in stream that loses its connection signs in again through the reconnection.
class ReconnectRepairNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kNoSecretService);
        QDir(Paths::appSupport()).removeRecursively();
        UserDefaults::standard().clear();
        server = std::make_unique<DevServer>();
        server->setTcpPorts({0, 0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        guard = std::make_unique<DevServerClientGuard>(*server);
    }
    void TearDown() override
    {
        guard.reset();
        DBserver::sharedInstance().closeDB();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
        server.reset();
        UserDefaults::standard().clear();
    }

    // Signed in as the login window leaves it: the account's record, folders and store.
    void signIn()
    {
        AppCenter& center = AppCenter::sharedInstance();
        auto user = std::make_shared<AppUser>();
        user->account = Account;
        user->profileId = Account;
        user->accountPhone = Phone;
        user->Jid = Account + QStringLiteral("@q");
        user->PW = Password;
        center.setAppUser(user);
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            Phone, Password, [&](bool result, const Error&) { ok = result; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 15000));
        ASSERT_TRUE(*ok);
        center.createFolderWhenFirstLogin(Account);
        DBserver::sharedInstance().selectDB(Account);
        center.logIn();
    }

    // The connection ids that signed in as the account, in order.
    QStringList signedInConnections() const
    {
        static const QRegularExpression line(QStringLiteral("^signed-in (c\\d+) (\\d+) "));
        QStringList ids;
        for (const QString& l : server->reportLines(QStringLiteral("signed-in "))) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch() && m.captured(2) == Phone)
                ids << m.captured(1);
        }
        return ids;
    }

    static qint64 storedSendState(const QString& uuid)
    {
        const AppMessagePtr m = DBserver::sharedInstance().getMsgWithMsgUuid(uuid);
        return m ? m->sndState : -99;
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<DevServerClientGuard> guard;
};

} // namespace

TEST_F(ReconnectRepairNetTest, SigningInAgainAfterADropRepairsAndRewritesWhatTheDropLost)
{
    signIn();
    ASSERT_TRUE(waitUntil([&] { return signedInConnections().size() == 1; }));
    const QString first = signedInConnections().first();

    // A message the server takes in and never answers, stored as the chat page stores it.
    const QString uuid = QStringLiteral("m-lost-1");
    const AppMessagePtr stored = AppMessage::appMsgWithType(AppMessage::Mix);
    stored->msgType = QStringLiteral("chat");
    stored->fromUser = Account + QStringLiteral("@q");
    stored->toUser = QStringLiteral("200002@q");
    stored->msgUuid = uuid;
    stored->sndState = AppMessage::Sending;
    DBserver::sharedInstance().insertChatMsg(stored);
    ASSERT_TRUE(waitUntil([&] { return storedSendState(uuid) == AppMessage::Sending; }));
    ASSERT_EQ(server->command(QStringLiteral("hold-messages %1 on").arg(Phone)),
              QStringLiteral("OK"));
    std::optional<bool> acknowledged;
    // A text as the chat page writes it: one text section.
    auto body = XMLElement::create(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QStringLiteral("1"));
    body->setStringValue(QStringLiteral("<sections><s type=\"0\">在吗</s></sections>"));
    const XMLElementPtr message = XMLElement::create(QStringLiteral("message"));
    message->setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
    message->setAttribute(QStringLiteral("to"), QStringLiteral("200002@q"));
    message->setAttribute(QStringLiteral("id"), uuid);
    message->addChild(body);
    XMPPManager::sharedInstance().sendElement(message, uuid,
                                              [&](bool ok, const std::any&) { acknowledged = ok; });
    ASSERT_FALSE(
        server->waitForReport(QStringLiteral("message-held %1 %2").arg(first, uuid)).isEmpty());

    // The connection drops; the reconnection signs in again.
    server->command(QStringLiteral("hold-messages %1 off").arg(Phone));
    ASSERT_EQ(server->command(QStringLiteral("close ") + first), QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return signedInConnections().size() == 2; }, 15000));
    const QString second = signedInConnections().last();

    // The send still waits, so the sign-in's repair leaves its row sending; the message goes out
    // again on the new connection instead of waiting for its time-out, and its copy makes it sent.
    EXPECT_FALSE(
        server->waitForReport(QStringLiteral("routed %1 %2").arg(second, uuid), 5000).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return acknowledged.has_value(); }, 5000));
    EXPECT_EQ(acknowledged, std::optional<bool>(true));
    EXPECT_TRUE(waitUntil([&] { return storedSendState(uuid) == AppMessage::Sent; }, 5000))
        << storedSendState(uuid);
}
