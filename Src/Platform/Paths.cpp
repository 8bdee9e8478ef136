/*
 * Works out the program's folders and keeps its own files to the user alone. Each folder getter
 * goes through one helper that prefers TESSEL_HOME to the system's location. The making functions
 * create what is missing with owner-only rights and pass what already exists to tighten(), which
 * the start-up walk also applies to every entry it finds.
 */
#include "Platform/Paths.h"
#include "Platform/ThreadSetup.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Paths::home;

QString standardOr(QStandardPaths::StandardLocation location, const QString& underHome,
                   const QString& fallbackUnderUserHome)
{
    // With TESSEL_HOME=/tmp/t, "data" gives /tmp/t/data and the system's location is never asked.
    const QString root = home();
    if (!root.isEmpty())
        return root + QLatin1Char('/') + underHome;
    QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        path = QDir::homePath() + QLatin1Char('/') + fallbackUnderUserHome;
    return QDir::cleanPath(path);
}

} // namespace

namespace Paths {

QString home()
{
    // Read anew on every call; a relative value is resolved against the current directory of that
    // moment.
    const QString value = qEnvironmentVariable("TESSEL_HOME");
    return value.isEmpty() ? QString() : QDir::cleanPath(QDir(value).absolutePath());
}

QString dataRoot()
{
    return standardOr(QStandardPaths::GenericDataLocation, QStringLiteral("data"),
                      QStringLiteral(".local/share"));
}

QString appSupport()
{
    return dataRoot() + QStringLiteral("/Tessel");
}

QString configRoot()
{
    return standardOr(QStandardPaths::GenericConfigLocation, QStringLiteral("config"),
                      QStringLiteral(".config")) +
           QStringLiteral("/Tessel");
}

QString logFolder()
{
    return appSupport() + QStringLiteral("/Log");
}

QString downloads()
{
    return standardOr(QStandardPaths::DownloadLocation, QStringLiteral("Downloads"),
                      QStringLiteral("Downloads"));
}

QString pictures()
{
    return standardOr(QStandardPaths::PicturesLocation, QStringLiteral("Pictures"),
                      QStringLiteral("Pictures"));
}

QString documents()
{
    return standardOr(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"),
                      QStringLiteral("Documents"));
}

bool makePrivateFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString at = path;
    struct stat info;
    // Climbs to the nearest ancestor that exists. Prepending puts parents first: for /a/b/c with
    // only /a there, the list is /a/b, /a/b/c, the order mkdir needs.
    while (::lstat(QFile::encodeName(at).constData(), &info) != 0) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        // The root is its own parent; without this the climb would never end.
        if (parent == at)
            return false;
        at = parent;
    }
    for (const QString& made : missing) {
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (!missing.isEmpty())
        return true;
    // Nothing was missing, so info describes the path itself. As lstat does not follow links, a
    // link to a folder fails here too.
    if (!S_ISDIR(info.st_mode))
        return false;
    tighten(path);
    return true;
}

bool makePrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail on any existing name, a link included, so a valid descriptor
    // means a new, empty file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        // The mask may have taken more than the group's and others' rights.
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        ::close(fd);
        return true;
    }
    struct stat info;
    // errno is tested first because lstat may overwrite it. Only an existing regular file goes on
    // to be tightened.
    if (errno != EEXIST || ::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    tighten(path);
    return true;
}

bool keepPrivate(QFileDevice& file)
{
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void tighten(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // 077 picks the rights of group and others, 07700 keeps the owner's and the special bits: 0644
    // becomes 0600, 0755 becomes 0700. A mode without such rights costs no chmod.
    if (::lstat(name.constData(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 077))
        ::chmod(name.constData(), info.st_mode & 07700);
}

void tightenTree(const QString& folder)
{
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        return;
    tighten(folder);
    // Hidden entries must be asked for by name, and linked folders are listed but not entered, so
    // the walk stays below the folder.
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        tighten(entries.next());
}

void protectUserFiles()
{
    const QStringList roots = {appSupport(), configRoot()};
    for (const QString& root : roots)
        makePrivateFolder(root);
    // The walk takes longer the more files there are, so start-up does not wait for it. The lambda
    // holds its own copy of the roots because this function returns first.
    QThreadPool::globalInstance()->start([roots] {
        ThreadSetup::enter();
        for (const QString& root : roots)
            tightenTree(root);
    });
}

} // namespace Paths
