// ctest-label: e2e
// ctest-timeout: 400
#include "e2e/HistoryGapFixture.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString PhoneC = QStringLiteral("13900000003");

// A conversation whose messages waited for A while A's stream was lost.
struct Waiting
{
    const char* peerJid;
    const QString* phone;
    int count;
};

const Waiting kWaiting[] = {
    {"100002@q", &PhoneB, 30},
    {"100003@q", &PhoneC, 20},
};

class DiskFullSyncE2ETest : public HistoryGapFixture
{
protected:
    // What the store holds of the conversation: its row's last message number and unread
    // count, the newest number among its messages and how many numbers it holds.
    QString held(const Waiting& w) const
    {
        const QString peer = QString::fromUtf8(w.peerJid);
        const QString row =
            readStore(QStringLiteral("SELECT _msgID || '/' || _unReadNum FROM chat_conversation "
                                     "WHERE _userJID = '%1'")
                          .arg(peer));
        const QString newest = readStore(
            QStringLiteral("SELECT MAX(_msgID) || ' ' || COUNT(DISTINCT _msgID) FROM msg_center "
                           "WHERE _fromUser LIKE '%1%'")
                .arg(peer));
        return (row.isEmpty() ? QStringLiteral("-") : row) + u' ' +
               (newest.isEmpty() ? QStringLiteral("-") : newest);
    }
    // As the server routed it: numbers 1 to the count, all of them unread.
    static QString routed(const Waiting& w) { return QStringLiteral("%1/%1 %1 %1").arg(w.count); }

    void quitFromTheMenu(const QString& main)
    {
        openAccountMenu(main);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(m_app->waitForFinished(15000)) << "the program did not quit";
    }
};

TEST_F(DiskFullSyncE2ETest, ConversationsTheSyncCouldNotStoreComeBackAtTheNextStart)
{
    if (!homeOnTmpfs(30))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return readStore(QStringLiteral("SELECT COUNT(*) FROM friend_list")) == "4"; },
        60000));

    // A's stream is lost and kept from signing in again while messages come for A in two
    // conversations; then the disk fills, and A's reconnection takes them over.
    ASSERT_TRUE(m_server->command(QStringLiteral("close-before-auth on")).startsWith(u"OK"));
    ASSERT_TRUE(m_server->command(QStringLiteral("close-streams")).startsWith(u"OK"));
    ASSERT_TRUE(waitUntil([&] { return m_server->streams().isEmpty(); }, 10000));
    for (const Waiting& w : kWaiting)
        ASSERT_TRUE(m_server
                        ->command(QStringLiteral("route-messages %1 %2 %3")
                                      .arg(PhoneA)
                                      .arg(w.count)
                                      .arg(*w.phone))
                        .startsWith(u"OK"));
    const QString filler = TestSupport::fillDisk(m_home);
    ASSERT_FALSE(filler.isEmpty());
    const int negotiations = m_server->reportLines(QStringLiteral("session-negotiate ")).size();
    ASSERT_TRUE(m_server->command(QStringLiteral("close-before-auth off")).startsWith(u"OK"));
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("offline-delivered "), 30000).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_server->reportLines(QStringLiteral("session-negotiate ")).size() >
                   negotiations;
        },
        30000));
    ASSERT_TRUE(waitUntil([&] { return !alertsOver(main).isEmpty(); }, 30000))
        << "nobody was told that the disk is full";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("disk-full-sync-1-full.png")));
    bool lost = false;
    for (const Waiting& w : kWaiting)
        lost = lost || held(w) != routed(w);
    ASSERT_TRUE(lost) << "the full disk took nothing";

    // Room again; the program is started anew, not reconnected.
    ASSERT_TRUE(QFile::remove(filler));
    for (const QString& alert : alertsOver(main)) {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
        key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(waitUntil([&] { return alertsOver(main).isEmpty(); }, 10000));
    quitFromTheMenu(main);
    main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    for (const Waiting& w : kWaiting) {
        SCOPED_TRACE(w.peerJid);
        EXPECT_TRUE(waitUntil([&] { return held(w) == routed(w); }, 60000))
            << "held " << held(w).toStdString() << ", routed " << routed(w).toStdString();
    }
    // The list shows both, the second row below the first.
    EXPECT_TRUE(
        waitUntil([&] { return inkIn(region(main, QRect(75, 152, 240, 52))) > 100; }, 20000))
        << "the second conversation is not in the list";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("disk-full-sync-2-restarted.png")));
    EXPECT_TRUE(alertsOver(main).isEmpty());
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
