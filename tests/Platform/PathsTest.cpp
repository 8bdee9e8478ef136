/*
 * Checks where the program's folders lie under TESSEL_HOME or the XDG variables, and that private
 * folders and files end up with modes for the user alone. The path tests change the process
 * environment through EnvGuard, which undoes the change at the end of its scope. The permission
 * tests build a fresh tree, call the Paths functions on it and read the modes back from disk.
 */
#include "Platform/Paths.h"

#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard
{
public:
    // The old value is read in the initialiser list, before the body changes the variable. A null
    // array unsets the variable, whereas an empty but non-null one sets it to an empty value.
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
        // A variable that was absent is removed again, not left behind set to an empty value.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(PathsTest, TesselHomeReplacesEveryRoot)
{
    // The path is untidy on purpose: "." drops out and "x/.." cancels itself, leaving /tmp/th, so
    // the expected values also show that the root is normalised.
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
    // The variable has to be absent here, since a value from the caller's environment would take
    // the place of the XDG folders.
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

// lstat reads a link itself, not its target. The mask 07777 drops the file type bits, and a failed
// call gives 0, so a missing path cannot match 0600 or 0700.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The explicit chmod gives the exact mode whatever the umask; under 022, creation alone could not
// yield 0664. A failed ASSERT leaves this helper only, and the calling test goes on.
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
    // Tightening takes away the group's and others' bits but keeps the owner's: 0755 becomes 0700,
    // while 0664 becomes 0600.
    makeFile(made + QStringLiteral("/mine.sh"), 0755);
    ::chmod(QFile::encodeName(root + QStringLiteral("/a/b")).constData(), 0775);
    ASSERT_TRUE(QFile::link(outside, made + QStringLiteral("/link")));

    Paths::tightenTree(root + QStringLiteral("/a"));
    EXPECT_EQ(modeOf(root + QStringLiteral("/a/b")), mode_t(0700));
    EXPECT_EQ(modeOf(made + QStringLiteral("/open.txt")), mode_t(0600));
    EXPECT_EQ(modeOf(made + QStringLiteral("/mine.sh")), mode_t(0700));
    EXPECT_EQ(modeOf(outside), mode_t(0644)) << "a link's target is not the tree's";

    ::chmod(QFile::encodeName(made).constData(), 0755);
    // A folder that already exists is accepted and tightened as well, here from 0755 back to 0700.
    EXPECT_TRUE(Paths::makePrivateFolder(made));
    EXPECT_EQ(modeOf(made), mode_t(0700));
    EXPECT_FALSE(Paths::makePrivateFolder(outside)) << "a file is no folder";
}

// The program's own files are made private by their mode, whatever the process's mask: a new
// one empty at 0600, one that exists kept and tightened; a link, a folder or a file whose folder
// is missing refused.
TEST(PathsTest, PrivateFilesAreMadeForTheUserAloneUnderAnyMask)
{
    const QString root = TestSupport::freshDir(QStringLiteral("private-files"));
    const QString link = root + QStringLiteral("/link.db");
    const QString target = root + QStringLiteral("/target.txt");
    makeFile(target, 0644);
    ASSERT_TRUE(QFile::link(target, link));
    makeFile(root + QStringLiteral("/open.db"), 0664);
    {
        // The one byte lets the last check tell a kept file from an emptied one. Leaving the scope
        // closes the file, so the byte is written before makePrivateFile() runs.
        QFile open(root + QStringLiteral("/open.db"));
        ASSERT_TRUE(open.open(QIODevice::Append));
        open.write("x");
    }
    struct Case
    {
        mode_t mask;
        QString path;
        bool made;
    };
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));
    const Case cases[] = {
        {022, root + QStringLiteral("/a/new.db"), true},
        {0, root + QStringLiteral("/zero.db"), true},
        {077, root + QStringLiteral("/old-mask.db"), true},
        {022, root + QStringLiteral("/missing/new.db"), false},
        {022, root + QStringLiteral("/open.db"), true},
        {022, link, false},
        {022, root + QStringLiteral("/a"), false},
    };
    for (const Case& c : cases) {
        // The mask belongs to the whole process, so it is put back straight after the call;
        // EXPECT_EQ does not return on failure, so the restore is still reached.
        const mode_t before = ::umask(c.mask);
        EXPECT_EQ(Paths::makePrivateFile(c.path), c.made) << c.path.toStdString();
        ::umask(before);
        if (c.made) {
            EXPECT_EQ(modeOf(c.path), mode_t(0600)) << c.path.toStdString();
        }
    }
    EXPECT_EQ(modeOf(target), mode_t(0644)) << "a link's target is left as it is";
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/missing"))) << "no folder is made";
    QFile kept(root + QStringLiteral("/open.db"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("x")) << "an existing file keeps what it holds";
}

} // namespace
