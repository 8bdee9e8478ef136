#include "Platform/Widgets/SingleInstance.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/AlertSheet.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

QString socketPath(const QString& key)
{
    QString safe;
    for (QChar c : key)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
                    ? c
                    : QLatin1Char('_');
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QLatin1Char('/') + safe + QStringLiteral(".instance");
    return QDir::tempPath() + QLatin1Char('/') + safe + QStringLiteral("-") +
           QString::number(getuid()) + QStringLiteral(".instance");
}

// QLockFile makes its file, then flocks it, then writes it: a start that is making one can leave
// it empty and unlocked for a moment.
constexpr qint64 kMakingMs = 1000;
// QLockFile::unlock lets go of its file a moment before it removes it.
constexpr auto kQuittingPause = std::chrono::milliseconds(50);
// A lock that goes while it is looked at is looked at again, a few times at most.
constexpr int kRounds = 3;

enum class Holder { Living, Gone, Unknown };

// An empty file a moment old: a start is making that lock. Asked before flock, which would make
// that start's own flock fail.
bool beingMade(int fd)
{
    struct stat info = {};
    timespec now = {};
    if (::fstat(fd, &info) != 0 || info.st_size != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const qint64 age = qint64(now.tv_sec - info.st_mtim.tv_sec) * 1000 +
                       (now.tv_nsec - info.st_mtim.tv_nsec) / 1000000;
    return std::llabs(age) < kMakingMs;
}

// Whether a process holds the lock file at `path`, as the kernel keeps it.
Holder holderOf(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Holder::Gone : Holder::Unknown;
    Holder holder = Holder::Unknown;
    if (beingMade(fd))
        holder = Holder::Living;
    else if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        holder = Holder::Gone;
    else if (errno == EWOULDBLOCK)
        holder = Holder::Living;
    ::close(fd);
    return holder;
}

// Where flock cannot tell: a lock of a process of this machine that is gone.
bool leftByTheDead(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0 || host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// What a lock names, as QLockFile writes it, so that any instance judges it by its process.
QByteArray lockContents()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& dataFolder, QObject* parent)
    : QObject(parent), m_name(socketPath(key)), m_dataFolder(dataFolder)
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_takenLock >= 0) {
        // Still held: nobody else can have made a lock of his own under this name.
        ::unlink(QFile::encodeName(lockFilePath()).constData());
        ::close(m_takenLock);
    }
}

QString SingleInstance::lockFilePath() const
{
    return m_dataFolder.isEmpty() ? QString() : m_dataFolder + QStringLiteral("/Tessel.lock");
}

SingleInstance::FolderLock SingleInstance::holdDataFolder()
{
    std::lock_guard guard(m_lockMutex);
    if (m_dataFolder.isEmpty() || m_takenLock >= 0 || (m_lock && m_lock->isLocked()))
        return FolderLock::Held;
    const bool retry = m_lock != nullptr;
    Paths::makePrivateFolder(m_dataFolder);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose process is gone is stale, however long the holder has run.
    m_lock->setStaleLockTime(0);
    for (int round = 0; round < kRounds; ++round) {
        if (m_lock->tryLock(0)) {
            // The lock names the process and the machine: the user's alone, as the folder is.
            Paths::tighten(lockFilePath());
            return FolderLock::Held;
        }
        if (m_lock->error() != QLockFile::LockFailedError)
            break;
        const Holder holder = holderOf(QFile::encodeName(lockFilePath()));
        if (holder == Holder::Living || (holder == Holder::Unknown && !leftByTheDead(*m_lock)))
            return FolderLock::HeldElsewhere;
        // Replacing it needs room the disk may not have: the file that is there serves.
        const TakeOver taken = takeOverLeftLock();
        if (taken == TakeOver::Taken) {
            TLOG_INFO(
                QStringLiteral("Took over the lock a gone process left in %1").arg(m_dataFolder));
            return FolderLock::Held;
        }
        if (taken == TakeOver::HeldElsewhere)
            return FolderLock::HeldElsewhere;
        if (taken == TakeOver::Unwritable)
            break;
    }
    // A folder where no lock can be made is no sign of another process; nor is it ours.
    if (!retry)
        TLOG_WARN(QStringLiteral("Cannot lock the data folder %1").arg(m_dataFolder));
    return FolderLock::Unlockable;
}

SingleInstance::TakeOver SingleInstance::takeOverLeftLock()
{
    const QByteArray path = QFile::encodeName(lockFilePath());
    // Opened for writing: a folder that takes no writes is only read, not held.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? TakeOver::Gone : TakeOver::Unwritable;
    // The file may be another start's new one by now.
    if (beingMade(fd)) {
        ::close(fd);
        return TakeOver::HeldElsewhere;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? TakeOver::HeldElsewhere : TakeOver::Unwritable;
    }
    // A holder that was quitting removes its file just after letting go of it, and another start
    // may then make a new one: the file held must still be the one the name gives.
    std::this_thread::sleep_for(kQuittingPause);
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(fd);
        return TakeOver::Gone;
    }
    // Written over in place, within the room the file already has; the held descriptor is the
    // lock even when the new text cannot be written whole.
    const QByteArray contents = lockContents();
    if (::pwrite(fd, contents.constData(), size_t(contents.size()), 0) != contents.size() ||
        ::ftruncate(fd, contents.size()) != 0)
        TLOG_WARN(QStringLiteral("The lock taken over in %1 still names the gone process")
                      .arg(m_dataFolder));
    Paths::tighten(lockFilePath());
    m_takenLock = fd;
    return TakeOver::Taken;
}

void SingleInstance::showDataFolderInUse() const
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (m_lock)
        m_lock->getLockInfo(&pid, &host, &app);
    const QString line = QStringLiteral("Tessel: the data folder %1 is in use by another Tessel "
                                        "(process %2); this one ends.")
                             .arg(m_dataFolder)
                             .arg(pid);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    TLOG_ERROR(line);
    AlertSheet alert;
    alert.alertStyle = AlertSheet::Style::Warning;
    alert.messageText =
        QStringLiteral("另一个 Tessel 正在使用这台电脑上的数据，请先退出它再启动。");
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

bool SingleInstance::askRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::start()
{
    if (m_server)
        return true;
    m_holdsData = holdDataFolder() != FolderLock::HeldElsewhere;
    // Asked first: listening with access options replaces a socket file that is in the way.
    if (askRunningInstance())
        return false;
    // The holder of the data is not in this session: nothing to listen for.
    if (!m_holdsData)
        return true;
    // Nobody answers: a socket left there belongs to an instance that died.
    QLocalServer::removeServer(m_name);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        TLOG_WARN(
            QStringLiteral("Cannot listen for later launches: %1").arg(server->errorString()));
        delete server;
        return true;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readRequest(socket); });
            // A peer that connects and says nothing is dropped.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            readRequest(socket);
        }
    });
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < kActivate.size())
        return;
    const QByteArray request = socket->read(kActivate.size());
    socket->abort();
    if (request == kActivate)
        Q_EMIT activationRequested();
}
