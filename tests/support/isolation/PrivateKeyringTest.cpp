// ctest-keyring
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

namespace {

// Checks from inside the test's own session that org.freedesktop.secrets has an owner on the
// session bus, that this bus is not the outer session's, and that the data folder lies below the
// test's home.
TEST(PrivateKeyring, ServesTheSecretStoreFromFilesOfTheTest)
{
    QProcess process;
    process.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"),
                   QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_TRUE(process.readAllStandardOutput().contains("boolean true"));

    EXPECT_NE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
              qEnvironmentVariable("TESSEL_OUTER_SESSION_BUS"));
    const QString home = qEnvironmentVariable("TESSEL_HOME");
    ASSERT_FALSE(home.isEmpty());
    // The added slash keeps out a sibling folder: with the home /t/a, /t/a/share passes and
    // /t/ab/share fails.
    EXPECT_TRUE(QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"))
                    .startsWith(QDir::cleanPath(home) + QLatin1Char('/')));
}

} // namespace
