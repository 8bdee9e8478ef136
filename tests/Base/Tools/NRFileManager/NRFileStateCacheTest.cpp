/*
 * Checks the cache that keeps one speed and progress entry per message id and serves it on its own
 * dispatch queue. Updates, removals and questions take effect in the order they are called, so a
 * question sees what was queued before it. The tests rely on that order: lookUp() asks, then waits
 * for the queue to get past the question before it reads the answer.
 */
#include "Base/Tools/NRFileManager/NRFileStateCache.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Platform/DispatchQueue.h"
#include "support/TestSupport.h"

#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace {

std::shared_ptr<NBChatFileMsg> fileMsg(qint64 id)
{
    auto message = std::make_shared<NBChatFileMsg>();
    message->msgId = id;
    return message;
}

struct Answer
{
    QString speed;
    float progress = -1;
};

// Asks the cache and waits until everything queued before the question has run.
std::optional<Answer> lookUp(NRFileStateCache& cache, qint64 id)
{
    std::mutex mutex;
    std::optional<Answer> answer;
    // The handler runs on the cache's queue and writes to locals of this function, hence the
    // mutex. Without an entry it is not called and `answer` stays empty.
    cache.getFileMsgSpeedAndProcess(fileMsg(id), [&](const QString& speed, float progress) {
        std::lock_guard lock(mutex);
        answer = Answer{speed, progress};
    });
    // An empty block is enough: sync() returns once it has run, which is after the question queued
    // before it. Returning earlier would leave the handler with dangling references.
    cache.fileTransCacheQueue().sync([] {});
    std::lock_guard lock(mutex);
    return answer;
}

TEST(NRFileStateCacheTest, EntriesByMessageId)
{
    NRFileStateCache cache;
    EXPECT_FALSE(lookUp(cache, 1)) << "no entry calls no handler";

    cache.addOrUpdateFileMsg(fileMsg(1), 0.5f, QStringLiteral("12KB/S"));
    auto answer = lookUp(cache, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->progress, 0.5f);
    EXPECT_EQ(answer->speed, QStringLiteral("12KB/S"));

    // Another record with the same id shares the entry.
    cache.addOrUpdateFileMsgWithId(1, 0.75f, QStringLiteral("3M/S"));
    answer = lookUp(cache, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->progress, 0.75f);
    EXPECT_EQ(answer->speed, QStringLiteral("3M/S"));

    cache.removeFileMsgWithID(99);
    EXPECT_TRUE(lookUp(cache, 1));
    cache.removeFileMsg(fileMsg(1));
    EXPECT_FALSE(lookUp(cache, 1));
}

TEST(NRFileStateCacheTest, RemovalRightAfterAnUpdateWins)
{
    NRFileStateCache cache;
    for (int i = 0; i < 200; ++i) {
        // A removal that overtook its update would leave the entry behind for the second loop to
        // find.
        cache.addOrUpdateFileMsgWithId(i, 0.1f, QString());
        cache.removeFileMsgWithID(i);
    }
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(lookUp(cache, i)) << i;
}

TEST(NRFileStateCacheTest, HandlerRunsOnTheCacheQueueAndWritersNeverWait)
{
    NRFileStateCache cache;
    std::atomic<bool> release{false};
    // A busy queue must not hold up a writer.
    cache.fileTransCacheQueue().async([&] {
        while (!release)
            QThread::yieldCurrentThread();
    });
    // The block above still holds the queue, and `release` is set further down on this same
    // thread, so a writer that waited for the queue would hang the test here.
    cache.addOrUpdateFileMsgWithId(5, 1.0f, QStringLiteral("1B/S"));
    std::atomic<bool> onQueue{false};
    cache.getFileMsgSpeedAndProcess(fileMsg(5), [&](const QString&, float) {
        onQueue = cache.fileTransCacheQueue().isCurrent();
        // Work queued from the queue itself runs at once.
        cache.removeFileMsgWithID(5);
    });
    release = true;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return onQueue.load(); }));
    EXPECT_FALSE(lookUp(cache, 5));
}

TEST(NRFileStateCacheTest, SharedInstanceUsesItsNamedQueue)
{
    NRFileStateCache& cache = NRFileStateCache::shareInstance();
    EXPECT_EQ(&cache, &NRFileStateCache::shareInstance());
    EXPECT_EQ(cache.fileTransCacheQueue().label(), QStringLiteral("com.NRFileStateCache.queue"));
    EXPECT_NE(cache.fileTransCacheQueueTag(), nullptr);
}

} // namespace
