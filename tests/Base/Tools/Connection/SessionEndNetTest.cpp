// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Error.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

// Runs during static initialisation, before gtest starts a test, so the process already has this
// bus address when the first singleton is used. SetUp() asserts the constant, which also keeps it
// referenced.
const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");
const QString Account = QStringLiteral("200001");
const QString Peer = QStringLiteral("200002@q");

// One server serves the whole suite, while the client side consists of process-wide singletons.
// SetUp() and TearDown() therefore reset files, settings, user, database and report around each
// test.
class SessionEndNetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new DevServer;
        server->setTcpPorts({0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(kNoSecretService);
        // A failed start leaves the pointer set, so the running state is checked as well.
        ASSERT_TRUE(server && server->isRunning());
        QDir(Paths::appSupport()).removeRecursively();
        UserDefaults::standard().clear();
        guard = std::make_unique<DevServerClientGuard>(*server);
    }
    void TearDown() override
    {
        // The stream is closed and waited for while the guard and the database still exist; only
        // then are they let go. The wait's result is ignored, so the cleanup goes on even if it
        // times out.
        XMPPManager::sharedInstance().XmppShortStream()->disconnect();
        waitUntil([] { return XMPPManager::sharedInstance().XmppShortStream()->isDisconnected(); });
        guard.reset();
        DBserver::sharedInstance().closeDB();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
        server->command(QStringLiteral("clear-report"));
        UserDefaults::standard().clear();
    }

    // Leaves the client signed in with its database selected. The user is set before connecting,
    // and the account's folder is made before selectDB() is called for it.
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
        // Empty means no answer yet, which keeps a connection still pending apart from one refused
        // with false.
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            Phone, Password, [&](bool result, const Error&) { ok = result; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 15000));
        ASSERT_TRUE(*ok);
        center.createFolderWhenFirstLogin(Account);
        DBserver::sharedInstance().selectDB(Account);
        center.logIn();
    }

    static DevServer* server;
    std::unique_ptr<DevServerClientGuard> guard;
};

DevServer* SessionEndNetTest::server = nullptr;

// The flag decides on which side of logOut() the test loop calls the function.
struct LateRequest
{
    const char* what;
    // Runs in the same turn of the main loop as the sign-out: before it or after it.
    bool beforeSignOut;
    // Sets the answer only if a callback arrives; a request without one leaves it empty.
    std::function<void(std::optional<bool>& answer)> make;
};

} // namespace

// Whatever of a session is still to be written when it ends stays unwritten: the server hears
// nothing of the account after its stream closed, on no other connection either.
TEST_F(SessionEndNetTest, NothingOfAnEndedSessionGoesOutOnAnotherConnection)
{
    const LateRequest cases[] = {
        {"a request queued just before the sign-out", true,
         [](std::optional<bool>& answer) {
             // The same id goes into the stanza and to sendIQRequest(). The two-argument arg()
             // fills both places in one pass, so a percent sign in the id would not be expanded
             // again.
             const QString id = AppCenter::sharedInstance().getRequestID();
             XMPPManager::sharedInstance().sendIQRequest(
                 QStringLiteral("<iq type='set' to='publish.q' id='%1'><publish "
                                "xmlns='publish.vane'><item><jid>%2</jid><action>0</action>"
                                "</item></publish></iq>")
                     .arg(id, Peer),
                 id, [&answer](const XmppRequestPtr&, bool ok) { answer = ok; });
         }},
        {"the conversation closed after the sign-out", false,
         [](std::optional<bool>&) { XMPPManager::sharedInstance().registerConversation(Peer, 0); }},
    };
    for (const LateRequest& c : cases) {
        SCOPED_TRACE(c.what);
        signIn();
        ASSERT_FALSE(server->waitForReport(QStringLiteral("signed-in ")).isEmpty());
        // The sign-in itself may have left "open " or "udp " lines, which the leak check below
        // would otherwise count.
        server->command(QStringLiteral("clear-report"));
        std::optional<bool> answer;
        // No wait stands between this call and logOut(), so the event loop gets no turn here in
        // which to send the queued request.
        if (c.beforeSignOut)
            c.make(answer);
        AppCenter::sharedInstance().logOut();
        if (!c.beforeSignOut)
            c.make(answer);
        ASSERT_FALSE(server->waitForReport(QStringLiteral("closed ")).isEmpty());
        // A leak shows within moments as a server-list datagram or a new stream.
        EXPECT_FALSE(waitUntil(
            [] {
                // Scans everything reported since the clear, including lines from before the
                // close. A publish counts only if one line holds both the namespace and the
                // action: the first case's stanza, with publish.vane and <action>0</action>, would
                // match.
                for (const QString& line : server->report()) {
                    if (line.startsWith(QStringLiteral("udp ")) ||
                        line.startsWith(QStringLiteral("open ")) ||
                        (line.contains(QStringLiteral("publish.vane")) &&
                         line.contains(QStringLiteral("<action>0"))))
                        return true;
                }
                // False keeps the wait polling, so a passing case uses the full 2000 ms, and both
                // cases at least 4 s.
                return false;
            },
            2000))
            << server->report().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(XMPPManager::sharedInstance().XmppShortStream()->isDisconnected());
        if (c.beforeSignOut) {
            // An empty optional differs from one holding false, so a callback that never ran fails
            // here just as a reported success does.
            EXPECT_EQ(answer, std::optional<bool>(false)) << "its caller hears it failed";
        }
    }
}
