// ctest-label: e2e
// ctest-timeout: 240
// The little-helper and notice-centre pages of the real program: a friend request and a group
// application answered from the helper page, a notice read by opening the notice centre, and a
// service account's message shown in its page.
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPassword = QStringLiteral("demo1234");
const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneOwner = QStringLiteral("13900000003");
const QString kJidA = QStringLiteral("100001@q");
// A custom group of the demo seed that takes members on approval; its owner is 13900000003.
const QString kGroup = QStringLiteral("g102@conference.q");
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row right
// of the 70-wide side bar; the page right of the 250-wide list, under its 65-high header.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
// The service centre's own list, under its 40-high "返回" bar.
constexpr int kFirstServiceRowY = kFirstRowY + 40;
constexpr int kPageX = 70 + 250;
constexpr int kPageY = 23;
// In the helper page: the first request's "通过", below the load-more row and the time bar.
constexpr int kAgreeX = kPageX + 217;
constexpr int kAgreeY = kPageY + 205;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;

// The next message the terminal receives whose text holds `needle`.
XMLElementPtr nextMessageWith(RawTerminal& terminal, const QString& needle, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        if (element->name() == QLatin1String("message") &&
            element->compactXMLString().contains(needle))
            return element;
    }
    return nullptr;
}

class HelperPagesE2ETest : public RealAppFixture
{
protected:
    QString signIn(const QString& phone, const QString& name)
    {
        return launchAndSignIn(phone, kPassword, name);
    }

    // The helper's conversation, the newest once a request arrived, opened from the list.
    void openFirstRow(const QString& main, const QString& registered, int y = kFirstRowY)
    {
        m_server->command(QStringLiteral("clear-report"));
        if (!clickUntilReported(main, kRowX, y, registered))
            ADD_FAILURE() << "no click opened " << registered.toStdString();
    }

    // Clicks "通过" until the server hears an answer line containing `needle`.
    bool agreeUntil(const QString& main, const QString& needle)
    {
        for (int dy : {0, -4, 4, -8, 8}) {
            click(main, kAgreeX, kAgreeY + dy);
            if (!m_server->waitForReport(needle, 4000).isEmpty())
                return true;
        }
        return false;
    }
};

// B asks A to be friends; A opens the little helper's conversation and accepts; then the two
// write to each other.
TEST_F(HelperPagesE2ETest, AFriendRequestIsAcceptedInTheHelperPageAndTheTwoChat)
{
    const QString main = signIn(kPhoneA, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QString thread =
        m_server->command(QStringLiteral("contact-request %1 %2").arg(kPhoneB, kPhoneA))
            .section(u' ', 1);
    ASSERT_TRUE(thread.startsWith(QStringLiteral("thread-"))) << thread.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE "
                                             "_fromUser = 'sec.q'"))
                        .isEmpty();
        },
        15000))
        << "the request never reached the program";
    TestSupport::pumpFor(1000);
    openFirstRow(main, QStringLiteral(" sec.q 1"));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("helper-e2e-1-request.png")));

    ASSERT_TRUE(agreeUntil(main, QStringLiteral("contact-accept")))
        << "通过 never reached the server";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("helper-e2e-2-accepted.png")));
    EXPECT_EQ(m_server->reportLines(QStringLiteral("contact-accept")).size(), 1);
    // The answer is kept: the row's state in the store says accepted.
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE "
                                            "_fromUser = 'sec.q'")) == QLatin1String("1");
        },
        10000));

    // B writes; A's list puts B on top; A opens it and answers.
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-friend-1"), QStringLiteral("加上好友了")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE "
                                             "_msgUuid = 'e2e-friend-1'"))
                        .isEmpty();
        },
        15000));
    TestSupport::pumpFor(1000);
    openFirstRow(main, QStringLiteral(" 100002@q 1"));
    TestSupport::pumpFor(1000);
    click(main, kInputX, kInputY);
    type(QStringLiteral("hello friend"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(nextMessageWith(b, QStringLiteral("hello friend"), 30000))
        << "B never received A's answer";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("helper-e2e-3-chat.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// B asks to join the owner's group, which holds applications; the owner accepts in the helper
// page and B becomes a member.
TEST_F(HelperPagesE2ETest, AGroupApplicationIsAcceptedByTheGroupsOwner)
{
    const QString main = signIn(kPhoneOwner, QStringLiteral("王芳"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(QStringLiteral("<iq type='set' to='conference.q' id='join-1'><x xmlns='conference.vane' "
                          "action='memmanage'><roomjid>%1</roomjid><item jid='100002@q' "
                          "affiliation='member'/></x></iq>")
               .arg(kGroup));
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("group-apply-notice ") + kGroup, 10000).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE "
                                             "_fromUser = 'sec.q'"))
                        .isEmpty();
        },
        15000))
        << "the application never reached the owner's program";
    TestSupport::pumpFor(1000);
    openFirstRow(main, QStringLiteral(" sec.q 1"));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("helper-e2e-4-application.png")));

    ASSERT_TRUE(agreeUntil(main, QStringLiteral("group-decided ") + kGroup))
        << "通过 never reached the server";
    EXPECT_EQ(m_server
                  ->reportLines(QStringLiteral("group-decided ") + kGroup +
                                QStringLiteral(" 100002 accept"))
                  .size(),
              1);
    EXPECT_TRUE(m_server->command(QStringLiteral("group-info ") + kGroup)
                    .contains(QStringLiteral("100002")));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("helper-e2e-5-application-accepted.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// A notice to A; A opens the notice centre from the list, sees it, and the server counts it read.
TEST_F(HelperPagesE2ETest, AnOpenedNoticeIsReadAtTheServer)
{
    const QString main = signIn(kPhoneA, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QString sent =
        m_server->command(QStringLiteral("notice-send 100002 放假通知 周五下午放假 100001"));
    ASSERT_TRUE(sent.startsWith(QStringLiteral("OK"))) << sent.toStdString();
    const QString id = sent.section(u' ', 1, 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _sequence FROM rNotification_center"))
                        .isEmpty();
        },
        15000))
        << "the notice was not stored";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("notice-e2e-1-list.png")));
    openFirstRow(main, QStringLiteral(" relnotice.q 1"));
    EXPECT_FALSE(
        m_server->waitForReport(QStringLiteral("notice-read %1 100001").arg(id), 10000).isEmpty())
        << "the server never counted the notice read";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("notice-e2e-2-opened.png")));
    EXPECT_EQ(m_server->reportLines(QStringLiteral("notice-read ")).size(), 1);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// A service account writes to A; the service centre's row, then the account's row in the
// centre's list, open the service page with the message.
TEST_F(HelperPagesE2ETest, AServiceMessageOpensInTheServicePage)
{
    const QString jid = QStringLiteral("s1@service.q");
    ASSERT_TRUE(m_server
                    ->command(QStringLiteral("service-set %1 天气服务 http://127.0.0.1/pc "
                                             "http://127.0.0.1/icon.png 1")
                                  .arg(jid))
                    .startsWith(QStringLiteral("OK")));
    const QString main = signIn(kPhoneA, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(
        m_server
            ->command(QStringLiteral("service-message %1 %2 明天晴，气温二十度").arg(kPhoneA, jid))
            .startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE "
                                             "_fromUser = 's1@service.q'"))
                        .isEmpty();
        },
        15000))
        << "the service message was not stored";
    TestSupport::pumpFor(1000);
    // The list holds one row for every service account: it opens the centre's own list.
    click(main, kRowX, kFirstRowY);
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("service-e2e-1-centre.png")));
    openFirstRow(main, QStringLiteral(" s1@service.q 1"), kFirstServiceRowY);
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("service-e2e-2-page.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
