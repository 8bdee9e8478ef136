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
const QString kCardTitle = QStringLiteral("个人资料");
// The first conversation row of the main window, right of the 70-wide side bar.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
// The card's 发送消息 button: 70 x 25, 20 from the right and 10 from the bottom of 436 x 586.
constexpr int kSendX = 436 - 20 - 35;
constexpr int kSendY = 586 - 10 - 12;
// The avatar of the first received message in the open conversation.
constexpr int kAvatarX = 349;
constexpr int kAvatarY = 153;

// A writes with B; A opens B's card from the conversation list's 查看资料, the card fetches
// B's details from the local server, and its 发送消息 opens the conversation.
class PersonCardE2ETest : public RealAppFixture
{
protected:
    void deliverFromB(const QString& text)
    {
        const QString date =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QString body = QStringLiteral("<sections><s type=\"0\">%1</s></sections>").arg(text);
        const QString stanza =
            QStringLiteral("<message type=\"chat\" id=\"card-b-1\" from=\"%1/mac\" to=\"%2\">"
                           "<body type=\"1\" hasAt=\"false\">%3</body>"
                           "<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\">"
                           "<value>1</value></field><field var=\"date\"><value>%4</value>"
                           "</field><field var=\"status\"><value>1</value></field></x></message>")
                .arg(kJidB, kJidA, body.toHtmlEscaped(), date);
        EXPECT_TRUE(m_server->command(QStringLiteral("send ") + kPhoneA + QLatin1Char(' ') + stanza)
                        .startsWith(QStringLiteral("OK")));
    }
};

TEST_F(PersonCardE2ETest, TheConversationListOpensThePersonCardAndItsSendButtonTheChat)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    deliverFromB(QStringLiteral("看看我的资料"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                             "WHERE _userJID = '100002@q'"))
                        .isEmpty();
        },
        15000))
        << "the conversation never arrived";
    TestSupport::pumpFor(1000);
    m_server->command(QStringLiteral("clear-report"));

    // The row's menu: 置顶, 查看资料, 移除该会话.
    press(main, kRowX, kFirstRowY, {QStringLiteral("3")});
    TestSupport::pumpFor(600);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("person-card-1-row-menu.png")));
    const QString card = chooseMenuItem(2, kCardTitle);
    ASSERT_FALSE(card.isEmpty()) << "查看资料 opened no person card";
    EXPECT_FALSE(
        m_server->waitForReport(QStringLiteral("org get-member-profile 100002"), 10000).isEmpty())
        << "the card never fetched the person's details";
    // Pass 2 comes half a second after the answer.
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("person-card-2-card.png")));

    click(card, kSendX, kSendY);
    ASSERT_TRUE(waitUntil([&] { return windowNamedExactly(kCardTitle).isEmpty(); }, 5000))
        << "发送消息 left the card open";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("person-card-3-chat.png")));

    // B's avatar beside his message opens his card again.
    m_server->command(QStringLiteral("clear-report"));
    click(main, kAvatarX, kAvatarY);
    ASSERT_TRUE(waitUntil([&] { return !windowNamedExactly(kCardTitle).isEmpty(); }, 10000))
        << "the avatar click opened no person card";
    EXPECT_FALSE(
        m_server->waitForReport(QStringLiteral("org get-member-profile 100002"), 10000).isEmpty());
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("person-card-4-from-avatar.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
