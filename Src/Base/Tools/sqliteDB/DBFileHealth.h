#pragma once

#include <QtCore/QString>

// How closely a database file is checked when it is opened. The full integrity check reads the
// whole file, so it runs only where damage is likely: after a session that did not close the file
// (a marker beside it lives from the first opening to the last clean close), after SQLite reported
// the file damaged, or when its header looks wrong. Otherwise the header and the schema are read,
// at a cost that does not grow with the file. Safe from any thread.
class DBFileHealth
{
public:
    enum class Header { Empty, Sound, Unsure, Damaged };
    // Reads the first 100 bytes: missing or empty files are Empty; a file that is no SQLite
    // database is Damaged; one whose size does not fit its page size is Unsure.
    static Header readHeader(const QString& path);

    static bool needsFullCheck(const QString& path);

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
