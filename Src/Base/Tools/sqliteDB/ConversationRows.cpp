/*
 * Writes a conversation row keyed by `_userJID` through DBConnection, which binds the values and
 * records failures. The upsert leaves the choice between update and insert to the connection and
 * turns its outcome into a bool. The update looks for the table and the row first, because an
 * UPDATE that matches nothing still succeeds in SQLite. Both put table and column names into the
 * SQL as text, so these must be valid identifiers.
 */
#include "Base/Tools/sqliteDB/ConversationRows.h"

#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Platform/Log.h"

namespace ConversationRows {

bool upsert(DBConnection& db, const QString& table, const QString& jid, const QStringList& columns,
            const QVariantList& values)
{
    const auto result = db.upsert(table, {QStringLiteral("_userJID")}, {jid}, columns, values);
    if (result == DBConnection::Upserted::Updated)
        TLOG_DEBUG(QStringLiteral("update chatUser:") + jid);
    else if (result == DBConnection::Upserted::Inserted)
        TLOG_DEBUG(QStringLiteral("insert chatUser:") + jid);
    return result != DBConnection::Upserted::Failed;
}

bool update(DBConnection& db, const QString& table, const QString& jid, const QStringList& columns,
            const QVariantList& values)
{
    // The table name is one of the store's own, never a caller's text.
    if (!db.tableExists(table) || !db.scalar(QStringLiteral("SELECT 1 FROM ") + table +
                                                 QStringLiteral(" WHERE _userJID = ? LIMIT 1"),
                                             {jid})
                                       .isValid())
        return false;
    QStringList sets;
    for (const QString& column : columns)
        sets.append(column + QStringLiteral(" = ?"));
    // The key is bound last, for the WHERE clause: columns {a, b} give "SET a = ?, b = ?" and take
    // three values.
    if (!db.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                     sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE _userJID = ?"),
                 values + QVariantList{jid}))
        return false;
    TLOG_INFO(QStringLiteral("update chatUser:") + jid);
    return true;
}

} // namespace ConversationRows
