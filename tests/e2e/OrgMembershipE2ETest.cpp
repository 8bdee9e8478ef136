// ctest-label: e2e
// ctest-timeout: 300
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
const QString kManagerTitle = QStringLiteral("组织管理");
const QString kMyOrgsTitle = QStringLiteral("我的组织");
const QString kJoinTitle = QStringLiteral("加入组织");

// The organisation manager's search page (see OrgManagerE2ETest): its tab, field and first row's
// button.
constexpr int kSearchTabX = 175 + 55;
constexpr int kTabY = 18 + 17;
constexpr int kOrgFieldX = 40 + 125;
constexpr int kOrgFieldY = 60 + 40 + 15;
constexpr int kFirstJoinButtonX = 350 + 45;
constexpr int kFirstJoinButtonY = 60 + 100 + 30;
// The join-by-code window (360 x 220): its code field.
constexpr int kCodeFieldX = 180;
constexpr int kCodeFieldY = 86 + 15;
// The window of the user's organisations: a 40-high title over 60-high rows, each with its quit
// button 350 from the left and 15 from the row's top.
constexpr int kQuitX = 350 + 45;
constexpr int kOrgsTitle = 40;
constexpr int kOrgRow = 60;
// The global search field at the top of the conversation column.
constexpr int kSearchFieldX = 70 + 110;
constexpr int kSearchFieldY = 23 + 33;

class OrgMembershipE2ETest : public RealAppFixture
{
protected:
    QString signIn(const QString& phone, const QString& name)
    {
        launch();
        if (!m_app->waitForStarted(kStartTimeoutMs))
            return {};
        return signInThroughLoginWindow(phone, kPassword, name);
    }
    void settle()
    {
        const QString path = m_home + QStringLiteral("/settle.png");
        QImage last;
        waitUntil(
            [&] {
                if (!m_x.saveScreenshot(path))
                    return false;
                const QImage now(path);
                const bool same = !last.isNull() && now == last;
                last = now;
                return same;
            },
            10000);
    }
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }
};

TEST_F(OrgMembershipE2ETest, JoiningAnOrganisationByItsCode)
{
    // 王芳 is not in 云帆物流, which admits by code.
    const QString main = signIn(kPhoneC, QStringLiteral("王芳"));
    ASSERT_FALSE(main.isEmpty());
    const QString member = QStringLiteral(
        "SELECT COUNT(*) FROM org_member WHERE _orgId = '9004' AND _profileId = '100003'");
    ASSERT_EQ(readStore(member), QStringLiteral("0"));
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    click(main, 35, h - 54 + 22);
    const QString manager = waitForWindow(kManagerTitle);
    ASSERT_FALSE(manager.isEmpty());
    click(manager, kSearchTabX, kTabY);
    click(manager, kOrgFieldX, kOrgFieldY);
    type(QStringLiteral("云帆"));
    key(QStringLiteral("Return"));
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("org search-org-summary 0 1 200"), 10000).isEmpty());
    settle();
    click(manager, kFirstJoinButtonX, kFirstJoinButtonY);
    const QString join = waitForWindow(kJoinTitle);
    ASSERT_FALSE(join.isEmpty()) << "an organisation that admits by code opens the code window";
    settle();
    shot(QStringLiteral("e2e-join-1-window.png"));

    // A wrong code: the server refuses it and the window says so.
    click(join, kCodeFieldX, kCodeFieldY);
    type(QStringLiteral("111111"));
    key(QStringLiteral("Return"));
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("0070716"), 10000).isEmpty());
    settle();
    shot(QStringLiteral("e2e-join-2-wrong-code.png"));
    EXPECT_FALSE(windowNamedExactly(kJoinTitle).isEmpty());
    EXPECT_EQ(readStore(member), QStringLiteral("0"));

    // The right code: joined, both windows close after the pull, and the membership is stored.
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("246810"));
    key(QStringLiteral("Return"));
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("org add-member-join 9004 200"), 10000).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return readStore(member) == QLatin1String("1"); }, 30000))
        << "the full pull stores the membership";
    EXPECT_TRUE(waitUntil(
        [&] {
            return windowNamedExactly(kJoinTitle).isEmpty() &&
                   windowNamedExactly(kManagerTitle).isEmpty();
        },
        10000))
        << "the code window and the manager close";
    // The little helper's conversation, which opens, shows the server's notice of the join.
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE _fromUser = "
                                            "'sec.q' AND _contentType = 15")) == QLatin1String("1");
        },
        10000))
        << "no notice of the join in the helper's conversation";
    settle();
    shot(QStringLiteral("e2e-join-3-joined.png"));
    // The code never reaches the log.
    const QString log = readLog();
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("246810")));
}

TEST_F(OrgMembershipE2ETest, QuittingAnOrganisation)
{
    // 张伟 belongs to 云帆物流 (unverified, not his own): he may leave it.
    const QString main = signIn(kPhoneA, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QString stored = QStringLiteral("SELECT COUNT(*) FROM org_info WHERE _orgId = '9004'");
    ASSERT_TRUE(waitUntil([&] { return readStore(stored) == QLatin1String("1"); }, 20000));
    // The main menu's organisation item: the user's organisations.
    click(main, 28, 11);
    settle();
    for (int i = 0; i < 7; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    const QString orgs = waitForWindow(kMyOrgsTitle);
    ASSERT_FALSE(orgs.isEmpty());
    settle();
    shot(QStringLiteral("e2e-quit-1-my-organisations.png"));
    // Verified organisations first: 云帆物流 is the last of the four rows.
    click(orgs, kQuitX, kOrgsTitle + 3 * kOrgRow + 15 + 15);
    settle();
    shot(QStringLiteral("e2e-quit-2-warning.png"));
    key(QStringLiteral("Return"));
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("org remove-member-join 9004 200"), 10000)
                     .isEmpty());
    EXPECT_TRUE(waitUntil([&] { return readStore(stored) == QLatin1String("0"); }, 20000))
        << "the organisation leaves the store";
    EXPECT_EQ(
        readStore(QStringLiteral(
            "SELECT COUNT(*) FROM org_member WHERE _orgId = '9004' AND _profileId = '100001'")),
        QStringLiteral("0"));
    // After the pull the row goes: the window shows three organisations.
    const QString path = m_home + QStringLiteral("/rows.png");
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(orgs, &wx, &wy, &w, &h));
    const QRect lastRow(wx + 10, wy + kOrgsTitle + 3 * kOrgRow + 5, w - 40, kOrgRow - 10);
    EXPECT_TRUE(waitUntil(
        [&] {
            if (!m_x.saveScreenshot(path))
                return false;
            const QImage row = QImage(path).copy(lastRow);
            for (int y = 0; y < row.height(); ++y)
                for (int x = 0; x < row.width(); ++x)
                    if (row.pixel(x, y) != row.pixel(0, 0))
                        return false;
            return true;
        },
        20000))
        << "the quit organisation's row is gone";
    shot(QStringLiteral("e2e-quit-3-left.png"));
}

TEST_F(OrgMembershipE2ETest, TheGlobalSearchFindsAPersonOnTheServer)
{
    // 李娜 shares no organisation with the school's teachers: only the server knows 陈老师.
    const QString main = signIn(kPhoneB, QStringLiteral("李娜"));
    ASSERT_FALSE(main.isEmpty());
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    // A loaded display can drop a typed character or the click on the button: the text is typed
    // again from an empty field, up to three times.
    QString asked;
    for (int attempt = 0; attempt < 3 && asked.isEmpty(); ++attempt) {
        click(main, kSearchFieldX, kSearchFieldY);
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        settle();
        // One character at a time: xdotool loses characters of a longer CJK text.
        for (const QChar c : QStringLiteral("陈老师")) {
            type(QString(c));
            settle();
        }
        shot(QStringLiteral("e2e-search-1-nothing-local.png"));
        // "到服务器搜索" under "没有搜素结果", 250 above the results panel's bottom.
        click(main, 70 + 78 + 40, h - 250 - 12);
        // A dropped character still asks the server with part of the name ("陈老"), and the
        // person found is then known here: such an answer counts, and a retry would find him
        // locally and ask nothing.
        waitUntil(
            [&] {
                for (const QString& line :
                     m_server->reportLines(QStringLiteral("org search-profile "))) {
                    const QString key = line.section(u' ', 2, 2);
                    if (!key.isEmpty() && QStringLiteral("陈老师").contains(key) &&
                        line.endsWith(QLatin1String(" 0 1")))
                        asked = line;
                }
                return !asked.isEmpty();
            },
            5000);
    }
    ASSERT_FALSE(asked.isEmpty()) << "the search asked the server and found one person";
    settle();
    shot(QStringLiteral("e2e-search-2-found-on-server.png"));
}

} // namespace
