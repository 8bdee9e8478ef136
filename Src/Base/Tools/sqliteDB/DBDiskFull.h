#pragma once

#include <QtCore/QString>

// A full disk as the store meets it. The first write that SQLite refuses for want of space
// starts an episode and posts the notification once, on the store's thread. A write committed
// while the database's disk has room again ends it, so that the disk filling up again is told
// again; a write that only reused space the journal already held does not.
class DBDiskFull
{
public:
    static QString notificationName();
    // Posted once when an episode ends, on the thread of the write that ended it.
    static QString endedNotificationName();

    // A statement's result code, as SQLite returned it (extended codes included), with the
    // system's error number of that call: no room, or an I/O error for want of it.
    static void noteFailure(int code, int systemErrno = 0);
    // A write to `path` was refused on a disk without room.
    static void noteNoRoom();
    // True while the disk that holds `path` (or would) has no room for more than a few pages.
    static bool lacksRoom(const QString& path);
    // A committed write to the database file at `path`.
    static void noteWriteSucceeded(const QString& path);
    static bool isFull();
};
