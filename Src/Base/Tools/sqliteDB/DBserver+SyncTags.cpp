#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

QString DBserver::syncTagTable()
{
    return QStringLiteral("sync_tag");
}

DBserver::WriteMark DBserver::writeMark() const
{
    WriteMark mark;
    mark.ticket = currentDBTicket();
    inDatabase([&](DBConnection& db) {
        mark.connection = &db;
        mark.failures = db.failureCount();
    });
    return mark;
}

bool DBserver::storeSyncTag(const QString& key, const QString& value, const WriteMark& since) const
{
    if (!since.connection || key.isEmpty())
        return false;
    bool stored = false;
    bool clean = true;
    inDatabase([&](DBConnection& db) {
        clean = &db == since.connection && db.failureCount() == since.failures &&
                currentDBTicket() == since.ticket;
        if (clean)
            stored = db.exec(QStringLiteral("INSERT OR REPLACE INTO ") % syncTagTable() %
                                 QStringLiteral(" (_key, _value) VALUES (?, ?)"),
                             DBConnection::recordTexts({key, value}));
    });
    if (!clean)
        TLOG_WARN(QStringLiteral("%1 stays: what it names was not stored in full").arg(key));
    return stored;
}

QHash<QString, QString> DBserver::syncTags() const
{
    QHash<QString, QString> tags;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(syncTagTable()))
            return;
        for (const QVariantMap& row :
             db.query(QStringLiteral("SELECT _key, _value FROM ") % syncTagTable()))
            tags.insert(row.value(QStringLiteral("_key")).toString(),
                        row.value(QStringLiteral("_value")).toString());
    });
    return tags;
}
