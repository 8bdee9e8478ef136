// ctest-label: net ui
// ctest-timeout: 240
// While the store takes no writes, the conversation list whose page it refused is asked once,
// not again after every pause; once the store takes writes, the list is asked again and its
// anchor moves.
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Frame/DataFolderHold.h"
#include "Platform/Widgets/SingleInstance.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Longer than several of the test's retry pauses, and than the pause of the watch for room.
constexpr int kSpanMs = 3000;

enum class NoWrites {
    // The store's folder is mounted read-only: its lock cannot be made and the store is only
    // read; it takes writes again at the next sign-in once the folder does.
    UnlockableFolder,
    // The disk has no room at the sign-in: the store is only read until there is room.
    FullDiskAtSignIn,
    // The disk fills up while the store is open for writing.
    FullDiskInSession,
};

struct Case
{
    const char* name;
    NoWrites kind;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

class SessionListNoWritesNetTest : public HistoryRepairFixture
{
protected:
    void SetUp() override
    {
        HistoryRepairFixture::SetUp();
        XMPPManager::setListRetryPacingForTesting(100, 400);
    }
    void TearDown() override
    {
        DBserver::sharedInstance().setFolderHold(nullptr);
        m_instance.reset();
        if (!m_filler.isEmpty())
            QFile::remove(m_filler);
        XMPPManager::setListRetryPacingForTesting(3000, 5 * 60 * 1000);
        HistoryRepairFixture::TearDown();
    }

    // As the program wires its data folder's lock when it starts, here on the store's own folder.
    void holdTheStoresFolder()
    {
        m_instance = std::make_unique<SingleInstance>(
            QStringLiteral("tessel-test-") + QUuid::createUuid().toString(QUuid::Id128), m_tmpfs);
        holdStoreFolderWith(*m_instance);
    }
    // The store's files are let go, so that its folder can be mounted read-only.
    void endSession()
    {
        HistoryRepairer::sharedInstance().reset();
        DevServerClientGuard::endTestSession();
        const QString path = DBserver::sharedInstance().currentDBPath();
        EXPECT_TRUE(waitUntil([&] { return !DBFileHealth::runningCheck(path); }, 10000));
        DBserver::sharedInstance().closeDB();
    }
    void routeOneFromB()
    {
        ASSERT_EQ(server->command(QStringLiteral("route-messages %1 1 %2").arg(PhoneA, PhoneB)),
                  QStringLiteral("OK 1"));
    }
    static QString anchor()
    {
        return scalar(QStringLiteral("SELECT _value FROM sync_tag WHERE _key = "
                                     "'SessionLastAnchor'"))
            .toString();
    }
    // As the server received them, answered or refused.
    QStringList listAsked()
    {
        return server->reportLines(QStringLiteral("tcp "))
            .filter(QStringLiteral("session.vane"))
            .filter(QStringLiteral("negotiate"));
    }
    static bool takesNoWrites() { return DBWriteFault::storeTakesNoWrites(); }

    // The episode begins; a list with B's new message on it is asked.
    void beginEpisode(NoWrites kind)
    {
        if (kind == NoWrites::FullDiskInSession) {
            m_filler = TestSupport::fillDisk(m_tmpfs);
            ASSERT_FALSE(m_filler.isEmpty());
            server->command(QStringLiteral("clear-report"));
            routeOneFromB();
            ASSERT_TRUE(waitUntil([] { return DBDiskFull::isFull(); }, 15000));
            XMPPManager::sharedInstance().syncTheSessionList();
            return;
        }
        endSession();
        routeOneFromB();
        if (kind == NoWrites::UnlockableFolder) {
            ASSERT_TRUE(TestSupport::remountTmpfs(m_tmpfs, true));
            holdTheStoresFolder();
        } else {
            m_filler = TestSupport::fillDisk(m_tmpfs);
            ASSERT_FALSE(m_filler.isEmpty());
        }
        server->command(QStringLiteral("clear-report"));
        signIn();
    }
    // A signed in on a writable store, B's first message and the list's anchor stored.
    void signInWithOneFromB()
    {
        signInThenRouteFromB(1);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([] { return anchor().startsWith(u'S'); }, 15000));
    }
    // The store takes writes again, as the next write finds (here B's next message, if
    // nothing else wrote first); B's messages stored by then.
    int endEpisode(NoWrites kind)
    {
        if (kind == NoWrites::UnlockableFolder) {
            endSession();
            EXPECT_TRUE(TestSupport::remountTmpfs(m_tmpfs, false));
            signIn();
            return 2;
        }
        EXPECT_TRUE(QFile::remove(m_filler));
        m_filler.clear();
        routeOneFromB();
        return 3;
    }

    std::unique_ptr<SingleInstance> m_instance;
    QString m_filler;
};

class SessionListEpisodeNetTest : public SessionListNoWritesNetTest,
                                  public ::testing::WithParamInterface<Case>
{
};

TEST_P(SessionListEpisodeNetTest, TheListIsAskedOnceAndAgainWhenTheStoreTakesWrites)
{
    const NoWrites kind = GetParam().kind;
    if (!storeOnTmpfs(8 * 1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    signInWithOneFromB();
    if (HasFatalFailure())
        return;
    const QString before = anchor();

    beginEpisode(kind);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(takesNoWrites());
    ASSERT_TRUE(waitUntil([&] { return !listAsked().isEmpty(); }, 15000))
        << server->report().join(u'\n').toStdString();
    EXPECT_FALSE(waitUntil([&] { return listAsked().size() > 1; }, kSpanMs))
        << listAsked().join(u'\n').toStdString();
    EXPECT_TRUE(takesNoWrites());
    EXPECT_EQ(anchor(), before);
    EXPECT_EQ(fromB(QStringLiteral("COUNT(*)")), 1);

    const int stored = endEpisode(kind);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitUntil(
        [&] {
            return fromB(QStringLiteral("COUNT(*)")) == stored && anchor().startsWith(u'S') &&
                   anchor() != before;
        },
        30000))
        << "anchor " << anchor().toStdString() << ", " << listAsked().join(u'\n').toStdString();
    EXPECT_EQ(listAsked().size(), 2) << listAsked().join(u'\n').toStdString();
    EXPECT_FALSE(takesNoWrites());
}

INSTANTIATE_TEST_SUITE_P(Episodes, SessionListEpisodeNetTest,
                         ::testing::Values(Case{"UnlockableFolder", NoWrites::UnlockableFolder},
                                           Case{"FullDiskAtSignIn", NoWrites::FullDiskAtSignIn},
                                           Case{"FullDiskInSession", NoWrites::FullDiskInSession}),
                         caseName);

class SessionListSignInAgainNetTest : public SessionListNoWritesNetTest,
                                      public ::testing::WithParamInterface<Case>
{
};

// Signed out and in again while the disk is still full, well before the pause of the watch for
// room the ended session left waiting runs out: room made only after that watch is gone, the
// next session's store is tried by itself, the episode ends, and B's message and the list's
// page refused meanwhile are stored, with no other write.
TEST_P(SessionListSignInAgainNetTest, TheNextSessionsStoreIsTriedOnceThereIsRoom)
{
    if (!storeOnTmpfs(8 * 1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    signInWithOneFromB();
    if (HasFatalFailure())
        return;
    const QString before = anchor();
    beginEpisode(GetParam().kind);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([] { return DBDiskFull::isFull(); }, 15000));

    AppCenter::sharedInstance().logOut();
    DevServerClientGuard::endTestSession();
    drainMainQueue();
    const LogCapture log;
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil(
        [&] { return log.count(QStringLiteral("the store takes no writes; the pass waits")) > 0; },
        15000))
        << log.lines().join(u'\n').toStdString();
    // Past the ended session's watch: nothing ends the episode while the disk stays full.
    EXPECT_FALSE(waitUntil([] { return !DBDiskFull::isFull(); }, kSpanMs));

    ASSERT_TRUE(QFile::remove(m_filler));
    m_filler.clear();
    EXPECT_TRUE(waitUntil(
        [&] {
            return !DBDiskFull::isFull() && fromB(QStringLiteral("COUNT(*)")) == 2 &&
                   anchor().startsWith(u'S') && anchor() != before;
        },
        20000))
        << "full " << DBDiskFull::isFull() << ", stored " << fromB(QStringLiteral("COUNT(*)"))
        << ", anchor " << anchor().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Episodes, SessionListSignInAgainNetTest,
                         ::testing::Values(Case{"FullDiskAtSignIn", NoWrites::FullDiskAtSignIn},
                                           Case{"FullDiskInSession", NoWrites::FullDiskInSession}),
                         caseName);

// A list request the server refuses is asked again after its pause, whatever the store; the
// page it brings once answered, which the store refuses, ends the asking.
TEST_F(SessionListNoWritesNetTest, AFailedRequestIsStillAskedAgainAfterItsPause)
{
    if (!storeOnTmpfs(8 * 1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    signInWithOneFromB();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(server->command(QStringLiteral("iq-error session.q session.vane 0000500 500")),
              QStringLiteral("OK"));
    beginEpisode(NoWrites::UnlockableFolder);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(takesNoWrites());
    ASSERT_TRUE(waitUntil([&] { return listAsked().size() >= 3; }, 15000))
        << listAsked().join(u'\n').toStdString();

    ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    // The page's history asks for each conversation's newest number alone, a repair pass for
    // ranges.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !server->reportLines(QStringLiteral("history "))
                        .filter(QRegularExpression(QRegularExpression::escape(JidB) +
                                                   QStringLiteral(":\\d+(?: |$)")))
                        .isEmpty();
        },
        15000))
        << server->report().join(u'\n').toStdString();
    const qsizetype asked = listAsked().size();
    EXPECT_FALSE(waitUntil([&] { return listAsked().size() > asked; }, kSpanMs))
        << listAsked().mid(asked).join(u'\n').toStdString();
}

} // namespace
