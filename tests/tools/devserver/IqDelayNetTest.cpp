// ctest-label: net
// ctest-timeout: 120
// Answers held back per request kind ("iq-delay"): only the kind named waits, and a delay of 0
// ends the hold.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::waitUntil;

namespace {

// Times a signed-in client's requests while the server holds back answers of one kind. Each case
// sets a hold by command, sends a profile request and then an organisation request, and compares
// their arrival times, taken from one shared clock, with the server's own record of what it held.
// The hold is ended with a delay of 0 before the next case starts, and a last request shows that
// nothing is held any more.
const QString kPhone = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("secret-one");
const QString kProfile = QStringLiteral("200001");
constexpr qint64 kDelayMs = 1500;

class IqDelayNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        useAccount(kPhone, kProfile, kPassword);
        ASSERT_TRUE(connectProgram(kPhone, kPassword));
    }
    void TearDown() override
    {
        // The guard was built on m_server, so it goes while the server object still exists and
        // before the store fixture is taken down.
        m_client.reset();
        StoreTest::TearDown();
    }

    // Sends the IQ; `answeredAt` gets the milliseconds until its answer (or failure) came.
    static void send(const QString& iq, const QString& id, std::optional<qint64>& answeredAt,
                     const QElapsedTimer& clock)
    {
        // The callback ignores its success flag, so a failed request also counts as answered. It
        // keeps references to answeredAt and clock, so both must outlive the wait for the answer.
        XMPPManager::sharedInstance().sendIQRequest(
            iq, id,
            [&answeredAt, &clock](const XmppRequestPtr&, bool) { answeredAt = clock.elapsed(); });
    }
    static QString profileRequest(const QString& id)
    {
        return URLCenter::sharedInstance().getMemberProfileByAccount(kProfile, QString(), id);
    }
    static QString orgRequest(const QString& id)
    {
        return URLCenter::sharedInstance().getOrgInfoDetail({QStringLiteral("9100")}, kProfile, id);
    }

    // Whether the server reported holding back the IQ with that id.
    bool delayed(const QString& id)
    {
        // The spaces on both sides make the id match as a whole word: looking for 12 must not find
        // a line about 112 or 120.
        const QString needle = QLatin1Char(' ') + id + QLatin1Char(' ');
        return !m_server.reportLines(QStringLiteral("iq-delayed")).filter(needle).isEmpty();
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(IqDelayNetTest, OnlyTheNamedKindWaits)
{
    // Both cases hold the profile request. The organisation request is held only where "-" stands
    // in place of a kind.
    const struct
    {
        const char* kind;
        bool orgWaits;
    } cases[] = {{"get-member-profile", false}, {"-", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(m_server.command(QStringLiteral("iq-delay group.q jabber:iq:group %1 %2")
                                       .arg(QString::fromLatin1(c.kind))
                                       .arg(kDelayMs)),
                  QStringLiteral("OK"));
        const QString profileId = AppCenter::sharedInstance().getRequestID();
        const QString orgId = AppCenter::sharedInstance().getRequestID();
        // Fresh in each case, so an answer time from the case before cannot end the wait early.
        std::optional<qint64> profileAt, orgAt;
        QElapsedTimer clock;
        clock.start();
        send(profileRequest(profileId), profileId, profileAt, clock);
        send(orgRequest(orgId), orgId, orgAt, clock);
        ASSERT_TRUE(waitUntil([&] { return profileAt && orgAt; }, 10000));
        EXPECT_GE(*profileAt, kDelayMs);
        EXPECT_TRUE(delayed(profileId));
        EXPECT_EQ(delayed(orgId), c.orgWaits);
        if (c.orgWaits) {
            EXPECT_GE(*orgAt, kDelayMs);
        } else {
            // Sent second, answered first.
            EXPECT_LT(*orgAt, *profileAt);
        }
        // Without this the first hold would still be in force during the second case.
        ASSERT_EQ(m_server.command(QStringLiteral("iq-delay group.q jabber:iq:group %1 0")
                                       .arg(QString::fromLatin1(c.kind))),
                  QStringLiteral("OK"));
    }

    // Held no longer.
    const QString id = AppCenter::sharedInstance().getRequestID();
    std::optional<qint64> at;
    QElapsedTimer clock;
    clock.start();
    send(profileRequest(id), id, at, clock);
    ASSERT_TRUE(waitUntil([&] { return at.has_value(); }, 10000));
    EXPECT_FALSE(delayed(id));
    // A command that stops short of the kind and the delay is refused with an error.
    EXPECT_TRUE(
        m_server.command(QStringLiteral("iq-delay group.q jabber:iq:group")).startsWith("ERR "));
}

} // namespace
