#include "Base/Model/ServerValue.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

bool DBserver::insertPresenceInfo(const QString& presence, const QString& userJid)
{
    // Phone online, phone device, desktop online, desktop status; missing fields read as empty.
    const QStringList fields = presence.split(QLatin1Char(','));
    const auto field = [&](qsizetype i) { return i < fields.size() ? fields.at(i) : QString(); };
    const QVariantList values = {ServerValue::toInt32(field(0)), field(1),
                                 ServerValue::toInt32(field(2)), field(3)};
    return write([&](DBConnection& db) {
        // Contacts report again and again: try the update first, so a stored row costs one
        // statement.
        if (!db.exec(QStringLiteral("UPDATE presence_info SET _isPhoneOnline = ?, _phoneType = ?, "
                                    "_isPcOnline = ?, _pcStatus = ? WHERE _userJID = ?"),
                     values + QVariantList{userJid}))
            return false;
        if (db.changes() > 0) {
            TLOG_INFO(QStringLiteral("update presence:") + userJid);
            return true;
        }
        if (!db.exec(QStringLiteral("INSERT INTO presence_info (_userJID, _isPhoneOnline, "
                                    "_phoneType, _isPcOnline, _pcStatus) VALUES (?, ?, ?, ?, ?)"),
                     QVariantList{userJid} + values))
            return false;
        TLOG_INFO(QStringLiteral("insert presence:") + userJid);
        return true;
    });
}

QMap<QString, QString> DBserver::getAllPresence()
{
    QMap<QString, QString> presences;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(QStringLiteral("presence_info")))
            return;
        const QList<QVariantMap> rows = db.query(QStringLiteral("SELECT * FROM presence_info"));
        const auto text = [](const QVariantMap& row, const QString& key) {
            const QVariant v = ServerValue::find(row, key);
            return v.isValid() ? v.toString() : QStringLiteral("(null)");
        };
        for (const QVariantMap& row : rows) {
            presences.insert(
                ServerValue::text(row, QStringLiteral("_userJID")),
                QString::number(ServerValue::int32(row, QStringLiteral("_isPhoneOnline"))) %
                    QLatin1Char(',') % text(row, QStringLiteral("_phoneType")) % QLatin1Char(',') %
                    QString::number(ServerValue::int32(row, QStringLiteral("_isPcOnline"))) %
                    QLatin1Char(',') % text(row, QStringLiteral("_pcStatus")));
        }
    });
    return presences;
}
