#include "Base/Tools/sqliteDB/DBKeptRows.h"

#include "Base/Tools/sqliteDB/DBConnection.h"

#include <QtCore/QStringList>
#include <sqlite3.h>

namespace {

QString quotedName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A DELETE without a condition empties a table without telling the update hook: refused that
// shortcut, it deletes row by row, each one noted.
int deleteRowByRow(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_DELETE ? SQLITE_IGNORE : SQLITE_OK;
}

} // namespace

void DBKeptRows::start(sqlite3* db)
{
    if (m_active || !db)
        return;
    m_active = true;
    sqlite3_update_hook(
        db,
        [](void* self, int op, const char* database, const char* table, sqlite3_int64 rowid) {
            noteChange(self, op, database, table, qint64(rowid));
        },
        this);
    // Also makes the statements prepared so far be prepared again under it.
    sqlite3_set_authorizer(db, deleteRowByRow, nullptr);
}

void DBKeptRows::stop(sqlite3* db)
{
    if (!m_active)
        return;
    m_active = false;
    if (db) {
        sqlite3_update_hook(db, nullptr, nullptr);
        sqlite3_set_authorizer(db, nullptr, nullptr);
    }
    m_touched.clear();
    m_rows = {};
}

void DBKeptRows::noteChange(void* self, int, const char* database, const char* table, qint64 rowid)
{
    // A sync tag names rows of the damaged file too: the fresh file goes without it and asks
    // for them all again.
    if (qstrcmp(database, "main") != 0 || qstrcmp(table, "sync_tag") == 0)
        return;
    static_cast<DBKeptRows*>(self)->m_touched.append({QString::fromUtf8(table), rowid});
}

void DBKeptRows::afterBlock(DBConnection& db)
{
    if (!m_active || m_touched.isEmpty())
        return;
    const QList<Key> touched = std::exchange(m_touched, {});
    for (const Key& key : touched) {
        const QList<QVariantMap> found =
            db.query(QStringLiteral("SELECT * FROM ") + quotedName(key.first) +
                         QStringLiteral(" WHERE rowid = ?"),
                     {key.second});
        if (found.isEmpty()) {
            if (m_rows.rows.remove(key))
                m_rows.order.removeOne(key);
            continue;
        }
        if (!m_rows.rows.contains(key))
            m_rows.order.append(key);
        m_rows.rows.insert(key, found.first());
    }
}

DBKeptRows::Rows DBKeptRows::take()
{
    m_touched.clear();
    return std::exchange(m_rows, {});
}

int DBKeptRows::restore(DBConnection& db, const Rows& rows)
{
    int written = 0;
    // Not DBConnection::transaction: a row that does not fit the fresh file is left out, the
    // others are kept.
    db.exec(QStringLiteral("BEGIN"));
    for (const Key& key : rows.order) {
        const QVariantMap row = rows.rows.value(key);
        QStringList columns;
        QStringList marks;
        QVariantList values;
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            columns.append(quotedName(it.key()));
            marks.append(QStringLiteral("?"));
            values.append(it.value());
        }
        // A seed the fresh file was given again holds the same row id.
        if (db.exec(QStringLiteral("INSERT OR REPLACE INTO ") + quotedName(key.first) +
                        QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                        QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
                        QLatin1Char(')'),
                    values))
            ++written;
    }
    db.exec(QStringLiteral("COMMIT"));
    return written;
}
