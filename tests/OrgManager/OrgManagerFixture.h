/*
 * Seeds a local server with accounts and organisations, signs one account in over a real
 * connection and fills the client's store, so that the tests built on it start from a logged-in
 * session. The seed is written as JSON while the fixture is constructed; SetUp then starts the
 * server, ties the client to it and runs the sign-in, which ends with a full pull. The session
 * lives in process-wide singletons, so TearDown has to undo what a test leaves there.
 * Organisations refer to their members by phone number, so each member's phone must also appear
 * among the accounts.
 */
#pragma once

#include "Base/Model/AppObject.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <optional>

// The signed-in user, a member of one company whose administrator is another account, a stranger
// to add as a friend, twelve organisations of one name stem to page through and a school that
// admits by code, all served by the local server.
namespace OrgManagerFixture {

inline const QString kPassword = QStringLiteral("pw");
inline const QString kMe = QStringLiteral("300001");
inline const QString kAdmin = QStringLiteral("300002");
inline const QString kStranger = QStringLiteral("300003");
inline const QString kMyPhone = QStringLiteral("13800000001");
inline const QString kAdminPhone = QStringLiteral("13800000002");
inline const QString kStrangerPhone = QStringLiteral("13800000003");
inline const QString kCompany = QStringLiteral("9100");
inline const QString kSchool = QStringLiteral("9300");

// Writes the seed and returns what the helper gives back for it, which the server is constructed
// from. The three lambdas keep the JSON shape in one place; only the school departs from it, by
// changing its object afterwards.
inline QString seedFile()
{
    const auto account = [](const QString& phone, const QString& id, const char* name) {
        return QJsonObject{{QStringLiteral("phone"), phone},
                           {QStringLiteral("password"), kPassword},
                           {QStringLiteral("profileId"), id},
                           {QStringLiteral("nickName"), QString::fromUtf8(name)},
                           {QStringLiteral("sex"), 1}};
    };
    const QJsonArray accounts{account(kMyPhone, kMe, "周明"), account(kAdminPhone, kAdmin, "陈工"),
                              account(kStrangerPhone, kStranger, "路人")};
    // Each organisation gets one root department: parent "0", the organisation's own name, and an
    // id made of the organisation's id plus "0000". 9100 thus has the department 91000000, and the
    // member entries must build the same id to land in it.
    const auto org = [](const QString& id, const QString& name, int agreeType,
                        const QJsonArray& members) -> QJsonObject {
        return QJsonObject{{QStringLiteral("orgId"), QJsonValue(id)},
                           {QStringLiteral("name"), QJsonValue(name)},
                           {QStringLiteral("type"), 0},
                           {QStringLiteral("agreeType"), agreeType},
                           {QStringLiteral("departments"),
                            QJsonArray{QJsonObject{
                                {QStringLiteral("deptId"), QJsonValue(id + QStringLiteral("0000"))},
                                {QStringLiteral("parentId"), QStringLiteral("0")},
                                {QStringLiteral("name"), QJsonValue(name)}}}},
                           {QStringLiteral("members"), QJsonValue(members)}};
    };
    const auto member = [](const QString& phone, const QString& deptId, const char* identity) {
        return QJsonObject{{QStringLiteral("phone"), phone},
                           {QStringLiteral("deptId"), deptId},
                           {QStringLiteral("identity"), QString::fromUtf8(identity)}};
    };
    QJsonArray orgs;
    orgs << org(kCompany, QStringLiteral("云帆科技有限公司"), 0,
                {member(kMyPhone, kCompany + QStringLiteral("0000"), ""),
                 member(kAdminPhone, kCompany + QStringLiteral("0000"), "管理员")});
    // Ids run from 9201 to 9212 and the number in the name is padded to two digits, 01 to 12. The
    // padding lets a search for the stem plus "0" match exactly nine of them, and one for "12" a
    // single one.
    for (int i = 1; i <= 12; ++i) {
        const QString id = QString::number(9200 + i);
        orgs << org(id, QStringLiteral("星河测试组织%1").arg(i, 2, 10, QLatin1Char('0')), 0,
                    {member(kAdminPhone, id + QStringLiteral("0000"), "管理员")});
    }
    QJsonObject school = org(kSchool, QStringLiteral("星河验证码学校"), 1,
                             {member(kAdminPhone, kSchool + QStringLiteral("0000"), "管理员")});
    school.insert(QStringLiteral("joinCode"), QStringLiteral("135790"));
    // Replaces the type 0 that the lambda wrote, as inserting an existing key overwrites its
    // value.
    school.insert(QStringLiteral("type"), 6);
    orgs << school;
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("organisations"), orgs}};
    return TestSupport::writeSeed(QStringLiteral("org-manager-seed"), seed);
}

class Fixture : public StoreTest
{
protected:
    Fixture() : m_server(seedFile()) {}

    // The order matters: the store first, then a running server, then the guard that points the
    // client at it, and only then the sign-in. A failed assertion ends SetUp, and the test body is
    // not run.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
        ASSERT_TRUE(signIn());
    }
    void TearDown() override
    {
        // A message box that a test left open would otherwise still be there for the next test,
        // since top-level widgets belong to the application and not to the fixture.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        }
        m_client.reset();
        // The cache is a singleton that outlives the test, so its friends are emptied by hand.
        NBCacheManager::sharedInstance().setFriendsData({});
        StoreTest::TearDown();
    }

    // Signs in and pulls the account's data, as the login does.
    bool signIn()
    {
        // Selects the account locally before connecting; the callback marks its registration as
        // finished on the user object.
        useAccount(kMyPhone, kMe, kPassword, [](AppUser& user) { user.registerFinished = true; });
        NBSessionMgr::defaultMgr().loadData();
        if (!connectProgram(kMyPhone, kPassword))
            return false;
        return pull();
    }
    // The optional stays empty until the answer arrives, which keeps "no answer within 20 seconds"
    // apart from "answered with failure" while waiting; both return false.
    bool pull()
    {
        std::optional<bool> pulled;
        XMPPManager::sharedInstance().getMyAllInfo(kMe, [&](bool ok) { pulled = ok; });
        return TestSupport::waitUntil([&] { return pulled.has_value(); }, 20000) && *pulled;
    }
    // The live counters of the signed-in account, by reference: a test that writes to them changes
    // what the pages read.
    static AppObject& counters() { return *AppCenter::sharedInstance().appObj(); }
    QString command(const QString& line) { return m_server.command(line); }

    // Declared before the guard that is built from it, so that the guard is destroyed first.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

} // namespace OrgManagerFixture
