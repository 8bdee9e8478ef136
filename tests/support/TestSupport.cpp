/*
 * Gives tests their common tools: waiting on the Qt event loop, scratch folders and files, small
 * tmpfs disks, child processes and loopback addresses. Waiting keeps the main loop turning, so
 * posted events and timers of the tested code still run while a test blocks. Scratch folders are
 * emptied on each freshDir call, which mountTmpfs and writeSeed go through too. Loopback hosts are
 * claimed with file locks that the test processes of the machine share, and stay held until this
 * process ends.
 */
#include "TestSupport.h"

#include "Platform/FileLogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace TestSupport {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition may have come true on another thread since the loop asked it, so it has
        // the last word. It must bear being asked twice in a row.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::usleep(200);
    }
    return true;
}

void pumpFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

QString freshDir(const QString& name)
{
    QString root = qEnvironmentVariable("TESSEL_HOME");
    if (root.isEmpty())
        root = QDir::tempPath() + QStringLiteral("/tessel-test");
    QDir dir(root + QLatin1Char('/') + name);
    // Whatever a former call or run left under this name goes, so its files must no longer be in
    // use.
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileOfSize(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

QString fixturePath(const QString& relative)
{
    return QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/") + relative;
}

QString mountTmpfs(const QString& name, int kibibytes)
{
    return mountTmpfsAt(freshDir(name), kibibytes);
}

QString mountTmpfsAt(const QString& path, int kibibytes)
{
    QDir().mkpath(path);
    const int status = QProcess::execute(
        QStringLiteral("mount"),
        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
         QStringLiteral("size=%1k").arg(kibibytes), QStringLiteral("tmpfs"), path});
    return status == 0 ? path : QString();
}

void unmountTmpfs(const QString& path)
{
    if (!path.isEmpty())
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
}

bool remountTmpfs(const QString& path, bool readOnly)
{
    return !path.isEmpty() &&
           QProcess::execute(
               QStringLiteral("mount"),
               {QStringLiteral("-o"),
                readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), path}) == 0;
}

QString fillDisk(const QString& folder)
{
    const QString path = folder + QStringLiteral("/filler");
    QFile filler(path);
    // Unbuffered, so that a write fails in the loop below as soon as the disk refuses it, not at a
    // later flush.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QString();
    // Large blocks first, then pages, so that not even one page stays free.
    for (const int size : {64 * 1024, 4096}) {
        const QByteArray block(size, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    return path;
}

QByteArrayList logLines(const FileLogger& logger)
{
    QByteArrayList all;
    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        QFile file(it->filePath);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                all << line;
        }
    }
    return all;
}

QString writeSeed(const QString& name, const QJsonObject& seed)
{
    const QString path = freshDir(name) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

void endWithTest(QProcess& process)
{
    // Runs in the child between fork and exec, and the setting outlives the exec. Linux ties it to
    // the thread that forked, so the process must be started from a thread that lives as long as
    // the test.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool holdLoopbackHost(int host)
{
    static QHash<int, int> held;
    // The lock belongs to one opening of the file, so opening it again in this process would be
    // refused by its own lock; the table answers instead.
    if (held.contains(host))
        return true;
    const QString folder = QDir::tempPath() + QStringLiteral("/tessel-test-loopback");
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/%1.lock").arg(host));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open on purpose: the kernel drops the lock when the process ends,
    // however it ends, and a leftover lock file holds nothing.
    held.insert(host, fd);
    return true;
}

int loopbackHostToTry(int attempt)
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const uint seed = qHash(name) ^ uint(QCoreApplication::applicationPid());
    const uint span = uint(kLastLoopbackHost - kFirstLoopbackHost + 1);
    // The span is 249 hosts and shares no factor with 7, so successive attempts differ. With a
    // seed of 245, attempt 0 gives 2 + 245 = 247 and attempt 1 gives 2 + 252 % 249 = 5.
    return kFirstLoopbackHost + int((seed + uint(attempt) * 7u) % span);
}

QString ownLoopbackAddress()
{
    for (int attempt = 0; attempt < kLastLoopbackHost; ++attempt) {
        const int host = loopbackHostToTry(attempt);
        if (holdLoopbackHost(host))
            return QStringLiteral("127.0.0.%1").arg(host);
    }
    return {};
}

} // namespace TestSupport
