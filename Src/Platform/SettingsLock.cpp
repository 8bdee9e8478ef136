#include "Platform/SettingsLock.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSysInfo>
#include <QtCore/QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file is made first and written after: one that still names nobody this long after it
// was made was left by a process killed in between.
constexpr qint64 kUnwrittenMs = 1000;
constexpr unsigned long kPollMs = 20;

QString lockPathOf(const QString& settingsPath)
{
    return settingsPath + QStringLiteral(".lock");
}

// The process the lock names is gone: it runs no more, or its number now belongs to another
// program (as QLockFile judges it).
bool namesAGoneProcess(const QString& lockPath)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!QLockFile(lockPath).getLockInfo(&pid, &host, &app))
        return QFileInfo(lockPath).lastModified().msecsTo(QDateTime::currentDateTime()) >
               kUnwrittenMs;
    if (pid <= 0 || host != QSysInfo::machineHostName())
        return false;
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return !running.isEmpty() && QFileInfo(running).fileName() != QFileInfo(app).fileName();
}

void unlinkIfLeft(const QString& lockPath)
{
    const QByteArray path = QFile::encodeName(lockPath);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // A living QLockFile holds its file with flock; holding it keeps other removers off too.
    struct stat opened = {};
    struct stat named = {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino && namesAGoneProcess(lockPath))
        ::unlink(path.constData());
    ::close(fd);
}

} // namespace

namespace SettingsLock {

void removeLeft(const QString& settingsPath)
{
    const QString lock = lockPathOf(settingsPath);
    // The one QLockFile takes while it removes a stale lock, left when a kill landed there.
    unlinkIfLeft(lock + QStringLiteral(".rmlock"));
    unlinkIfLeft(lock);
}

bool isFree(const QString& settingsPath, int timeoutMs)
{
    const QByteArray lock = QFile::encodeName(lockPathOf(settingsPath));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        removeLeft(settingsPath);
        struct stat st = {};
        if (::lstat(lock.constData(), &st) != 0 && errno == ENOENT)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
}

} // namespace SettingsLock
