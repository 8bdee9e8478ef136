/*
 * Stores synchronisation tags and holds a tag back when the rows it stands for may not have been
 * written. The order of calls matters: take a writeMark before writing the rows, write them, then
 * hand the mark to storeSyncTag. That compares the mark with the present state of the connection
 * and moves the tag only if no fault has touched the tables listed for its key.
 */
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

QString DBserver::syncTagTable()
{
    return QStringLiteral("sync_tag");
}

// An unlisted key gives an empty list, which syncTagMayMove treats as "depends on every table". A
// key whose data reaches another table needs that table added here, or faults in it will not hold
// the tag back.
QStringList DBserver::syncTagTables(const QString& key)
{
    // The map is allocated once and deliberately never deleted, so it stays usable while other
    // static objects are destroyed at exit.
    static const QHash<QString, QStringList>& tables = *new QHash<QString, QStringList>{
        {QStringLiteral("eTag"),
         {QStringLiteral("user_info"), QStringLiteral("org_member"),
          QStringLiteral("org_member_department"), QStringLiteral("org_info"),
          QStringLiteral("chat_conversation")}},
        {QStringLiteral("rootETag"),
         {QStringLiteral("department_info"), QStringLiteral("org_member"),
          QStringLiteral("org_info")}},
        {QStringLiteral("GroupsETag"),
         {QStringLiteral("group_info"), QStringLiteral("group_menber"), QStringLiteral("user_info"),
          QStringLiteral("chat_conversation")}},
        {QStringLiteral("serviceETag"),
         {QStringLiteral("service_info"), QStringLiteral("user_info"),
          QStringLiteral("service_conversation")}},
        {QStringLiteral("adETag"), {QStringLiteral("ad_info")}},
        // The conversations, and the messages replayed and routed into them.
        {QStringLiteral("SessionLastAnchor"),
         {QStringLiteral("chat_conversation"), QStringLiteral("service_conversation"),
          QStringLiteral("msg_center"), QStringLiteral("NBHelper_msg"),
          QStringLiteral("chat_fileNumber"), QStringLiteral("rNotification_center"),
          QStringLiteral("RNRead_status")}},
        {QStringLiteral("FriendListLastAnchor"),
         {QStringLiteral("friend_list"), QStringLiteral("user_info")}},
        {QStringLiteral("PBRelationLastAnchor"), {QStringLiteral("phone_contact")}},
    };
    return tables.value(key);
}

DBserver::WriteMark DBserver::writeMark() const
{
    WriteMark mark;
    mark.ticket = currentDBTicket();
    inDatabase([&](DBConnection& db) {
        mark.generation = db.generation();
        mark.faults = db.faultCount();
    });
    return mark;
}

bool DBserver::syncTagMayMove(DBConnection& db, const QString& key, const WriteMark& since) const
{
    // Fault counts can be compared only within one generation and ticket. If either has changed,
    // or the mark has generation 0, the tag stays where it is.
    if (key.isEmpty() || since.generation == 0 || db.generation() != since.generation ||
        currentDBTicket() != since.ticket)
        return false;
    const QStringList tables = syncTagTables(key);
    // A tag of unknown rows follows every write.
    if (tables.isEmpty())
        return db.faultCount() == since.faults;
    // Faults elsewhere do not block the tag: a failed write to phone_contact leaves adETag free to
    // move, since that key names just ad_info.
    return !db.faultedSince(since.faults, tables);
}

bool DBserver::storeSyncTag(const QString& key, const QString& value, const WriteMark& since,
                            const std::function<bool(DBConnection&)>& alongside) const
{
    if (since.generation == 0 || key.isEmpty())
        return false;
    bool stored = false;
    // Starts as true so that the warning below appears only when the check ran and refused; a
    // failed write returns false without it.
    bool clean = true;
    inDatabase([&](DBConnection& db) {
        clean = syncTagMayMove(db, key, since);
        if (!clean)
            return;
        auto writeTag = [&] {
            return db.exec(QStringLiteral("INSERT OR REPLACE INTO ") % syncTagTable() %
                               QStringLiteral(" (_key, _value) VALUES (?, ?)"),
                           DBConnection::recordTexts({key, value}));
        };
        // The extra work runs before the tag and in the same transaction, so the tag is not
        // written if that work fails. The tag alone is a single statement and needs no explicit
        // transaction.
        stored =
            alongside ? db.transaction([&] { return alongside(db) && writeTag(); }) : writeTag();
    });
    if (!clean)
        TLOG_WARN(QStringLiteral("%1 stays: what it names was not stored in full").arg(key));
    return stored;
}

// A missing table gives an empty hash, the same as having no tags yet.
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
