// ctest-label: e2e
// ctest-timeout: 600
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString PhoneA = QStringLiteral("13900000001");
const QString PhoneB = QStringLiteral("13900000002");
const QString Password = QStringLiteral("demo1234");
const QString FromB = QStringLiteral("_fromUser LIKE '100002@q%'");

// A's program is killed while B's messages pour in, or its disk is full while they come, so
// that the server routed more than it stored; paging to the top of the conversation afterwards
// fetches what it lacks.
class HistoryGapE2ETest : public RealAppFixture
{
protected:
    void TearDown() override
    {
        RealAppFixture::TearDown();
        TestSupport::unmountTmpfs(m_tmpfs);
    }

    // Moves the fixture's home onto a tmpfs of that size; false when no tmpfs can be mounted.
    bool homeOnTmpfs(int mebibytes)
    {
        const QString mount = TestSupport::mountTmpfs(QStringLiteral("tmpfs-home"), mebibytes);
        if (mount.isEmpty())
            return false;
        m_tmpfs = mount;
        QDir().mkpath(mount + QStringLiteral("/config/Tessel"));
        const QString conf = QStringLiteral("/config/Tessel/Tessel.conf");
        if (!QFile::copy(m_home + conf, mount + conf))
            return false;
        m_home = mount;
        return true;
    }

    // The program's visible windows other than `main`: its alerts.
    QStringList alertsOver(const QString& main) const
    {
        QStringList windows =
            m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(m_app->processId())})
                .split(u'\n', Qt::SkipEmptyParts);
        windows.removeAll(main);
        return windows;
    }

    qint64 storedFromB(const QString& column) const
    {
        return readStore(QStringLiteral("SELECT ") + column +
                         QStringLiteral(" FROM msg_center WHERE ") + FromB)
            .toLongLong();
    }

    // The sequence numbers the server routed to A, as it reports them.
    int routedToA() const
    {
        const QString line = m_server->command(QStringLiteral("delivered ") + PhoneA);
        return int(line.count(u'='));
    }

    // Wheels the message list up until the store holds every one of B's `total` messages, or
    // the time is up.
    bool pageToTheTop(const QString& main, qint64 total, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Enough steps to climb a page back to the header row, which then asks for the next.
            press(main, 520, 200,
                  {QStringLiteral("--repeat"), QStringLiteral("40"), QStringLiteral("--delay"),
                   QStringLiteral("10"), QStringLiteral("4")});
            if (waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) >= total; }, 400))
                return true;
        }
        return false;
    }

    QString m_tmpfs;
};

TEST_F(HistoryGapE2ETest, MessagesRoutedBeforeAKillAreFetchedWhenPagingIntoTheGap)
{
    constexpr int Total = 600;
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(
        m_server
            ->command(QStringLiteral("push-messages %1 %2 %3").arg(PhoneA).arg(Total).arg(PhoneB))
            .startsWith(u"OK"));
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) >= Total / 2; }, 60000));
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    const qint64 storedAtKill = storedFromB(QStringLiteral("COUNT(*)"));
    ASSERT_EQ(routedToA(), Total);
    ASSERT_LT(storedAtKill, Total) << "the kill came after every message was stored";

    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The sign-in's synchronisation brings the conversation's newest message.
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("MAX(_msgID)")) == Total; }, 20000));
    click(main, 125, 100);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !m_server->reportLines(QStringLiteral("publish ")).filter(u"100002@q").isEmpty();
        },
        10000));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-1-opened.png")));

    const bool complete = pageToTheTop(main, Total, 300000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-2-top.png")));
    EXPECT_TRUE(complete) << "stored at the kill: " << storedAtKill
                          << ", now: " << storedFromB(QStringLiteral("COUNT(*)"));
    // Every routed message once.
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(*)")), Total);
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), Total);
    EXPECT_EQ(storedFromB(QStringLiteral("MIN(_msgID)")), 1);
    EXPECT_EQ(storedFromB(QStringLiteral("MAX(_msgID)")), Total);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(HistoryGapE2ETest, MessagesReceivedWhileTheDiskIsFullAreToldOnceAndFetchedLater)
{
    if (!homeOnTmpfs(30))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const auto push = [&](int count) {
        return m_server
            ->command(QStringLiteral("push-messages %1 %2 %3").arg(PhoneA).arg(count).arg(PhoneB))
            .startsWith(u"OK");
    };
    ASSERT_TRUE(push(300));
    ASSERT_TRUE(waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) == 300; }, 60000));
    ASSERT_TRUE(alertsOver(main).isEmpty());

    const QString filler = TestSupport::fillDisk(m_home);
    ASSERT_FALSE(filler.isEmpty());
    ASSERT_TRUE(push(500));
    ASSERT_TRUE(waitUntil([&] { return !alertsOver(main).isEmpty(); }, 30000))
        << "no alert told that the disk is full";
    ASSERT_TRUE(waitUntil([&] { return routedToA() == 800; }, 30000));
    // Every message meets the full disk; the user is told once.
    TestSupport::pumpFor(3000);
    const QStringList alerts = alertsOver(main);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-3-disk-full.png")));
    EXPECT_EQ(alerts.size(), 1) << alerts.join(u' ').toStdString();
    EXPECT_LT(storedFromB(QStringLiteral("COUNT(*)")), 800);
    if (!alerts.isEmpty()) {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alerts.first()});
        key(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return alertsOver(main).isEmpty(); }, 10000));
    }

    ASSERT_TRUE(QFile::remove(filler));
    const int signIns = m_server->reportLines(QStringLiteral("signed-in ")).size();
    ASSERT_TRUE(m_server->command(QStringLiteral("close-streams")).startsWith(u"OK"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_server->reportLines(QStringLiteral("signed-in ")).size() > signIns; },
        60000))
        << "the program did not sign in again";
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("MAX(_msgID)")) == 800; }, 30000));
    click(main, 125, 100);
    TestSupport::pumpFor(1500);
    const bool complete = pageToTheTop(main, 800, 300000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-4-after-the-disk-full.png")));
    EXPECT_TRUE(complete) << "now stored: " << storedFromB(QStringLiteral("COUNT(*)"));
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), 800);
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(*)")), 800);
    EXPECT_TRUE(alertsOver(main).isEmpty());
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
