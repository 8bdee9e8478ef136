/*
 * Checks that Keychain still stores, replaces and deletes secrets when no Secret Service can be
 * reached. The suite setup points the session bus at a dead address and installs a log sink that
 * counts the warnings about it. Both tests then use the same process-wide Keychain and share that
 * count, which has to be one after any number of calls.
 */
#include "Platform/Keychain.h"

#include "Platform/Log.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace {

// No Secret Service can answer: the session bus address leads nowhere.
class KeychainFallbackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Set before either test calls Keychain, so that its first attempt to reach the service
        // already meets the dead address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-no-bus");
        previous = Log::setSink([](LogLevel level, const QString& line) {
            if (level == LogLevel::Warning && line.contains(QStringLiteral("Secret Service")))
                ++warnings;
        });
    }
    static void TearDownTestSuite() { Log::setSink(previous); }

    // Not reset between tests, so each can expect exactly 1, whichever runs first or if it runs
    // alone.
    static inline int warnings = 0;
    static inline Log::Sink previous;
};

TEST_F(KeychainFallbackTest, KeepsSecretsInMemoryWithOneWarning)
{
    EXPECT_FALSE(Keychain::isPersistent());
    EXPECT_FALSE(Keychain::password(QStringLiteral("s"), QStringLiteral("a")).has_value());

    ASSERT_TRUE(
        Keychain::setPassword(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("一")));
    ASSERT_TRUE(
        Keychain::setPassword(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("二")));
    // The same account under another service: "三" must neither replace "二" nor go when "s" is
    // deleted.
    ASSERT_TRUE(
        Keychain::setPassword(QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("三")));
    EXPECT_EQ(Keychain::password(QStringLiteral("s"), QStringLiteral("a")), QStringLiteral("二"));
    EXPECT_EQ(Keychain::password(QStringLiteral("t"), QStringLiteral("a")), QStringLiteral("三"));

    EXPECT_TRUE(Keychain::deletePassword(QStringLiteral("s"), QStringLiteral("a")));
    EXPECT_FALSE(Keychain::deletePassword(QStringLiteral("s"), QStringLiteral("a")));
    EXPECT_FALSE(Keychain::password(QStringLiteral("s"), QStringLiteral("a")).has_value());
    EXPECT_TRUE(Keychain::password(QStringLiteral("t"), QStringLiteral("a")).has_value());

    EXPECT_FALSE(Keychain::isPersistent());
    EXPECT_EQ(warnings, 1);
}

TEST_F(KeychainFallbackTest, NothingReachesTheDisk)
{
    const QString secret = QStringLiteral("never-on-disk-7f3a");
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("s"), QStringLiteral("disk"), secret));
    const QString home = qEnvironmentVariable("TESSEL_HOME");
    // With an empty home the walk below would search some other folder and prove nothing.
    ASSERT_FALSE(home.isEmpty());
    QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
    }
    EXPECT_EQ(warnings, 1);
}

} // namespace
