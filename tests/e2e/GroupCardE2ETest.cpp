// ctest-label: e2e
// ctest-timeout: 180
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDateTime>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
const QString kJidB = QStringLiteral("100002@q");
// A custom group that takes members on approval; A is taken out of it before he signs in.
const QString kGroup = QStringLiteral("g102@conference.q");
const QString kGroupName = QStringLiteral("读书会");
// The first conversation row of the main window.
constexpr int kRowX = 125;
constexpr int kRowY = 100;
// The card's 点击查看 in the open conversation, the first message received.
constexpr int kShowCardX = 613;
constexpr int kShowCardY = 251;
// The join button: 200 x 36, 62 above the bottom of the 320 x 500 card window.
constexpr int kJoinX = 160;
constexpr int kJoinY = 500 - 62 + 18;

// B sends A a card of a group A is not in; A opens it from the message list, and the card's join
// reaches the server as an application.
class GroupCardE2ETest : public RealAppFixture
{
protected:
    void deliverCardFromB()
    {
        const QString date =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QString children =
            QStringLiteral("<richText><title>%1</title><abstract/><roomJid>%2</roomJid>"
                           "</richText>")
                .arg(kGroupName, kGroup);
        const QString stanza =
            QStringLiteral("<message type=\"chat\" id=\"card-g-1\" from=\"%1/mac\" to=\"%2\">"
                           "<body type=\"5\">%3</body>"
                           "<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\">"
                           "<value>1</value></field><field var=\"date\"><value>%4</value>"
                           "</field><field var=\"status\"><value>1</value></field></x></message>")
                .arg(kJidB, kJidA, children.toHtmlEscaped(), date);
        EXPECT_TRUE(m_server->command(QStringLiteral("send ") + kPhoneA + QLatin1Char(' ') + stanza)
                        .startsWith(QStringLiteral("OK")));
    }
};

TEST_F(GroupCardE2ETest, ACardFromAPeerOpensTheGroupCardAndItsJoinReachesTheServer)
{
    ASSERT_TRUE(
        m_server
            ->command(QStringLiteral("group-remove-member ") + kGroup + QLatin1Char(' ') + kPhoneA)
            .startsWith(QStringLiteral("OK")));
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    deliverCardFromB();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                             "WHERE _userJID = '100002@q'"))
                        .isEmpty();
        },
        15000))
        << "the card never arrived";
    TestSupport::pumpFor(1000);
    click(main, kRowX, kRowY);
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-card-1-message.png")));

    m_server->command(QStringLiteral("clear-report"));
    click(main, kShowCardX, kShowCardY);
    QString card;
    ASSERT_TRUE(
        waitUntil([&] { return !(card = windowNamedExactly(kGroupName)).isEmpty(); }, 10000))
        << "点击查看 opened no group card";
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("config ") + kGroup, 10000).isEmpty())
        << "the card never asked for the group's details";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-card-2-window.png")));

    click(card, kJoinX, kJoinY);
    EXPECT_FALSE(m_server
                     ->waitForReport(
                         QStringLiteral("group-apply ") + kGroup + QStringLiteral(" 100001"), 10000)
                     .isEmpty())
        << "the join never reached the server";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-card-3-applied.png")));
    EXPECT_EQ(m_server->reportLines(QStringLiteral(" memmanage ") + kGroup).size(), 1);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
