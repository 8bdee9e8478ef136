#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// Calls a method of the bus daemon itself on the session bus this program was given.
QString askBus(const QStringList& call)
{
    QProcess process;
    process.start(QStringLiteral("dbus-send"),
                  QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=org.freedesktop.DBus"),
                              QStringLiteral("/org/freedesktop/DBus")} +
                      call);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(PrivateSessionBus, IsNotTheSessionOfTheMachine)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty());
    ASSERT_TRUE(QProcessEnvironment::systemEnvironment().contains(
        QStringLiteral("TESSEL_OUTER_SESSION_BUS")))
        << "not started through tests/support/run-isolated.sh";
    EXPECT_NE(address, qEnvironmentVariable("TESSEL_OUTER_SESSION_BUS"));
}

TEST(PrivateSessionBus, StartsNoServiceAndHasNoSecretStore)
{
    // A bus that could start the Secret Service would run a keyring daemon on the user's own
    // keyring files.
    const QString activatable =
        askBus({QStringLiteral("org.freedesktop.DBus.ListActivatableNames")});
    ASSERT_FALSE(activatable.isEmpty());
    EXPECT_FALSE(activatable.contains(QLatin1String("org.freedesktop.secrets")));
    EXPECT_EQ(activatable.count(QLatin1String("string \"")), 1) << activatable.toStdString();

    const QString owned = askBus({QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                  QStringLiteral("string:org.freedesktop.secrets")});
    EXPECT_TRUE(owned.contains(QLatin1String("boolean false"))) << owned.toStdString();
}

} // namespace
