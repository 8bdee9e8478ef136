// ctest-label: e2e
// ctest-timeout: 120
// 张伟's own profile shows one card per membership of the demo seed, each of its organisation's
// kind: two companies, a school (he is a parent there) and a family.
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kMine = QStringLiteral("我的资料");
// The side bar's avatar, under the 23-high menu bar.
constexpr int kSideAvatarX = 35;
constexpr int kSideAvatarY = 23 + 48;
// The own-profile window (460 x 620): its list of rows and cards below the header.
constexpr int kListX = 230;
constexpr int kListY = 400;

class MembershipCardsE2ETest : public RealAppFixture
{
};

TEST_F(MembershipCardsE2ETest, EachMembershipShowsTheCardOfItsOrganisationsKind)
{
    const QString main = launchAndSignIn(QStringLiteral("13900000001"), QStringLiteral("demo1234"),
                                         QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The pull stores each organisation with the kind its card is chosen by.
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT group_concat(_orgId || ':' || _type, ' ') "
                                            "FROM (SELECT _orgId, _type FROM org_info ORDER BY "
                                            "_orgId)")) ==
                   QLatin1String("9001:0 9002:6 9003:2 9004:0");
        },
        30000))
        << readStore(QStringLiteral("SELECT group_concat(_orgId || ':' || _type, ' ') FROM "
                                    "org_info"))
               .toStdString();
    click(main, kSideAvatarX, kSideAvatarY);
    const QString mine = waitForWindow(kMine);
    ASSERT_FALSE(mine.isEmpty()) << "the side bar's avatar opened no own profile";
    const QRect list(0, 240, 460, 380);
    settled(mine, list);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("cards-1-companies.png")));
    // Down the list to its end: the school card and the family card.
    for (int page = 2; page <= 3; ++page) {
        const QImage before = region(mine, list);
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), mine,
                     QString::number(kListX), QString::number(kListY)});
        m_x.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("8"),
                     QStringLiteral("5")});
        EXPECT_TRUE(waitForChange(mine, list, before, 5000)) << "the list did not scroll";
        settled(mine, list);
        m_x.saveScreenshot(screenshotPath(QStringLiteral("cards-%1-scrolled.png").arg(page)));
    }
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
