/*
 * Keeps one flag for the whole process that tells whether a disk-full episode is running. Failed
 * statements whose codes mean a lack of space set it, and a later committed write clears it once
 * the disk has 1 MiB (1048576 bytes) free. Both sides use an atomic exchange, so of several
 * threads only the one that flips the flag posts.
 */
#include "Base/Tools/sqliteDB/DBDiskFull.h"

#include "Platform/NotificationCenter.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <atomic>
#include <cerrno>
#include <sqlite3.h>

namespace {

// Free bytes that count as room again: more than a page or two the journal freed up.
constexpr qint64 kRoomAgain = 1 << 20;

std::atomic<bool>& full()
{
    static std::atomic<bool> state{false};
    return state;
}

} // namespace

QString DBDiskFull::notificationName()
{
    return QStringLiteral("DBDiskFullNotification");
}

QString DBDiskFull::endedNotificationName()
{
    return QStringLiteral("DBDiskFullEndedNotification");
}

void DBDiskFull::noteFailure(int code, int systemErrno)
{
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL ||
        (primary == SQLITE_IOERR && (systemErrno == ENOSPC || systemErrno == EDQUOT)))
        noteNoRoom();
}

void DBDiskFull::noteNoRoom()
{
    if (full().exchange(true))
        return;
    NotificationCenter::defaultCenter().post(notificationName());
}

bool DBDiskFull::lacksRoom(const QString& path)
{
    QString at = QFileInfo(path).absolutePath();
    // Climbs from folders not yet created to the nearest existing one, since QStorageInfo needs a
    // path that exists.
    while (!QFileInfo(at).isDir() && at != QDir::rootPath())
        at = QFileInfo(at).absolutePath();
    const QStorageInfo disk(at);
    return disk.isValid() && disk.bytesAvailable() < kRoomAgain;
}

void DBDiskFull::noteWriteSucceeded(const QString& path)
{
    // Tested first, so that a write outside an episode does not query the disk.
    if (!full().load())
        return;
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= kRoomAgain && full().exchange(false))
        NotificationCenter::defaultCenter().post(endedNotificationName());
}

bool DBDiskFull::isFull()
{
    return full().load();
}
