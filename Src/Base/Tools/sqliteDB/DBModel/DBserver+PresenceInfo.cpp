#include "Base/Model/ServerValue.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBModel/PresenceWriteQueue.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

namespace {

// Contacts report in floods at sign-in; a short wait gathers them into few transactions.
constexpr int WriteDelayMs = 50;
constexpr qsizetype BatchSize = 2000;

PresenceWriteQueue& presenceWrites()
{
    // Never destroyed: its queue can't be stopped once the application is gone.
    static PresenceWriteQueue* queue = new PresenceWriteQueue(
        [](const QHash<QString, QString>& presences) {
            return DBserver::sharedInstance().insertPresenceInfoUseTransaction(presences);
        },
        WriteDelayMs, BatchSize);
    return *queue;
}

// Phone online, phone device, desktop online, desktop status; missing fields are stored as
// empty texts, so that they read back empty rather than as "(null)".
QVariantList presenceValues(const QString& presence)
{
    const QStringList fields = presence.split(QLatin1Char(','));
    const auto field = [&](qsizetype i) {
        return i < fields.size() ? fields.at(i) : QStringLiteral("");
    };
    return {ServerValue::toInt32(field(0)), field(1), ServerValue::toInt32(field(2)), field(3)};
}

bool writePresence(DBConnection& db, const QString& userJid, const QString& presence)
{
    const QVariantList values = presenceValues(presence);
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
}

} // namespace

bool DBserver::insertPresenceInfo(const QString& presence, const QString& userJid)
{
    // Written with whatever waits, so an older waiting report can't land after this one.
    return presenceWrites().write(userJid, presence);
}

void DBserver::queuePresenceInfo(const QString& presence, const QString& userJid)
{
    presenceWrites().enqueue(userJid, presence);
}

bool DBserver::flushPresenceInfo()
{
    return presenceWrites().flush();
}

bool DBserver::insertPresenceInfoUseTransaction(const QHash<QString, QString>& presences)
{
    const QList<QString> jids = presences.keys();
    return batch(jids.size(), [&](DBConnection& db, qsizetype i) {
        return writePresence(db, jids.at(i), presences.value(jids.at(i)));
    });
}

QMap<QString, QString> DBserver::getAllPresence()
{
    flushPresenceInfo();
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
