#pragma once

#include "Base/Tools/sqliteDB/DBFileCheck.h"

#include <QtCore/QString>
#include <memory>

// How closely a database file is checked when it is opened. The full integrity check reads the
// whole file, so it runs only where damage is likely: after a session that did not close the file
// (a marker beside it lives from the first opening to the last clean close), after SQLite reported
// the file damaged, or when its header looks wrong. Otherwise the header and the schema are read,
// at a cost that does not grow with the file. After a session that did not close the file the
// check runs beside the opened file (DBFileCheck) instead of before it can be used; a file found
// damaged that way is replaced at the next selection, which the store makes at once. Safe from
// any thread.
class DBFileHealth
{
public:
    enum class Header { Empty, Sound, Unsure, Damaged };
    // Reads the first 100 bytes: missing or empty files are Empty; a file that is no SQLite
    // database is Damaged; one whose size does not fit its page size is Unsure.
    static Header readHeader(const QString& path);

    // The full check before the file is used: SQLite reported it damaged, or an earlier check
    // could not run or found damage.
    static bool needsFullCheck(const QString& path);
    // The full check beside the opened file: the last session did not close it, or a check
    // beside it was cut short. False while such a check runs.
    static bool needsCheckBeside(const QString& path);
    // Starts the check beside the opened file, or gives the one already running for it.
    static std::shared_ptr<DBFileCheck> startCheck(const QString& path);
    // The check of `path` that runs now, if any.
    static std::shared_ptr<DBFileCheck> runningCheck(const QString& path);
    // A check found the file damaged: its next opening moves it aside without checking again.
    static bool knownDamaged(const QString& path);
    // Called by a check as it ends.
    static void checkEnded(const DBFileCheck& check, DBFileCheck::Result result);

    // A connection to `path` was opened or closed by this process.
    static void opened(const QString& path);
    static void closed(const QString& path, bool corruptionSeen);

    // The full check passed: nothing is suspected any more.
    static void cleared(const QString& path);
    // The check could not run (the file was locked): the next opening runs it.
    static void suspect(const QString& path);
    // The file was moved aside; its marker goes with it unless the process still uses it.
    static void movedAside(const QString& path);

    // True while a connection of this process has the file open.
    static bool isOpen(const QString& path);

    static QString markerPath(const QString& path);
};
