#pragma once

#include "Base/Tools/sqliteDB/DBFileCheck.h"
#include "Base/Tools/sqliteDB/DBKeptRows.h"

#include <QtCore/QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DBConnection;

// A serial database queue: owns one SQLite connection to one file and runs each block
// synchronously with it, one block at a time. Starting a block from inside a block (on any
// database queue, on the same thread) is a programming error: it is refused loudly instead of
// deadlocking, and aborts in debug builds.
class DBQueue
{
public:
    // Opens (creating when missing) the database file; its folder must exist. A file that SQLite
    // can't read as a database or that fails its check (DBFileHealth decides how thorough) is
    // moved aside in the same folder with its journal files and a fresh one is made; a check that
    // could not run (a full disk, an I/O error) moves nothing and opens nothing. A file locked
    // elsewhere is opened all the same and checked at its next opening. A file that a
    // session left open is opened after the light check; its full check runs beside it from
    // startCheckBeside(). Null when the file can't be opened.
    static std::shared_ptr<DBQueue> open(const QString& path);
    // Opens an existing, sound file for reading only: nothing is created, moved, checked beside
    // or marked, so that a folder this process may not write, or a disk without room, is left as
    // it is. Null otherwise.
    static std::shared_ptr<DBQueue> openReadOnly(const QString& path);
    ~DBQueue();
    DBQueue(const DBQueue&) = delete;
    DBQueue& operator=(const DBQueue&) = delete;

    QString path() const { return m_path; }

    // False when the block was refused (re-entry or a closed queue).
    bool inDatabase(const std::function<void(DBConnection&)>& block);

    // Waits for the block in progress, then closes the connection; later blocks are refused.
    void close();
    // Refuses later blocks at once; the connection closes now, or when the block in progress
    // ends, without waiting for it.
    void retire();

    // True once a statement on this queue reported the file damaged. Not from inside a block.
    bool corruptionSeen();

    // Starts the full check beside the open file when its opening asked for one, or follows the
    // one that already runs for the file. Call once the file is ready for use.
    void startCheckBeside();
    // The check beside the file found it damaged.
    bool checkFailed() const;
    // The rows written while the check beside the file ran, once it found the file damaged. Take
    // them after close(), so that the block that was in progress is among them.
    DBKeptRows::Rows takeKeptRows();
    // Writes rows kept from a damaged file into this one; the number written.
    int restoreKeptRows(const DBKeptRows::Rows& rows);

    // Opened only for reading on a disk that had no room: worth opening anew once it has.
    bool waitsForRoom() const { return m_waitsForRoom; }

    // The file was found damaged at this opening and moved aside: this queue's file is new.
    bool replacedDamaged() const { return m_replacedDamaged; }

    static bool isInsideBlock();

private:
    DBQueue(QString path, std::unique_ptr<DBConnection> connection);

    void closeLocked();
    void keepChanges();

    QString m_path;
    bool m_readOnly = false;
    bool m_checkBeside = false;
    bool m_replacedDamaged = false;
    bool m_waitsForRoom = false;
    DBKeptRows m_kept;
    std::shared_ptr<DBFileCheck> m_check;
    std::atomic<bool> m_retired{false};
    std::mutex m_mutex;
    std::unique_ptr<DBConnection> m_connection;
};
