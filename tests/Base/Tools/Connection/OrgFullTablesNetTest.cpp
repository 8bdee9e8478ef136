// ctest-label: net
// ctest-timeout: 120
// Full member tables of the pull and of a person's details, against the local server's seeded
// organisations: what the tree reads afterwards.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Error.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kMoved = QStringLiteral("480002");

class OrgFullTablesNetTest : public ::testing::Test
{
protected:
    OrgFullTablesNetTest()
        : m_server(QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/devserver/orgs.json"))
    {}
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        UserDefaults::standard().clear();
        QDir(Paths::appSupport()).removeRecursively();
        m_guard = std::make_unique<DevServerClientGuard>(m_server);
        AppCenter::sharedInstance().setAppUser(nullptr);
        ASSERT_TRUE(signInAndPull());
    }
    void TearDown() override
    {
        // The pull also used the short stream; the guard closes the main one.
        XMPPStream* shortStream = XMPPManager::sharedInstance().XmppShortStream();
        shortStream->disconnect();
        waitUntil([&] { return shortStream->isDisconnected(); });
        DBserver::sharedInstance().closeDB();
        m_guard.reset();
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    bool signInAndPull()
    {
        std::optional<bool> signedIn;
        XMPPManager::sharedInstance().connectWithUserName(
            QStringLiteral("13700000001"), QStringLiteral("pull-one"),
            [&](bool ok, const Error&) { signedIn = ok; });
        if (!waitUntil([&] { return signedIn.has_value(); }, 15000) || !*signedIn)
            return false;
        std::optional<bool> pulled;
        XMPPManager::sharedInstance().getMyAllInfo(QStringLiteral("400001"),
                                                   [&](bool ok) { pulled = ok; });
        return waitUntil([&] { return pulled.has_value(); }, 15000) && *pulled;
    }

    // The pull a server push asks for; its answer is reported by the server.
    bool pullAgain()
    {
        struct Outcome
        {
            std::mutex mutex;
            bool done = false;
        };
        auto outcome = std::make_shared<Outcome>();
        XMPPManager::sharedInstance().getAllInfoWithUserAccount(
            QString(), XMPPManager::PullHandler([outcome](const QString&) {
                std::lock_guard lock(outcome->mutex);
                outcome->done = true;
            }));
        return waitUntil(
            [&] {
                std::lock_guard lock(outcome->mutex);
                return outcome->done;
            },
            15000);
    }

    // Where the tree, built from the store, places the person: one department per row it reads.
    static QStringList treePlaces(const QString& profileId)
    {
        QStringList departments;
        for (const AppUserPtr& user : DBserver::sharedInstance().loadDepartmentMemberAsCache()) {
            if (user->profileId == profileId)
                departments << user->departmentId;
        }
        departments.sort();
        return departments;
    }

    // The person leaves the organisation and comes back into another department: the server
    // gives the new place its own id.
    void moveBackInto(const QString& department)
    {
        ASSERT_EQ(m_server.command(QStringLiteral("org-remove-member 700001 ") + kMoved),
                  QStringLiteral("OK"));
        ASSERT_EQ(
            m_server.command(QStringLiteral("org-add-member %1 %2 钱芳").arg(department, kMoved)),
            QStringLiteral("OK"));
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_guard;
};

TEST_F(OrgFullTablesNetTest, AFullDepartmentTablePlacesEachPersonOnlyWhereItSays)
{
    ASSERT_EQ(treePlaces(kMoved), QStringList{QStringLiteral("710004")});
    int round = 0;
    for (const QString& department : {QStringLiteral("710005"), QStringLiteral("710003")}) {
        SCOPED_TRACE(department.toStdString());
        moveBackInto(department);
        // A renamed root department is stored again without its tag, so the pull asks for the
        // whole organisation again.
        ASSERT_EQ(
            m_server.command(QStringLiteral("org-rename-dept 710001 华东精密%1").arg(++round)),
            QStringLiteral("OK"));
        m_server.command(QStringLiteral("clear-report"));
        ASSERT_TRUE(pullAgain());
        ASSERT_FALSE(m_server
                         .waitForReport(QStringLiteral(
                             "get-all-member-summary-dept 710001 200,200,200,200,200"))
                         .isEmpty());
        EXPECT_EQ(treePlaces(kMoved), QStringList{department});
        EXPECT_EQ(DBserver::sharedInstance().loadO_M_D(kMoved).size(), 1);
    }
    // The others stay where they were.
    EXPECT_EQ(treePlaces(QStringLiteral("400001")),
              (QStringList{QStringLiteral("710004"), QStringLiteral("720002"),
                           QStringLiteral("730001")}));
    EXPECT_EQ(treePlaces(QStringLiteral("480001")), QStringList{QStringLiteral("710003")});
}

TEST_F(OrgFullTablesNetTest, AFullProfileAnswerIsThePersonsWholeState)
{
    moveBackInto(QStringLiteral("710005"));
    std::optional<bool> answered;
    XMPPManager::sharedInstance().getPersonInfoAccount(
        kMoved, [&](const XmppRequestPtr&, bool ok) { answered = ok; });
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }, 10000));
    ASSERT_TRUE(*answered);
    ASSERT_FALSE(
        m_server.waitForReport(QStringLiteral("get-member-profile 480002 200,200,200")).isEmpty());
    EXPECT_EQ(treePlaces(kMoved), QStringList{QStringLiteral("710005")});
    EXPECT_EQ(DBserver::sharedInstance().loadOrg_member(kMoved).size(), 1);
}

} // namespace
