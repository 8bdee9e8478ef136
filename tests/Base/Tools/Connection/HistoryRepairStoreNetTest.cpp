// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

// What the repair leaves in the store, and what it asks of the server, when the store or the
// server cannot give it everything.
class HistoryRepairStoreNetTest : public HistoryRepairFixture
{
protected:
    // A signed in, its first pass over an empty list done, and B's `count` messages stored as
    // they came in.
    void signInWithMessagesFromB(int count)
    {
        signInFirstTime();
        if (HasFatalFailure())
            return;
        // B's profile is known, so that no answer about him writes to the store later.
        ASSERT_TRUE(writeAProfile(QStringLiteral("200002")));
        ASSERT_EQ(server->command(
                      QStringLiteral("route-messages %1 %2 %3").arg(PhoneA).arg(count).arg(PhoneB)),
                  QStringLiteral("OK %1").arg(count));
        ASSERT_TRUE(waitUntil([&] { return fromB(QStringLiteral("COUNT(*)")) == count; }, 30000));
        // The conversation list's row follows the last of them.
        ASSERT_TRUE(waitUntil([&] {
            return scalar(QStringLiteral("SELECT _msgID FROM chat_conversation WHERE _userJID = "
                                         "'200002@q'"))
                       .toInt() == count;
        }));
    }
    // B's 30 messages, of which 11 to 25 are lost before any pass looked at them.
    void signInWithAHoleFromB()
    {
        signInWithMessagesFromB(30);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                        "_msgID BETWEEN 11 AND 25")));
    }
    static QString anchor()
    {
        return scalar(QStringLiteral("SELECT _value FROM sync_tag WHERE _key = "
                                     "'SessionLastAnchor'"))
            .toString();
    }
    // The conversation list brought in step, as a push of the session service makes it: the
    // anchor moves on, and what the store owed is written with it.
    void syncTheList()
    {
        const QString before = anchor();
        XMPPManager::sharedInstance().syncTheSessionList();
        ASSERT_TRUE(waitUntil([&] { return anchor() != before; }, 15000));
    }
    static bool waitUntilIdleAfter(quint64 passes, int timeoutMs = 15000)
    {
        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        return waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); },
                         timeoutMs);
    }
    // A write of the store's that owes nothing, as the directory's and the presence's are.
    static bool writeAProfile(const QString& id)
    {
        auto user = std::make_shared<AppUser>();
        user->profileId = id;
        user->account = id;
        user->Jid = id + QStringLiteral("@q");
        return DBserver::sharedInstance().insertUserInfo(user);
    }
    // B's ranges asked of the history service, answered by it or canned.
    QStringList rangesAskedOfB()
    {
        return server->reportLines(QStringLiteral("history.vane"))
            .filter(QStringLiteral("<jid>%1</jid><sequences>[").arg(JidB));
    }
    static QString storedNumbersOfB()
    {
        return scalar(
                   QStringLiteral("SELECT group_concat(_msgID) FROM (SELECT DISTINCT _msgID FROM "
                                  "msg_center WHERE _fromUser = '200002@q' AND _sndState = 1 "
                                  "ORDER BY _msgID)"))
            .toString();
    }
};

enum class Episode { DiskFull, ReadOnly };

class EpisodeEndNetTest : public HistoryRepairStoreNetTest,
                          public ::testing::WithParamInterface<Episode>
{
};

// The disk fills up, or the store's folder takes no writes, while nothing is owed; once it has
// room, or takes writes again, with no other write to end it, the store is tried and a pass
// fills what was lost meanwhile.
TEST_P(EpisodeEndNetTest, AnEpisodeThatEndsWithNothingOwedStartsAPass)
{
    if (!storeOnTmpfs(8 * 1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    signInWithAHoleFromB();
    if (HasFatalFailure())
        return;
    // The pass due for the hole was skipped by the episode, and what the store owed was written
    // before it began, as the last anchor or pass wrote it.
    ASSERT_TRUE(DBserver::sharedInstance().storeOwedServerNewest());
    const quint64 passes = HistoryRepairer::sharedInstance().passesFinished();

    QString filler;
    if (GetParam() == Episode::DiskFull) {
        filler = TestSupport::fillDisk(m_tmpfs);
        ASSERT_FALSE(filler.isEmpty());
        EXPECT_FALSE(writeAProfile(QStringLiteral("300001")));
        ASSERT_TRUE(DBDiskFull::isFull());
        ASSERT_TRUE(QFile::remove(filler));
    } else {
        // A folder of the data root that refuses writes, as the program reports its lock file's
        // or an unlockable data folder's; the store itself still takes them.
        const QString refusing = TestSupport::mountTmpfs(QStringLiteral("refusing"), 64);
        ASSERT_FALSE(refusing.isEmpty());
        const bool readOnly = TestSupport::remountTmpfs(refusing, true);
        if (readOnly)
            DBWriteFault::noteUnwritable(refusing + QStringLiteral("/Tessel.lock"));
        const bool faulty = DBWriteFault::isFaulty();
        TestSupport::unmountTmpfs(refusing);
        ASSERT_TRUE(readOnly);
        ASSERT_TRUE(faulty);
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 30 &&
                   HistoryRepairer::sharedInstance().passesFinished() > passes;
        },
        30000))
        << "stored " << storedNumbersOfB().toStdString();
    EXPECT_FALSE(DBDiskFull::isFull());
    EXPECT_FALSE(DBWriteFault::isFaulty());
}

INSTANTIATE_TEST_SUITE_P(Episodes, EpisodeEndNetTest,
                         ::testing::Values(Episode::DiskFull, Episode::ReadOnly),
                         [](const ::testing::TestParamInfo<Episode>& info) {
                             return std::string(info.param == Episode::DiskFull ? "diskFull"
                                                                                : "readOnly");
                         });

// A history page of which nothing could be stored is no success: the page's caller learns it,
// the anchor's write mark sees it, and its numbers stay owed until a pass stores them.
TEST_F(HistoryRepairStoreNetTest, AHistoryPageThatStoredNothingIsAFailure)
{
    if (!storeOnTmpfs(8 * 1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    signInWithAHoleFromB();
    if (HasFatalFailure())
        return;
    const QString filler = TestSupport::fillDisk(m_tmpfs);
    ASSERT_FALSE(filler.isEmpty());
    const DBserver::WriteMark mark = DBserver::sharedInstance().writeMark();

    std::optional<bool> result;
    XMPPManager::sharedInstance().getMsgRecord(JidB, 0, 25, 15, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_FALSE(*result) << "a page the store refused was reported stored";
    EXPECT_FALSE(DBserver::sharedInstance().storeSyncTag(QStringLiteral("SessionLastAnchor"),
                                                         QStringLiteral("S-after"), mark));
    EXPECT_EQ(DBserver::sharedInstance().serverNewestOfConversations().value(JidB).owedFrom, 11);

    // Once there is room, what the page owed is stored without a page or a sign-in.
    const quint64 passes = HistoryRepairer::sharedInstance().passesFinished();
    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(waitUntil(
        [&] {
            return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 30 &&
                   HistoryRepairer::sharedInstance().passesFinished() > passes;
        },
        30000))
        << "stored " << storedNumbersOfB().toStdString();
}

// A number whose message the history answer carries but the store cannot keep (no body here) is
// settled: the pass that asked for it is whole, and neither a later pass nor the next session's
// asks for it again.
TEST_F(HistoryRepairStoreNetTest, ANumberAnsweredWithoutAMessageToKeepIsNotAskedAgain)
{
    signInWithMessagesFromB(20);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "_msgID BETWEEN 6 AND 10")));
    // The server's answer to the hole: 6 to 10, of which 8 has no body.
    QString items;
    for (int n = 6; n <= 10; ++n) {
        const QString body =
            n == 8 ? QString()
                   : QStringLiteral("<body type=\"1\">&lt;sections&gt;&lt;s type=\"0\"&gt;第%1条"
                                    "&lt;/s&gt;&lt;/sections&gt;</body>")
                         .arg(n);
        const QString stanza =
            QStringLiteral("<message from=\"200002@q/mac\" to=\"200001@q\" type=\"chat\" "
                           "id=\"settled-%1\">%2<x xmlns=\"jabber:x:data\" type=\"result\"><field "
                           "var=\"sequence\"><value>%1</value></field><field var=\"date\"><value>"
                           "2026-12-25 10:00:0%3.000</value></field><field var=\"status\"><value>"
                           "0</value></field></x></message>")
                .arg(n)
                .arg(body)
                .arg(n % 10);
        items += QStringLiteral("<item jid='200002@q'>") + stanza.toHtmlEscaped() +
                 QStringLiteral("</item>");
    }
    ASSERT_TRUE(server
                    ->command(QStringLiteral("iq-answer history.q history.vane <query "
                                             "xmlns='history.vane'>") +
                              items + QStringLiteral("</query>"))
                    .startsWith(u"OK"));
    server->command(QStringLiteral("clear-report"));
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    quint64 passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(
        waitUntil([&] { return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 19; }, 15000))
        << storedNumbersOfB().toStdString();
    ASSERT_TRUE(waitUntilIdleAfter(passes));
    EXPECT_EQ(rangesAskedOfB().size(), 1) << rangesAskedOfB().join(u'\n').toStdString();
    // A later pass of this session finds the conversation whole.
    passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntilIdleAfter(passes));
    EXPECT_EQ(rangesAskedOfB().size(), 1) << rangesAskedOfB().join(u'\n').toStdString();

    // The next session's pass reads the settled number from the store.
    ASSERT_TRUE(server->command(QStringLiteral("iq-clear")).startsWith(u"OK"));
    repairer.reset();
    DevServerClientGuard::endTestSession();
    server->command(QStringLiteral("clear-report"));
    passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(waitUntilIdleAfter(passes));
    passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntilIdleAfter(passes));
    EXPECT_TRUE(rangesAskedOfB().isEmpty()) << rangesAskedOfB().join(u'\n').toStdString();
    EXPECT_EQ(fromB(QStringLiteral("COUNT(DISTINCT _msgID)")), 19);
}

// The newest number the server gave a conversation is read from the store: a session whose
// conversation list has nothing new to say of it still knows it, as the chat page needs.
TEST_F(HistoryRepairStoreNetTest, TheServersNewestNumberOutlivesTheSession)
{
    signInWithMessagesFromB(12);
    if (HasFatalFailure())
        return;
    syncTheList();
    if (HasFatalFailure())
        return;
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    EXPECT_EQ(repairer.serverNewest(JidB), 12);
    repairer.reset();
    DevServerClientGuard::endTestSession();
    EXPECT_EQ(repairer.serverNewest(JidB), 0) << "known without a session";

    const quint64 passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(waitUntilIdleAfter(passes));
    EXPECT_EQ(repairer.serverNewest(JidB), 12);
}

// A headline of the little helper taken in live notes its number as other live messages do, so
// that a pass looks for what came before it.
TEST_F(HistoryRepairStoreNetTest, AHelperMessageTakenInLiveNotesItsNumber)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    const quint64 passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(waitUntilIdleAfter(passes));
    const QString helper = LittleHelperAddress::jid();
    // Friend requests reach A as the helper's headlines.
    for (const QString& from : {PhoneB, QStringLiteral("13800000009")})
        ASSERT_TRUE(server->command(QStringLiteral("contact-request %1 %2").arg(from, PhoneA))
                        .startsWith(u"OK"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return scalar(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE _fromUser = '%1'")
                              .arg(helper))
                       .toInt() == 2;
        },
        15000));
    const qint64 newest =
        scalar(
            QStringLiteral("SELECT MAX(_msgID) FROM msg_center WHERE _fromUser = '%1'").arg(helper))
            .toLongLong();
    ASSERT_GT(newest, 0);
    EXPECT_EQ(DBserver::sharedInstance().serverNewestOfConversations().value(helper).newest,
              newest);
}

} // namespace
