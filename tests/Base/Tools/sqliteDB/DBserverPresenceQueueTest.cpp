// ctest-label: store
#include "StoreFixture.h"

#include "Message/Main/Model/NBCacheManager.h"
#include "support/TestSupport.h"

#include <thread>
#include <vector>

namespace {

// The assignment happens while the test binary initialises its globals, so it is in place before a
// fixture opens the store.
const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

// Reports are queued in the store and written later, so the tests look at the table directly to
// tell what has been written from what is still waiting.
class PresenceQueueTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT returns from SetUp at once, so the store is not opened unless the
        // initialiser above has run.
        ASSERT_TRUE(kNoSecretService);
        StoreTest::SetUp();
    }
    void TearDown() override
    {
        // Reports still waiting must be written while this test's database is selected, otherwise
        // they could land in the next test's.
        store().flushPresenceInfo();
        StoreTest::TearDown();
    }

    // The row as stored, without writing what waits.
    static QString storedRow(const QString& jid)
    {
        // Plain SQL is used because the store's own reads take queued reports into account. The
        // columns are joined in the order of the report text, and an empty result means that no
        // row exists yet.
        const QList<QVariantMap> rows = sql(
            QStringLiteral("SELECT _isPhoneOnline || ',' || _phoneType || ',' || _isPcOnline || "
                           "',' || _pcStatus AS p FROM presence_info WHERE _userJID = ?"),
            {jid});
        return rows.isEmpty() ? QString() : rows.last().value(QStringLiteral("p")).toString();
    }
};

TEST_F(PresenceQueueTest, ReportsAreWrittenInTheBackgroundAndTheLastOneWins)
{
    AppCenter& center = AppCenter::sharedInstance();
    const QString jid = QStringLiteral("quick@q");
    // The second argument picks the half of the state: 1 sets the phone fields, 2 the PC fields.
    // The three calls therefore add up to "1,Android,1,忙碌", with the last PC status replacing the
    // one before.
    center.setStatusWithJid(jid, 1, QStringLiteral("1"), QStringLiteral("Android"));
    center.setStatusWithJid(jid, 2, QStringLiteral("1"), QStringLiteral("在线"));
    center.setStatusWithJid(jid, 2, QStringLiteral("1"), QStringLiteral("忙碌"));
    // The cache answers at once.
    EXPECT_EQ(NBCacheManager::sharedInstance().presenceForJid(jid),
              QStringLiteral("1,Android,1,忙碌"));
    // The wait ends with the first row seen, so that row must already hold the final state.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !storedRow(jid).isEmpty(); }));
    EXPECT_EQ(storedRow(jid), QStringLiteral("1,Android,1,忙碌"));
    EXPECT_EQ(count(QStringLiteral("presence_info"), QStringLiteral("_userJID = ?"), {jid}), 1);
}

TEST_F(PresenceQueueTest, ReadsAndSingleWritesSeeEverythingQueuedBefore)
{
    store().queuePresenceInfo(QStringLiteral("1,iPhone,0,离线"), QStringLiteral("a@q"));
    store().queuePresenceInfo(QStringLiteral("0,离线,0,离线"), QStringLiteral("b@q"));
    // No wait and no flush come before this read, so it has to account for the queue by itself.
    const QMap<QString, QString> all = store().getAllPresence();
    EXPECT_EQ(all.value(QStringLiteral("a@q")), QStringLiteral("1,iPhone,0,离线"));
    EXPECT_EQ(all.value(QStringLiteral("b@q")), QStringLiteral("0,离线,0,离线"));

    // A single write never lands before an older report of the same contact.
    store().queuePresenceInfo(QStringLiteral("1,Android,1,在线"), QStringLiteral("a@q"));
    ASSERT_TRUE(store().insertPresenceInfo(QStringLiteral("0,离线,1,离开"), QStringLiteral("a@q")));
    EXPECT_EQ(storedRow(QStringLiteral("a@q")), QStringLiteral("0,离线,1,离开"));
    // Running the event loop for 120 ms gives a late background write the chance to appear; the
    // older queued report must not overwrite the newer row.
    TestSupport::pumpFor(120);
    EXPECT_EQ(storedRow(QStringLiteral("a@q")), QStringLiteral("0,离线,1,离开"));
}

// Each thread reports its own contacts, so the order per contact is fixed although the threads
// interleave. That makes the last round the expected value everywhere.
TEST_F(PresenceQueueTest, FloodFromManyThreadsLosesNothing)
{
    constexpr int Threads = 4;
    constexpr int Contacts = 1500;
    std::vector<std::thread> reporters;
    for (int t = 0; t < Threads; ++t) {
        reporters.emplace_back([t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < Contacts; ++i) {
                    // The round goes into the PC online field, so a row left at 0 or 1 would
                    // reveal a lost or reordered report. In all 4 × 1500 × 3 = 18000 reports must
                    // shrink to 6000 rows holding 2.
                    DBserver::sharedInstance().queuePresenceInfo(
                        QStringLiteral("1,t%1,%2,r").arg(t).arg(round),
                        QStringLiteral("c%1-%2@q").arg(t).arg(i));
                }
            }
        });
    }
    // All reporters must be done before the flush, or reports queued after it would be missing
    // from the counts.
    for (std::thread& reporter : reporters)
        reporter.join();
    ASSERT_TRUE(store().flushPresenceInfo());
    EXPECT_EQ(count(QStringLiteral("presence_info")), Threads * Contacts);
    EXPECT_EQ(count(QStringLiteral("presence_info"), QStringLiteral("_isPcOnline = 2")),
              Threads * Contacts);
    EXPECT_EQ(storedRow(QStringLiteral("c3-1499@q")), QStringLiteral("1,t3,2,r"));
}

TEST_F(PresenceQueueTest, SignOutWritesWhatWaitsIntoTheAccountsDatabase)
{
    const QString account = store().currentDBPath();
    store().queuePresenceInfo(QStringLiteral("1,iPhone,1,在线"), QStringLiteral("late@q"));
    AppCenter::sharedInstance().clearData();
    // The checks below mean something only if signing out really switched to another database.
    ASSERT_NE(store().currentDBPath(), account);
    EXPECT_TRUE(storedRow(QStringLiteral("late@q")).isEmpty()) << "landed in the placeholder";
    // Going back to the account's database shows that the report was written there before the
    // switch.
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(storedRow(QStringLiteral("late@q")), QStringLiteral("1,iPhone,1,在线"));
}

} // namespace
