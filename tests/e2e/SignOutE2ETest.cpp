// ctest-label: e2e
// ctest-timeout: 180
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
// The first conversation row of the main window, right of the 70-wide side bar.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;

class SignOutE2ETest : public RealAppFixture
{
protected:
    // The connection id of the stream that signed in as `phone`; empty when none.
    QString connectionOf(const QString& phone)
    {
        static const QRegularExpression signedIn(QStringLiteral("^signed-in (c\\d+) (\\d+) "));
        for (const QString& line : m_server->reportLines(QStringLiteral("signed-in "))) {
            const QRegularExpressionMatch m = signedIn.match(line);
            if (m.hasMatch() && m.captured(2) == phone)
                return m.captured(1);
        }
        return {};
    }

    // What the server received after `line`, in order; everything when it never came.
    QStringList reportAfter(const QString& line)
    {
        const QStringList all = m_server->report();
        const qsizetype at = all.indexOf(line);
        return at < 0 ? all : all.mid(at + 1);
    }
};

// Signing out with a one-to-one conversation open: the account closes the conversation on its
// own signed-in stream, and once that stream is closed the server hears nothing more of it.
TEST_F(SignOutE2ETest, SigningOutWithAConversationOpenLeavesNothingAfterTheClose)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QString a = connectionOf(kPhoneA);
    ASSERT_FALSE(a.isEmpty());

    const QRect rowArea(70, 88, 250, 60);
    const QImage emptyRow = region(main, rowArea);
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-signout-1"), QStringLiteral("在吗？")));
    ASSERT_TRUE(waitUntil([&] { return region(main, rowArea) != emptyRow; }, 20000));
    click(main, kRowX, kFirstRowY);
    const QString opened = QStringLiteral("publish %1 100002@q 1").arg(a);
    ASSERT_FALSE(m_server->waitForReport(opened, 10000).isEmpty());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-signout-1-open.png")));

    // The account menu is the first of the menu bar; its second item signs out.
    openAccountMenu(main);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !windowNamedExactly(QStringLiteral("Tessel")).isEmpty() &&
                   m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty();
        },
        10000));
    // Wait until the login window is painted before the screenshot.
    loginWindow();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-signout-2-login.png")));
    const QString closed = QStringLiteral("closed ") + a;
    ASSERT_FALSE(m_server->waitForReport(closed, 10000).isEmpty());

    // The closing of the conversation went out while the account was still signed in.
    const QStringList beforeClose = m_server->report().mid(0, m_server->report().indexOf(closed));
    EXPECT_TRUE(beforeClose.contains(QStringLiteral("publish %1 100002@q 0").arg(a)))
        << beforeClose.join(QLatin1Char('\n')).toStdString();

    // Nothing after the close: no new connection, no request, no datagram. The page's own
    // closing comes when the main window hides, right after the sign-out; a leak shows within
    // moments as a server-list datagram or a new stream.
    const auto leaked = [&] {
        for (const QString& line : reportAfter(closed)) {
            if (!line.startsWith(QStringLiteral("closed ")))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(waitUntil(leaked, 5000))
        << reportAfter(closed).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
