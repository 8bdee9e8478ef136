// ctest-label: e2e
// ctest-timeout: 240
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");
const QString kCardTitle = QStringLiteral("个人资料");
const QString kAutoReply = QStringLiteral("100009@q");
const QString kLunchGroup = QStringLiteral("g100@conference.q");
// Points of the 960 x 640 main window under its 23-high menu bar: the search field in the
// 65-high bar over the conversation column (70 to 320), the column's 60-high rows, the search
// results (30-high section titles, 50-high rows, the 90-high "search the server" row) and the
// open page's 65-high header right of the column.
constexpr int kMenuBar = 23;
constexpr int kTop = kMenuBar + 65;
constexpr int kSearchX = 70 + 100;
constexpr int kSearchY = kMenuBar + 32;
constexpr int kRowX = 70 + 125;
constexpr int kRowHeight = 60;
constexpr int kFirstRowY = kTop + kRowHeight / 2;
// "zdhf" finds one friend: the first row under the contacts' title.
constexpr int kFirstResultY = kTop + 30 + 25;
// "wftlz" finds no contact (the server row and "更多"), then the one discussion group.
constexpr int kGroupResultY = kTop + 30 + 90 + 50 + 30 + 25;
const QRect kColumn(70, kTop, 250, 480);
const QRect kPageHeader(320 + 10, kMenuBar, 600, 65);

// The program signs in as 张伟 and opens 自动回复 from the search, looks at his card from the
// conversation's menu and closes it; the server then drops the stream and the program signs in
// again by itself. Opening a conversation still opens it, and registers it with the server.
class ConversationReopenE2ETest : public RealAppFixture
{
protected:
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }

    void search(const QString& main, const QString& text)
    {
        const QImage before = settled(main, kColumn);
        click(main, kSearchX, kSearchY);
        key(QStringLiteral("ctrl+a"));
        type(text);
        ASSERT_TRUE(waitForChange(main, kColumn, before)) << "no search results showed";
        settled(main, kColumn);
    }

    // The conversation-open request for `jid` reached the server.
    bool opened(const QString& jid, int timeoutMs = 10000)
    {
        return m_server->waitForReportEnding(QStringLiteral("publish "),
                                             QStringLiteral(" %1 1").arg(jid), timeoutMs);
    }
};

TEST_F(ConversationReopenE2ETest, AConversationOpensAfterTheCardAndAReconnection)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());

    // 自动回复 found by the readings of his name and opened by a double click.
    search(main, QStringLiteral("zdhf"));
    shot(QStringLiteral("reopen-1-search.png"));
    press(main, kRowX, kFirstResultY,
          {QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    ASSERT_TRUE(opened(kAutoReply)) << "the search opened no conversation";
    settled(main, kColumn);
    shot(QStringLiteral("reopen-2-auto-reply.png"));

    // 查看资料 in his row's menu: the card fetches his details, which redraws his row.
    const QString detailsLine = QStringLiteral("person card: details after");
    const qsizetype detailsBefore = readLog().count(detailsLine);
    const QRect menuArea(kRowX, kFirstRowY, 120, 80);
    const QImage noMenu = region(main, menuArea);
    press(main, kRowX, kFirstRowY, {QStringLiteral("3")});
    ASSERT_TRUE(waitForChange(main, menuArea, noMenu, 5000)) << "the row's menu did not show";
    shot(QStringLiteral("reopen-3-row-menu.png"));
    const QString card = chooseMenuItem(2, kCardTitle);
    ASSERT_FALSE(card.isEmpty()) << "查看资料 opened no person card";
    ASSERT_TRUE(waitUntil([&] { return readLog().count(detailsLine) > detailsBefore; }, 15000))
        << "the card never had his details";
    int cx = 0, cy = 0, cw = 0, ch = 0;
    ASSERT_TRUE(m_x.windowGeometry(card, &cx, &cy, &cw, &ch));
    settled(card, QRect(0, 0, cw, ch));
    shot(QStringLiteral("reopen-4-card.png"));
    click(card, cw - 18, 18);
    ASSERT_TRUE(waitUntil([&] { return windowNamedExactly(kCardTitle).isEmpty(); }, 5000))
        << "the card's close button left it open";

    // The server drops the stream; the program signs in again and pulls the data anew (the
    // conversation list is read again once the pull is done, before the session list is asked).
    m_server->command(QStringLiteral("clear-report"));
    ASSERT_TRUE(
        m_server->command(QStringLiteral("close-streams")).startsWith(QStringLiteral("OK")));
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("signed-in"), 30000).isEmpty())
        << "the program did not sign in again";
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("session-negotiate"), 30000).isEmpty())
        << "the program's pull did not finish";
    settled(main, kColumn);
    const QImage autoReplyPage = settled(main, kPageHeader);
    shot(QStringLiteral("reopen-5-reconnected.png"));

    // 午饭讨论组 from the search: it moves to the top and its page opens.
    m_server->command(QStringLiteral("clear-report"));
    search(main, QStringLiteral("wftlz"));
    shot(QStringLiteral("reopen-6-search-group.png"));
    press(main, kRowX, kGroupResultY,
          {QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    EXPECT_TRUE(opened(kLunchGroup)) << "no conversation-open request for the group";
    settled(main, kColumn);
    EXPECT_NE(settled(main, kPageHeader), autoReplyPage) << "the open page stayed 自动回复's";
    shot(QStringLiteral("reopen-7-group-open.png"));

    // And a later click on 自动回复's row, now the second, opens his conversation again.
    m_server->command(QStringLiteral("clear-report"));
    click(main, kRowX, kFirstRowY + kRowHeight);
    EXPECT_TRUE(opened(kAutoReply)) << "clicking his row did not open his conversation";
    EXPECT_EQ(settled(main, kPageHeader), autoReplyPage);
    shot(QStringLiteral("reopen-8-auto-reply-again.png"));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
