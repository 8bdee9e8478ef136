#include "Platform/Widgets/SingleInstance.h"

#include "Platform/Log.h"
#include "Platform/NamedFile.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/AlertSheet.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// A lock that goes while it is looked at is looked at again, a few times at most.
constexpr int kRounds = 3;

// What a lock names, as QLockFile writes it, so that any instance judges it by its process.
QByteArray lockContents()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

struct Naming
{
    qint64 pid = 0;
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
};

Naming namingIn(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    Naming naming;
    naming.pid = lines.value(0).trimmed().toLongLong();
    naming.host = lines.value(2);
    naming.machine = lines.value(3);
    naming.boot = lines.value(4);
    return naming;
}

Naming namingAt(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return namingIn(file.read(4096));
}

// Where flock cannot tell: whether the named process may be living. One of another machine may.
bool namedProcessMayLive(const Naming& naming)
{
    if (naming.pid <= 0)
        return false;
    if (naming.host != QSysInfo::machineHostName().toUtf8() ||
        (!naming.machine.isEmpty() && naming.machine != QSysInfo::machineUniqueId()))
        return true;
    if (!naming.boot.isEmpty() && naming.boot != QSysInfo::bootUniqueId())
        return false;
    return !(::kill(pid_t(naming.pid), 0) != 0 && errno == ESRCH);
}

enum class Holder { Living, Gone, Unknown };

// Whether a process holds the lock file at `path`, read only.
Holder holderOf(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Holder::Gone : Holder::Unknown;
    Holder holder = Holder::Unknown;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        holder = Holder::Gone;
    else if (errno == EWOULDBLOCK)
        holder = Holder::Living;
    ::close(fd);
    return holder;
}

} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& dataFolder, QObject* parent)
    : QObject(parent), m_name(socketPath(key)), m_dataFolder(dataFolder)
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock >= 0) {
        // Removed while still held, and only while it is ours: a start that opens it meanwhile
        // finds it held, and one after that makes a new file.
        const QByteArray path = QFile::encodeName(lockFilePath());
        if (NamedFile::isNamed(m_lock, path))
            ::unlink(path.constData());
        ::close(m_lock);
    }
}

QString SingleInstance::lockFilePath() const
{
    return m_dataFolder.isEmpty() ? QString() : m_dataFolder + QStringLiteral("/Tessel.lock");
}

SingleInstance::FolderLock SingleInstance::holdDataFolder()
{
    std::lock_guard guard(m_lockMutex);
    if (m_dataFolder.isEmpty() || m_lock >= 0)
        return FolderLock::Held;
    const bool retry = std::exchange(m_triedLock, true);
    Paths::makePrivateFolder(m_dataFolder);
    const QByteArray path = QFile::encodeName(lockFilePath());
    for (int round = 0; round < kRounds; ++round) {
        // Opening a file that is there needs no room on the disk.
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            // A folder that takes no writes is no sign of another process; nor is it ours.
            const Holder holder = holderOf(path);
            if (holder == Holder::Living ||
                (holder == Holder::Unknown && namedProcessMayLive(namingAt(path))))
                return FolderLock::HeldElsewhere;
            break;
        }
        struct stat info = {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            break;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const bool elsewhere =
                error == EWOULDBLOCK || (error != EINTR && namedProcessMayLive(namingAt(path)));
            ::close(fd);
            if (elsewhere)
                return FolderLock::HeldElsewhere;
            if (error == EINTR)
                continue;
            break;
        }
        // Its holder removed it before this one had it: the lock is the file the name gives now.
        if (!NamedFile::isNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (info.st_size > 0)
            TLOG_INFO(
                QStringLiteral("Took over the lock a gone process left in %1").arg(m_dataFolder));
        // Written over in place; the held descriptor is the lock even when a full disk keeps
        // the new text out.
        const QByteArray contents = lockContents();
        if (::pwrite(fd, contents.constData(), size_t(contents.size()), 0) != contents.size() ||
            ::ftruncate(fd, contents.size()) != 0)
            TLOG_WARN(
                QStringLiteral("The lock in %1 does not name this process").arg(m_dataFolder));
        // The lock names the process and the machine: the user's alone, as the folder is.
        Paths::tighten(lockFilePath());
        m_lock = fd;
        return FolderLock::Held;
    }
    if (!retry)
        TLOG_WARN(QStringLiteral("Cannot lock the data folder %1").arg(m_dataFolder));
    return FolderLock::Unlockable;
}

void SingleInstance::showDataFolderInUse() const
{
    const qint64 pid = namingAt(QFile::encodeName(lockFilePath())).pid;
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
