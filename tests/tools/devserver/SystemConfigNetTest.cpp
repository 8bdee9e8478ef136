// ctest-label: net
// ctest-timeout: 120
// The system configuration the client asks for after its data pull, as the server answers it.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");

// The fixture's seed with a "systemConfig" section, written under the test's home; the plain
// seed without one.
QString seedWithConfig(const QJsonObject& config)
{
    const QString fixture = TestSupport::fixturePath(QStringLiteral("devserver/seed.json"));
    if (config.isEmpty())
        return fixture;
    QFile in(fixture);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
    seed.insert(QStringLiteral("systemConfig"), config);
    const QString path =
        TestSupport::freshDir(QStringLiteral("config-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

class SystemConfigNetTest : public StoreTest
{
protected:
    void TearDown() override
    {
        AppCenter::sharedInstance().setAtMaxCount(0);
        AppCenter::sharedInstance().setGroupMaxMembersNum(0);
        StoreTest::TearDown();
    }

    static bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
        return connectProgram(kPhoneA, kPasswordA);
    }

    // Asks as the data pull does and waits for the answer to be read.
    static bool askConfiguration(DevServer& server)
    {
        const qsizetype before = server.reportLines(QStringLiteral("atmax-count")).size();
        AppCenter::sharedInstance().setAtMaxCount(-1);
        XMPPManager::sharedInstance().getSystemConfiguration();
        return waitUntil([&] {
                   return server.reportLines(QStringLiteral("atmax-count")).size() > before;
               }) &&
               waitUntil([] { return AppCenter::sharedInstance().atMaxCount() != -1; });
    }
};

TEST_F(SystemConfigNetTest, MentionAllowanceComesFromTheSeedOrItsDefault)
{
    struct Case
    {
        const char* name;
        QJsonObject config;
        qint64 atMax, groupMax;
    };
    const QList<Case> cases = {
        // Without a seeded group size the group service's own limit is given.
        {"default", {}, 3, 500},
        {"seeded numbers", {{"atmax-count", 7}, {"conferenceMaxMember", 200}}, 7, 200},
        {"seeded texts", {{"atmax-count", "5"}}, 5, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevServer server(seedWithConfig(c.config));
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        DevServerClientGuard client(server);
        AppCenter::sharedInstance().setGroupMaxMembersNum(0);
        ASSERT_TRUE(signInA());
        ASSERT_TRUE(askConfiguration(server));
        EXPECT_EQ(AppCenter::sharedInstance().atMaxCount(), c.atMax);
        EXPECT_EQ(AppCenter::sharedInstance().groupMaxMembersNum(), c.groupMax);

        // A value set for the run wins over the seed.
        EXPECT_EQ(server.command(QStringLiteral("config-set atmax-count 9")), QStringLiteral("OK"));
        ASSERT_TRUE(askConfiguration(server));
        EXPECT_EQ(AppCenter::sharedInstance().atMaxCount(), 9);
    }
}

} // namespace
