/*
 * Checks how NotificationCenter hands a posted notification to the observers registered under its
 * name. Callbacks run in the order they were added, on the thread that posts, and before post()
 * returns, so the tests read their results right after it. Observers may be added or removed while
 * a post is under way, and one test fixes what that post still delivers.
 */
#include "Platform/NotificationCenter.h"

#include <QtCore/QThread>
#include <gtest/gtest.h>

namespace {

TEST(NotificationCenterTest, DeliversByNameInOrderWithObjectAndUserInfo)
{
    NotificationCenter center;
    QStringList calls;
    Notification got;
    center.addObserver(QStringLiteral("Notification_networkReachable"), [&](const Notification& n) {
        calls << QStringLiteral("first");
        got = n;
    });
    center.addObserver(QStringLiteral("Notification_networkReachable"),
                       [&](const Notification&) { calls << QStringLiteral("second"); });
    center.addObserver(QStringLiteral("tableRefresh"),
                       [&](const Notification&) { calls << QStringLiteral("other"); });

    center.post(QStringLiteral("Notification_networkReachable"), 2,
                {{QStringLiteral("key"), QStringLiteral("值")}});
    // The "tableRefresh" observer must stay silent, and the other two must run in the order they
    // were added.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(got.name, QStringLiteral("Notification_networkReachable"));
    EXPECT_EQ(got.object.toInt(), 2);
    EXPECT_EQ(got.userInfo.value(QStringLiteral("key")).toString(), QStringLiteral("值"));

    calls.clear();
    center.post(QStringLiteral("nobody listens"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST(NotificationCenterTest, RemovedObserversHearNothing)
{
    NotificationCenter center;
    int a = 0;
    int b = 0;
    const quint64 tokenA =
        center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++a; });
    center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++b; });
    // Zero is not a valid token, so it can stand for no observer, as laterToken does in the next
    // test.
    EXPECT_NE(tokenA, 0u);
    center.removeObserver(tokenA);
    // Removing a token twice, or one that was not handed out, must do nothing and leave the other
    // observer in place.
    center.removeObserver(tokenA);
    center.removeObserver(987654);
    center.post(QStringLiteral("n"));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(NotificationCenterTest, ObserverMayRemoveAnotherOrAddDuringPost)
{
    NotificationCenter center;
    int later = 0;
    int added = 0;
    quint64 laterToken = 0;
    // laterToken is captured by reference, so the callback sees the value assigned after this
    // registration. The list of observers changes while this callback runs, which post() has to
    // withstand.
    center.addObserver(QStringLiteral("n"), [&](const Notification&) {
        center.removeObserver(laterToken);
        center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++added; });
    });
    laterToken = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++later; });

    center.post(QStringLiteral("n"));
    EXPECT_EQ(later, 0) << "removed during the post, so skipped";
    EXPECT_EQ(added, 0) << "added during the post, so heard from the next one";
    center.post(QStringLiteral("n"));
    // The second post reaches the observer added during the first and adds another that has to
    // wait, so the count is 1 and not 2.
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenterTest, DeliversOnThePostingThread)
{
    QThread* seen = nullptr;
    // The default center outlives this test and the callback writes to a local variable, so the
    // token must be removed before returning.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("threaded"), [&](const Notification&) { seen = QThread::currentThread(); });
    QThread* poster = QThread::create(
        [] { NotificationCenter::defaultCenter().post(QStringLiteral("threaded")); });
    poster->start();
    // Waiting for the thread makes seen ready to read, and poster is compared before it is
    // deleted.
    poster->wait();
    EXPECT_EQ(seen, poster);
    delete poster;
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
