// ctest-label: e2e
// ctest-timeout: 240
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");
const QString Name = QStringLiteral("张伟");

// The sign-in's group step reads the group list, then asks for the members of its groups in one
// batch. The program is killed while the server holds that batch's answer: the next sign-in must
// still bring every group's members into the account's store.
class GroupListKillE2ETest : public RealAppFixture
{
protected:
    qint64 number(const QString& query) const { return readStore(query).toLongLong(); }
    qint64 groups() const { return number(QStringLiteral("SELECT COUNT(*) FROM group_info")); }
    // Stored groups that have member rows.
    qint64 groupsWithMembers() const
    {
        return number(QStringLiteral("SELECT COUNT(*) FROM group_info WHERE _jid IN (SELECT "
                                     "_groupJid FROM group_menber)"));
    }
    qint64 batchesAsked() const
    {
        return m_server->reportLines(QStringLiteral("querymemsbymucs")).size();
    }
};

TEST_F(GroupListKillE2ETest, MembersHeldBackAtAKillAreStoredAfterTheNextSignIn)
{
    ASSERT_TRUE(m_server
                    ->command(QStringLiteral(
                        "iq-delay conference.q conference.vane querymemsbymucs 600000"))
                    .startsWith(u"OK"));
    ASSERT_FALSE(launchAndSignIn(Phone, Password, Name).isEmpty());
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("iq-delayed"), 60000).isEmpty());
    // The list is stored; its groups' members are still on their way.
    ASSERT_TRUE(waitUntil([&] { return groups() >= 3; }, 30000)) << groups();
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    const qint64 listed = groups();
    ASSERT_EQ(groupsWithMembers(), 0) << "members were stored before the kill";

    ASSERT_TRUE(
        m_server->command(QStringLiteral("iq-delay conference.q conference.vane querymemsbymucs 0"))
            .startsWith(u"OK"));
    const qint64 asked = batchesAsked();
    ASSERT_FALSE(launchAndSignIn(Phone, Password, Name).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return batchesAsked() > asked; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return groupsWithMembers() == listed; }, 30000))
        << groupsWithMembers() << " of " << listed << " groups have their members";
    // The list's tag follows the members into the store.
    EXPECT_TRUE(waitUntil(
        [&] {
            return !readStore(
                        QStringLiteral("SELECT _value FROM sync_tag WHERE _key = 'GroupsETag'"))
                        .isEmpty();
        },
        10000));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
