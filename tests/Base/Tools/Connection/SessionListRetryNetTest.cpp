// ctest-label: net
// ctest-timeout: 240
// The conversation list's synchronisation asks a step again when it could not be stored, and
// never once its session ended.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <functional>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPhoneC = QStringLiteral("13800000003");
const QString kAccountB = QStringLiteral("200002");
const QString kPassword = QStringLiteral("pw");
// A conversation of B's that the server removed.
const QString kRemoved = QStringLiteral("200009@q");
// Longer than the first retry's pause (3 s).
constexpr int kLongerThanFirstRetryMs = 4500;

QString seedFile()
{
    QJsonArray accounts;
    for (const auto& [phone, id] :
         {std::pair{kPhoneA, "200001"}, std::pair{kPhoneB, "200002"}, std::pair{kPhoneC, "200003"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)}};
    return TestSupport::writeSeed(QStringLiteral("session-list-seed"),
                                  QJsonObject{{QStringLiteral("accounts"), accounts}});
}

// "session-negotiate c1 anchor=S4" → "S4".
QString anchorOf(const QString& line)
{
    return line.section(QStringLiteral("anchor="), 1);
}

class SessionListNetTest : public StoreTest
{
protected:
    SessionListNetTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        XMPPManager::sharedInstance().clearSyscMsgUnreadNum();
        // The program's start makes it: it stores what arrives.
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        XMPPManager::sharedInstance().XmppShortStream()->disconnect();
        waitUntil([] { return XMPPManager::sharedInstance().XmppShortStream()->isDisconnected(); });
        m_client.reset();
        StoreTest::TearDown();
    }

    // B signs in as the program does, with the conversation list following his own store; the
    // messages that waited for him are stored by then.
    bool signInB(int waitingMessages)
    {
        useAccount(kPhoneB, kAccountB, kPassword,
                   [](AppUser& user) { user.registerFinished = true; });
        NBSessionMgr::defaultMgr().loadData();
        return connectProgram(kPhoneB, kPassword) &&
               waitUntil([&] { return count(QStringLiteral("msg_center")) == waitingMessages; },
                         15000);
    }
    // "signed-in c1 13800000002 full" → "c1".
    QString connectionOfB()
    {
        for (const QString& line : m_server.reportLines(QStringLiteral("signed-in "))) {
            if (line.section(u' ', 2, 2) == kPhoneB)
                return line.section(u' ', 1, 1);
        }
        return {};
    }
    QStringList negotiated() { return m_server.reportLines(QStringLiteral("session-negotiate ")); }
    QString storedAnchor()
    {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT _value FROM sync_tag WHERE _key = 'SessionLastAnchor'"));
        return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("_value")).toString();
    }
    // Those writes to the table fail from now on, as on a full disk.
    static void failWrites(const QString& table, const QStringList& events)
    {
        for (const QString& event : events)
            sql(QStringLiteral("CREATE TEMP TRIGGER fail_%1_%2 BEFORE %2 ON main.%1 BEGIN SELECT "
                               "RAISE(ABORT, 'no room'); END")
                    .arg(table, event));
    }
    static void allowWrites(const QString& table, const QStringList& events)
    {
        for (const QString& event : events)
            sql(QStringLiteral("DROP TRIGGER IF EXISTS temp.fail_%1_%2").arg(table, event));
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

// A page of the list that could not be stored whole, with pages after it.
struct UnstoredPage
{
    const char* name;
    // B's list on the server: a removal before the conversations with A and with C.
    bool removalFirst;
    int pageSize;
    const char* table;
    QStringList events;
};

void PrintTo(const UnstoredPage& page, std::ostream* out)
{
    *out << page.name;
}

class UnstoredPageNetTest : public SessionListNetTest,
                            public ::testing::WithParamInterface<UnstoredPage>
{
};

// The page is asked again from the anchor where it stayed, once the pause has passed and the
// store has room again, and the rest of the list follows it.
TEST_P(UnstoredPageNetTest, IsAskedAgainAndThePagesAfterItFollow)
{
    const UnstoredPage& c = GetParam();
    if (c.removalFirst) {
        ASSERT_EQ(m_server.command(QStringLiteral("session-remove %1 %2").arg(kPhoneB, kRemoved)),
                  QStringLiteral("OK"));
    }
    ASSERT_EQ(m_server.command(QStringLiteral("route-messages %1 1 %2").arg(kPhoneB, kPhoneA)),
              QStringLiteral("OK 1"));
    ASSERT_EQ(m_server.command(QStringLiteral("route-messages %1 1 %2").arg(kPhoneB, kPhoneC)),
              QStringLiteral("OK 1"));
    ASSERT_EQ(m_server.command(QStringLiteral("session-page-size %1").arg(c.pageSize)),
              QStringLiteral("OK"));
    const int entries = c.removalFirst ? 3 : 2;
    const int pages = (entries + c.pageSize - 1) / c.pageSize;

    ASSERT_TRUE(signInB(2));
    if (c.removalFirst)
        sql(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, _msgID) VALUES "
                           "(?, 0, 1)"),
            {kRemoved});
    captureLog();
    failWrites(QString::fromLatin1(c.table), c.events);
    XMPPManager::sharedInstance().syncTheSessionList();
    // Room again before the pause is over.
    ASSERT_TRUE(
        waitUntil([&] { return logged(LogLevel::Error, QStringLiteral("no room")); }, 15000))
        << m_server.report().join(u'\n').toStdString();
    allowWrites(QString::fromLatin1(c.table), c.events);

    EXPECT_TRUE(waitUntil([&] { return negotiated().size() == pages + 1; }, 20000))
        << negotiated().join(u'\n').toStdString();
    const QStringList asked = negotiated();
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(anchorOf(asked[0]), QStringLiteral("-"));
    EXPECT_EQ(anchorOf(asked[1]), QStringLiteral("-")) << "not asked from the unmoved anchor";
    // The last page stored moves the anchor past the one it was asked with.
    EXPECT_TRUE(waitUntil([&] {
        const QString anchor = storedAnchor();
        return anchor.startsWith(u'S') && anchor != anchorOf(negotiated().last());
    })) << storedAnchor().toStdString();
    if (c.removalFirst) {
        EXPECT_EQ(
            count(QStringLiteral("chat_conversation"), QStringLiteral("_userJID = ?"), {kRemoved}),
            0);
    }
    EXPECT_EQ(negotiated().size(), pages + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UnstoredPageNetTest,
    ::testing::Values(
        UnstoredPage{"AnchorOfAPageOfMessages", false, 1, "sync_tag", {"INSERT", "UPDATE"}},
        UnstoredPage{"AnchorOfAPageOfRemovals", true, 1, "sync_tag", {"INSERT", "UPDATE"}},
        UnstoredPage{"RemovalBesideMessages", true, 2, "chat_conversation", {"DELETE"}},
        UnstoredPage{"PageOfARemovalAlone", true, 1, "chat_conversation", {"DELETE"}}),
    [](const ::testing::TestParamInfo<UnstoredPage>& info) { return info.param.name; });

// How the session ends while a step of the list waits for its answer.
struct SessionEnd
{
    const char* name;
    std::function<void(DevServer&)> end;
};

const SessionEnd kSessionEnds[] = {
    {"SignOut", [](DevServer&) { AppCenter::sharedInstance().logOut(); }},
    // As the account menu does it: the sign-out, then the account's files and settings go.
    {"ClearLocalData",
     [](DevServer&) {
         AppCenter::sharedInstance().logOut();
         DBserver::sharedInstance().closeDB();
         AppCenter::sharedInstance().clearLocalData();
     }},
    {"PasswordChangedPush",
     [](DevServer& server) {
         EXPECT_TRUE(server.command(QStringLiteral("push %1 changepassword").arg(kPhoneB))
                         .startsWith(QStringLiteral("OK")));
     }},
};

// The step held: the list itself, or the messages of its page.
struct HeldStep
{
    const char* name;
    const char* service;
    const char* xmlns;
};

const HeldStep kHeldSteps[] = {
    {"List", "session.q", "session.vane"},
    {"Messages", "history.q", "history.vane"},
};

class EndedSessionNetTest : public SessionListNetTest,
                            public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

// Nothing of the session's synchronisation goes out after its end: no retry, on no connection.
// The session's first synchronisation went through, so that a retry would come after the first
// pause.
TEST_P(EndedSessionNetTest, AStepWaitingAtTheEndIsNeverAskedAgain)
{
    const SessionEnd& end = kSessionEnds[std::get<0>(GetParam())];
    const HeldStep& held = kHeldSteps[std::get<1>(GetParam())];
    const QString fromA = QStringLiteral("route-messages %1 1 %2").arg(kPhoneB, kPhoneA);
    ASSERT_EQ(m_server.command(fromA), QStringLiteral("OK 1"));
    ASSERT_TRUE(signInB(1));
    const QString b = connectionOfB();
    ASSERT_FALSE(b.isEmpty());
    XMPPManager::sharedInstance().syncTheSessionList();
    ASSERT_TRUE(waitUntil([&] { return storedAnchor().startsWith(u'S'); }, 15000));

    // Another message, so that the list has a page of messages to fetch again.
    ASSERT_EQ(m_server.command(fromA), QStringLiteral("OK 1"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("msg_center")) == 2; }, 15000));
    const QString xmlns = QLatin1String(held.xmlns);
    ASSERT_EQ(
        m_server.command(QStringLiteral("iq-silent %1 %2").arg(QLatin1String(held.service), xmlns)),
        QStringLiteral("OK"));
    const qsizetype before = m_server.report().size();
    XMPPManager::sharedInstance().syncTheSessionList();
    // The step of the list itself waits, not a range the repair asked for.
    const auto stepHeld = [&] {
        const QStringList since = m_server.report().mid(before);
        for (const QString& silent : since.filter(QStringLiteral("iq-silent ") + b)) {
            const QString id = silent.section(u' ', 2, 2);
            for (const QString& line : since.filter(QStringLiteral("id=\"%1\"").arg(id))) {
                if (line.contains(xmlns) && !line.contains(QStringLiteral("<sequences>[")))
                    return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(stepHeld, 15000)) << m_server.report().join(u'\n').toStdString();

    end.end(m_server);
    const QString closed = QStringLiteral("closed ") + b;
    ASSERT_FALSE(m_server.waitForReport(closed, 10000).isEmpty())
        << m_server.report().join(u'\n').toStdString();
    const auto afterClose = [&] {
        const QStringList all = m_server.report();
        return all.mid(all.indexOf(closed) + 1);
    };
    // A new connection shows as a server-list datagram, an opened stream or a request.
    const auto leaked = [&] {
        for (const QString& line : afterClose()) {
            if (!line.startsWith(QStringLiteral("closed ")))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(waitUntil(leaked, kLongerThanFirstRetryMs))
        << afterClose().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedSessionNetTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kSessionEnds))),
                                            ::testing::Range(0, int(std::size(kHeldSteps)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kSessionEnds[std::get<0>(info.param)].name) +
                                    "While" + kHeldSteps[std::get<1>(info.param)].name + "Waits";
                         });

} // namespace
