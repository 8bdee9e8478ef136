#include "Platform/Paths.h"

#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void makeFile(const QString& path, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Folders are made for the user alone, missing ones above included; an open tree is tightened
// without following a link to what lies outside it.
TEST(PathsTest, PrivateFoldersAndTighteningStayInsideTheTree)
{
    const QString root = TestSupport::freshDir(QStringLiteral("private"));
    const QString made = root + QStringLiteral("/a/b/c");
    ASSERT_TRUE(Paths::makePrivateFolder(made));
    for (const QString& folder : QStringList{root + QStringLiteral("/a"), made})
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();

    const QString outside = root + QStringLiteral("/outside.txt");
    makeFile(outside, 0644);
    makeFile(made + QStringLiteral("/open.txt"), 0664);
    makeFile(made + QStringLiteral("/mine.sh"), 0755);
    ::chmod(QFile::encodeName(root + QStringLiteral("/a/b")).constData(), 0775);
    ASSERT_TRUE(QFile::link(outside, made + QStringLiteral("/link")));

    Paths::tightenTree(root + QStringLiteral("/a"));
    EXPECT_EQ(modeOf(root + QStringLiteral("/a/b")), mode_t(0700));
    EXPECT_EQ(modeOf(made + QStringLiteral("/open.txt")), mode_t(0600));
    EXPECT_EQ(modeOf(made + QStringLiteral("/mine.sh")), mode_t(0700));
    EXPECT_EQ(modeOf(outside), mode_t(0644)) << "a link's target is not the tree's";

    ::chmod(QFile::encodeName(made).constData(), 0755);
    EXPECT_TRUE(Paths::makePrivateFolder(made));
    EXPECT_EQ(modeOf(made), mode_t(0700));
    EXPECT_FALSE(Paths::makePrivateFolder(outside)) << "a file is no folder";
}

} // namespace
