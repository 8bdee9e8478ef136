// ctest-label: store
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A database on a small tmpfs of its own, written until the disk is full, freed and filled
// again: each full disk is told once, however many writes it refuses.
class DBDiskFullTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mount = TestSupport::mountTmpfs(QStringLiteral("diskfull"), 4 * 1024);
        if (m_mount.isEmpty())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        m_observer = NotificationCenter::defaultCenter().addObserver(
            DBDiskFull::notificationName(), [this](const Notification&) { ++m_told; });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_queue.reset();
        TestSupport::unmountTmpfs(m_mount);
    }

    void fill() { ASSERT_FALSE(TestSupport::fillDisk(m_mount).isEmpty()); }

    // Rows of 8 KiB, each its own transaction; how many were refused.
    int write(int rows)
    {
        int refused = 0;
        m_queue->inDatabase([&](DBConnection& db) {
            for (int i = 0; i < rows; ++i) {
                if (!db.exec(QStringLiteral("INSERT INTO t(b) VALUES (?)"),
                             {QByteArray(8 * 1024, char('a' + i % 26))}))
                    ++refused;
            }
        });
        return refused;
    }

    QString m_mount;
    std::shared_ptr<DBQueue> m_queue;
    quint64 m_observer = 0;
    std::atomic<int> m_told{0};
};

TEST_F(DBDiskFullTest, EachFullDiskIsToldOnce)
{
    m_queue = DBQueue::open(m_mount + QStringLiteral("/store.sqlite"));
    ASSERT_TRUE(m_queue);
    m_queue->inDatabase(
        [](DBConnection& db) { ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t(b BLOB)"))); });
    EXPECT_EQ(write(20), 0);
    EXPECT_EQ(m_told, 0);

    fill();
    EXPECT_GT(write(200), 50);
    EXPECT_EQ(m_told, 1);
    EXPECT_TRUE(DBDiskFull::isFull());

    ASSERT_TRUE(QFile::remove(m_mount + QStringLiteral("/filler")));
    EXPECT_EQ(write(5), 0);
    EXPECT_FALSE(DBDiskFull::isFull());
    EXPECT_EQ(m_told, 1);

    fill();
    EXPECT_GT(write(200), 50);
    EXPECT_EQ(m_told, 2);
}

} // namespace
