/*
 * Tracks whether the store is refusing writes, as one process-wide episode. The note functions
 * filter failures into startEpisode(), which finds the refusing folder, passes a disk without room
 * on to DBDiskFull, and otherwise records folder and reason and posts the start.
 * noteWriteSucceeded() clears the record and posts the end. The flag is atomic for cheap checks,
 * while the mutex guards the texts and makes each change of state happen once.
 */
#include "Base/Tools/sqliteDB/DBWriteFault.h"

#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace {

struct WriteEpisode
{
    // Changed only with the mutex held, together with the two texts; read without it where only
    // the state matters.
    std::atomic<bool> faulty{false};
    std::mutex mutex;
    QString folder;
    QString reason;
};

WriteEpisode& writeEpisode()
{
    // Never destroyed, so a thread still writing while the process ends can use it.
    static WriteEpisode* state = new WriteEpisode;
    return *state;
}

// errno of a write check on `path`, 0 when it may be written.
int writeRefusal(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0 ? 0 : errno;
}

QString describeRefusal(int error)
{
    switch (error) {
    case EROFS:
        return QStringLiteral("文件系统为只读");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间已满");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool isWithinRoot(const QString& path, const QString& root)
{
    // The slash stops a sibling from matching: with root "/a/data", "/a/data/x" is inside and
    // "/a/database" is not.
    return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

// The nearest folder of `path` that exists, then up while its parent inside the data root
// refuses writes for the same reason.
void locateRefusal(const QString& path, QString* folder, int* error)
{
    QFileInfo info(path);
    QString at = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    while (!QFileInfo(at).isDir() && at != QDir::rootPath())
        at = QFileInfo(at).absolutePath();
    *error = writeRefusal(at);
    // If the file turns out writable too, the error stays 0 and startEpisode() falls back to the
    // caller's text.
    if (*error == 0) {
        // The folder takes writes; the file itself does not.
        if (info.exists() && !info.isDir())
            *error = writeRefusal(info.absoluteFilePath());
        *folder = at;
        return;
    }
    const QString root = QDir(Paths::dataRoot()).absolutePath();
    // With root /d and the start at /d/u/db, all read-only, this climbs to /d and stops there. If
    // /d takes writes, it stops at /d/u.
    while (at != root && isWithinRoot(at, root)) {
        const QString parent = QFileInfo(at).absolutePath();
        if (writeRefusal(parent) != *error)
            break;
        at = parent;
    }
    *folder = at;
}

void startEpisode(const QString& path, const QString& otherwise)
{
    WriteEpisode& state = writeEpisode();
    if (state.faulty.load())
        return;
    QString folder;
    int error = 0;
    locateRefusal(path, &folder, &error);
    // A folder that may be written but has no room is a full disk, told as one.
    if ((error == 0 || error == ENOSPC || error == EDQUOT) && DBDiskFull::lacksRoom(path)) {
        DBDiskFull::noteNoRoom();
        return;
    }
    {
        std::lock_guard lock(state.mutex);
        // Asked again under the lock: two threads may both have passed the first test, and only
        // one may start the episode and post.
        if (state.faulty.load())
            return;
        state.folder = QDir::toNativeSeparators(folder);
        state.reason = error ? describeRefusal(error) : otherwise;
        state.faulty.store(true);
    }
    // Posted after the lock is released, so an observer can call folder() or reason(), which take
    // the same mutex.
    NotificationCenter::defaultCenter().post(DBWriteFault::notificationName());
}

} // namespace

QString DBWriteFault::notificationName()
{
    return QStringLiteral("DBWriteFaultNotification");
}

void DBWriteFault::noteFailure(int code, int systemErrno, const QString& path)
{
    // Extended result codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff is 10, SQLITE_IOERR.
    const int primary = code & 0xff;
    const bool refused = primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN ||
                         primary == SQLITE_PERM ||
                         (primary == SQLITE_IOERR &&
                          (systemErrno == EROFS || systemErrno == EACCES || systemErrno == EPERM));
    if (refused && !path.isEmpty())
        startEpisode(path, QString::fromUtf8(sqlite3_errstr(code)));
}

void DBWriteFault::noteUnwritable(const QString& path)
{
    if (!path.isEmpty())
        startEpisode(path, QStringLiteral("无法写入"));
}

QString DBWriteFault::endedNotificationName()
{
    return QStringLiteral("DBWriteFaultEndedNotification");
}

void DBWriteFault::noteWriteSucceeded()
{
    WriteEpisode& state = writeEpisode();
    // The usual case for a committed write, settled without taking the mutex.
    if (!state.faulty.load())
        return;
    {
        std::lock_guard lock(state.mutex);
        if (!state.faulty.load())
            return;
        state.folder.clear();
        state.reason.clear();
        state.faulty.store(false);
    }
    NotificationCenter::defaultCenter().post(endedNotificationName());
}

bool DBWriteFault::isFaulty()
{
    return writeEpisode().faulty.load();
}

bool DBWriteFault::storeTakesNoWrites()
{
    return DBDiskFull::isFull() || isFaulty();
}

QString DBWriteFault::folder()
{
    WriteEpisode& state = writeEpisode();
    std::lock_guard lock(state.mutex);
    return state.folder;
}

QString DBWriteFault::reason()
{
    WriteEpisode& state = writeEpisode();
    std::lock_guard lock(state.mutex);
    return state.reason;
}
