#pragma once

#include <QtCore/QString>

// The data folder or the account's database refusing writes (a read-only mount, a folder without
// the user's write right, a store opened read-only). The first refusal starts an episode and
// posts the notification once, on the thread that met it; a write committed afterwards ends it,
// so that a later refusal is told again. A refusal on a disk without room is a full disk, told by
// DBDiskFull instead.
class DBWriteFault
{
public:
    static QString notificationName();
    // Posted once when an episode ends, on the thread of the write that ended it.
    static QString endedNotificationName();

    // A result code SQLite returned for the database file at `path`, with the system's error
    // number of that call; only a refused write counts.
    static void noteFailure(int code, int systemErrno, const QString& path);
    // The file or folder at `path` could not be written, created or locked.
    static void noteUnwritable(const QString& path);
    // A committed write: the episode, if any, is over.
    static void noteWriteSucceeded();
    static bool isFaulty();
    // This or a full disk (DBDiskFull): no write of the store can go now.
    static bool storeTakesNoWrites();

    // The folder that refuses, as high up as the refusal reaches within the data root, and what
    // the system says goes wrong there; empty outside an episode.
    static QString folder();
    static QString reason();
};
