#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class DBConnection;

// Writes of a conversation row, one per `_userJID`, shared by the chat and the service
// conversation tables.
namespace ConversationRows {

// Inserts the row of `jid` or updates the one there; false when the store refused.
bool upsert(DBConnection& db, const QString& table, const QString& jid, const QStringList& columns,
            const QVariantList& values);

// Updates the row of `jid`; false when the table or the row is not there or the store refused.
bool update(DBConnection& db, const QString& table, const QString& jid, const QStringList& columns,
            const QVariantList& values);

} // namespace ConversationRows
