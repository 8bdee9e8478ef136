#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

struct sqlite3;
class DBConnection;

// The rows one connection changes while its file's integrity check runs, as they stand after
// each block: a file that fails the check is replaced by a fresh one, and what was written to it
// meanwhile is written again there. Used on the connection's queue only.
class DBKeptRows
{
public:
    DBKeptRows() = default;
    DBKeptRows(const DBKeptRows&) = delete;
    DBKeptRows& operator=(const DBKeptRows&) = delete;

    // Starts noting the rows that statements on `db` insert, update or delete.
    void start(sqlite3* db);
    // Stops noting and forgets what was kept.
    void stop(sqlite3* db);
    bool active() const { return m_active; }
    // After a block: reads each row it changed again, so that a rolled-back change or a deleted
    // row keeps nothing.
    void afterBlock(DBConnection& db);

    using Key = QPair<QString, qint64>;
    struct Rows
    {
        QList<Key> order;
        QHash<Key, QVariantMap> rows;
        bool isEmpty() const { return rows.isEmpty(); }
    };
    // What was kept; the connection it came from may be gone.
    Rows take();
    // Writes the rows into another file under their own row ids, in the order they were first
    // changed, in one transaction. The number of rows written.
    static int restore(DBConnection& db, const Rows& rows);

private:
    static void noteChange(void* self, int op, const char* database, const char* table,
                           qint64 rowid);

    bool m_active = false;
    QList<Key> m_touched;
    Rows m_rows;
};
