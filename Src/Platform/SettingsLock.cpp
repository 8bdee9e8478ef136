#include "Platform/SettingsLock.h"

#include "Platform/NamedFile.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr unsigned long kPollMs = 10;

// QLockFile takes "<lock>.rmlock" while it removes a lock it judged stale; a kill there leaves
// it, and with it every later QLockFile waits. Nobody holds one that flock can take.
void unlinkLeftRemovalLock(const QByteArray& lockPath)
{
    const QByteArray path = lockPath + ".rmlock";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamedFile::isNamed(fd, path))
        ::unlink(path.constData());
    ::close(fd);
}

} // namespace

namespace SettingsLock {

Held::Held(int fd, QByteArray lockPath) : m_fd(fd), m_lockPath(std::move(lockPath)) {}

Held::Held(Held&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_lockPath(std::move(other.m_lockPath))
{}

Held& Held::operator=(Held&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_lockPath = std::move(other.m_lockPath);
    }
    return *this;
}

Held::~Held()
{
    release();
}

void Held::release()
{
    if (m_fd < 0)
        return;
    // An older build's QLockFile lets go of flock before it unlinks its file: the name may
    // already be another holder's.
    if (NamedFile::isNamed(m_fd, m_lockPath))
        ::unlink(m_lockPath.constData());
    ::close(m_fd);
    m_fd = -1;
}

Held acquire(const QString& settingsPath, int timeoutMs)
{
    const QByteArray lockPath = QFile::encodeName(settingsPath + QStringLiteral(".lock"));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int fd = ::open(lockPath.constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return {};
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return {};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (NamedFile::isNamed(fd, lockPath)) {
                unlinkLeftRemovalLock(lockPath);
                return Held(fd, lockPath);
            }
            // Its holder unlinked it before we had it: the lock is the file now at the path.
            ::close(fd);
            if (deadline.hasExpired())
                return {};
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK && error != EINTR)
            return {};
        if (deadline.hasExpired())
            return {};
        QThread::msleep(kPollMs);
    }
}

} // namespace SettingsLock
