#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard
{
public:
    EnvGuard(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(PathsTest, TesselHomeReplacesEveryRoot)
{
    EnvGuard home("TESSEL_HOME", "/tmp/th/./x/..");
    EXPECT_EQ(Paths::dataRoot(), QStringLiteral("/tmp/th/data"));
    EXPECT_EQ(Paths::appSupport(), QStringLiteral("/tmp/th/data/Tessel"));
    EXPECT_EQ(Paths::logFolder(), QStringLiteral("/tmp/th/data/Tessel/Log"));
    EXPECT_EQ(Paths::configRoot(), QStringLiteral("/tmp/th/config/Tessel"));
    EXPECT_EQ(Paths::downloads(), QStringLiteral("/tmp/th/Downloads"));
    EXPECT_EQ(Paths::pictures(), QStringLiteral("/tmp/th/Pictures"));
    EXPECT_EQ(Paths::documents(), QStringLiteral("/tmp/th/Documents"));
}

TEST(PathsTest, WithoutTesselHomeFollowsTheXdgFolders)
{
    EnvGuard home("TESSEL_HOME", QByteArray());
    EnvGuard data("XDG_DATA_HOME", "/tmp/xdg-data");
    EnvGuard config("XDG_CONFIG_HOME", "/tmp/xdg-config");
    EXPECT_EQ(Paths::dataRoot(), QStringLiteral("/tmp/xdg-data"));
    EXPECT_EQ(Paths::appSupport(), QStringLiteral("/tmp/xdg-data/Tessel"));
    EXPECT_EQ(Paths::logFolder(), QStringLiteral("/tmp/xdg-data/Tessel/Log"));
    EXPECT_EQ(Paths::configRoot(), QStringLiteral("/tmp/xdg-config/Tessel"));
    EXPECT_FALSE(Paths::downloads().isEmpty());
    EXPECT_TRUE(QDir::isAbsolutePath(Paths::downloads()));
}

TEST(PathsTest, RelativeTesselHomeIsMadeAbsolute)
{
    EnvGuard home("TESSEL_HOME", "rel/home");
    EXPECT_EQ(Paths::dataRoot(),
              QDir::cleanPath(QDir::currentPath() + QStringLiteral("/rel/home/data")));
}

} // namespace
