/*
 * Keeps two lists, services and banners, in their own tables and reads them back in sort order.
 * Both take the same path: model objects become ListItem values, synchronise opens a transaction
 * around them, and applyItem picks insert, update or delete for one item at a time. A ListTable
 * gives that shared code its table and column names, so the lists differ in their descriptors and
 * converters and not in their SQL. The type string decides whether the incoming list replaces the
 * table or is applied on top of the stored rows.
 */
#include "Base/Model/AppAdvertise.h"
#include "Base/Model/AppService.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

namespace {

const QString kServiceInfo = QStringLiteral("service_info");
const QString kAdInfo = QStringLiteral("ad_info");
const QString kFullScale = QStringLiteral("fullScale");

// How one list (services or banners) is stored: its table, key column and the columns an item
// brings, the key first.
struct ListTable
{
    // Table, key and column names are pasted into SQL text, not bound, so they have to be fixed
    // identifiers and never incoming data.
    QString table;
    QString key;
    // Matched by position with ListItem::insertValues, and its length sets the number of
    // placeholders, so a new column needs a value at the same place.
    QStringList insertColumns;
    // Leaves out the key, and for services also _serviceJId, so a modify never changes the JID of
    // a stored service.
    QStringList modifyColumns;
};

const ListTable& serviceTable()
{
    static const ListTable table = {
        kServiceInfo,
        QStringLiteral("_serviceId"),
        {QStringLiteral("_serviceId"), QStringLiteral("_serviceJId"),
         QStringLiteral("_serviceName"), QStringLiteral("_iconUrl"), QStringLiteral("_forwardUrl"),
         QStringLiteral("_sortIndex"), QStringLiteral("_isUpdate")},
        {QStringLiteral("_serviceName"), QStringLiteral("_iconUrl"), QStringLiteral("_forwardUrl"),
         QStringLiteral("_sortIndex"), QStringLiteral("_isUpdate")}};
    return table;
}

const ListTable& adTable()
{
    static const ListTable table = {
        kAdInfo,
        QStringLiteral("_adId"),
        {QStringLiteral("_adId"), QStringLiteral("_adUrl"), QStringLiteral("_forwardUrl"),
         QStringLiteral("_sortIndex")},
        {QStringLiteral("_adUrl"), QStringLiteral("_forwardUrl"), QStringLiteral("_sortIndex")}};
    return table;
}

// One list item in stored form: the values of `insertColumns`, and of `modifyColumns`.
struct ListItem
{
    // For a stored item "delete" and "modify" are acted on, and another value leaves the row as it
    // is. For an item not stored it matters only when an incremental list says "delete".
    QString oper;
    // The key value must come first, because applyItem takes the first entry as the id for its
    // lookups.
    QVariantList insertValues;
    QVariantList modifyValues;
    // An empty text suppresses the log line for an item that was already stored.
    QString updateLog;
    QString insertLog;
};

// The id is put in front of the recordTexts result rather than passed through it, so the insert
// binds the same unconverted value as the lookups by key.
ListItem serviceItem(const AppService& s)
{
    return {s.oper,
            QVariantList{s.serviceID} +
                DBConnection::recordTexts({s.serviceJID, s.serviceName, s.iconUrl, s.forwardUrl,
                                           s.sortIndex, int(s.isUpdate)}),
            DBConnection::recordTexts(
                {s.serviceName, s.iconUrl, s.forwardUrl, s.sortIndex, int(s.isUpdate)}),
            QStringLiteral("update AppService:") + s.serviceName,
            QStringLiteral("insert AppService:") + s.serviceName};
}

ListItem adItem(const AppAdvertise& a)
{
    return {a.oper,
            QVariantList{a.adPicId} +
                DBConnection::recordTexts({a.adUrl, a.forwardUrl, a.sortIndex}),
            DBConnection::recordTexts({a.adUrl, a.forwardUrl, a.sortIndex}),
            QStringLiteral("update ad_info:") + a.adPicId,
            QStringLiteral("insert ad_info:") + a.adPicId};
}

// For n = 3 this gives "?, ?, ?", and for 0 an empty string.
QString placeholders(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// One item of a synchronisation. In an incremental list a "delete" for an item that is not
// stored is dropped: inserting it would bring back what the server removed.
bool applyItem(DBConnection& db, const ListTable& t, const ListItem& item, bool incremental)
{
    const QVariant id = item.insertValues.first();
    // An invalid scalar result alone does not tell a missing row from a failed lookup. Comparing
    // the failure count before and after does, and keeps a failed SELECT from being taken as "not
    // stored" and followed by an insert.
    const quint64 before = db.failureCount();
    const bool stored =
        db.scalar(QStringLiteral("SELECT 1 FROM ") % t.table % QStringLiteral(" WHERE ") % t.key %
                      QStringLiteral(" = ? LIMIT 1"),
                  {id})
            .isValid();
    if (db.failureCount() != before)
        return false;
    // During a full list the table has just been emptied, so this branch is reached only by a
    // second item with an id already inserted from the same list.
    if (stored) {
        bool ok = true;
        if (item.oper == QLatin1String("delete")) {
            ok = db.exec(QStringLiteral("DELETE FROM ") % t.table % QStringLiteral(" WHERE ") %
                             t.key % QStringLiteral(" = ?"),
                         {id});
        } else if (item.oper == QLatin1String("modify")) {
            // The separator completes all columns but the last, and the following text completes
            // that one. For banners it reads "SET _adUrl = ?, _forwardUrl = ?, _sortIndex = ?
            // WHERE _adId = ?", which is why the id is bound after the modify values.
            ok = db.exec(QStringLiteral("UPDATE ") % t.table % QStringLiteral(" SET ") %
                             t.modifyColumns.join(QStringLiteral(" = ?, ")) %
                             QStringLiteral(" = ? WHERE ") % t.key % QStringLiteral(" = ?"),
                         item.modifyValues + QVariantList{id});
        }
        if (!item.updateLog.isEmpty())
            TLOG_DEBUG(item.updateLog);
        return ok;
    }
    // In a full list oper is not consulted here, so an item that is not yet stored is inserted
    // whatever it says.
    if (incremental && item.oper == QLatin1String("delete"))
        return true;
    if (!db.exec(QStringLiteral("INSERT INTO ") % t.table % QStringLiteral(" (") %
                     t.insertColumns.join(QStringLiteral(", ")) % QStringLiteral(") VALUES (") %
                     placeholders(t.insertColumns.size()) % QStringLiteral(")"),
                 item.insertValues))
        return false;
    TLOG_DEBUG(item.insertLog);
    return true;
}

// A full list replaces the table in the same transaction as its items, so a reader never sees
// it half-filled and a failure keeps the previous list.
bool synchronise(const DBserver& store, const ListTable& t, const QList<ListItem>& items,
                 const QString& type)
{
    // The comparison is exact and case-sensitive; any other string, the empty one included, means
    // an incremental list.
    const bool full = type == kFullScale;
    // An empty incremental list has nothing to apply and ends before the database is opened. An
    // empty full list goes on, because it still has to clear the table.
    if (!full && items.isEmpty())
        return false;
    bool ok = false;
    store.inDatabase([&](DBConnection& db) {
        if (!db.tableExists(t.table))
            return;
        // The first failing item ends the loop with false, which fails the whole transaction and
        // not just that item.
        ok = db.transaction([&] {
            if (full && !db.exec(QStringLiteral("DELETE FROM ") + t.table))
                return false;
            for (const ListItem& item : items) {
                if (!applyItem(db, t, item, !full))
                    return false;
            }
            return true;
        });
    });
    // An empty full list reports false even when the table was cleared, so false does not mean
    // that nothing changed.
    return ok && !items.isEmpty();
}

// A missing table gives false, while a table that is already empty gives true, since a DELETE
// without matching rows is no error.
bool deleteAll(const DBserver& store, const QString& table)
{
    bool ok = false;
    store.inDatabase([&](DBConnection& db) {
        ok = db.tableExists(table) && db.exec(QStringLiteral("DELETE FROM ") + table);
    });
    return ok;
}

// A missing table and an empty one both give an empty list. Rows are copied out, so callers build
// their objects after the database block has ended.
QList<QVariantMap> sortedRows(const DBserver& store, const QString& table)
{
    QList<QVariantMap> rows;
    store.inDatabase([&](DBConnection& db) {
        if (db.tableExists(table))
            rows = db.query(QStringLiteral("SELECT * FROM ") % table %
                            QStringLiteral(" order by _sortIndex asc"));
    });
    return rows;
}

} // namespace

// Null entries are dropped first. A full list holding nothing but nulls therefore counts as empty:
// it clears the table and returns false.
bool DBserver::updateServiceInfoWithArray(const QList<AppServicePtr>& services, const QString& type)
{
    QList<ListItem> items;
    for (const AppServicePtr& s : services) {
        if (s)
            items.append(serviceItem(*s));
    }
    return synchronise(*this, serviceTable(), items, type);
}

bool DBserver::deleteAllServices()
{
    return deleteAll(*this, kServiceInfo);
}

AppUserPtr DBserver::loadServiceUserInfoWithJid(const QString& jid)
{
    QVariantMap last;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kServiceInfo))
            return;
        // Several rows may carry the same JID. The last one returned is used, and without an ORDER
        // BY that order is up to SQLite.
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM service_info WHERE _serviceJId = ?"), {jid});
        if (!rows.isEmpty())
            last = rows.last();
    });
    return last.isEmpty() ? nullptr : AppUser::initWithServiceInfoResultRow(last);
}

QList<AppServicePtr> DBserver::loadAllService()
{
    using namespace ServerValue;
    QList<AppServicePtr> services;
    for (const QVariantMap& row : sortedRows(*this, kServiceInfo)) {
        auto s = std::make_shared<AppService>();
        s->serviceID = text(row, QStringLiteral("_serviceId"));
        s->serviceJID = text(row, QStringLiteral("_serviceJId"));
        s->serviceName = text(row, QStringLiteral("_serviceName"));
        s->iconUrl = text(row, QStringLiteral("_iconUrl"));
        s->forwardUrl = text(row, QStringLiteral("_forwardUrl"));
        s->sortIndex = int32(row, QStringLiteral("_sortIndex"));
        s->isUpdate = columnFlag(row, QStringLiteral("_isUpdate"));
        services.append(s);
    }
    return services;
}

bool DBserver::updateServiceInfoWithService(const AppServicePtr& service)
{
    if (!service)
        return false;
    const ListTable& t = serviceTable();
    ListItem item = serviceItem(*service);
    // Forcing "modify" on the local copy makes applyItem an upsert: a stored service is updated,
    // an unknown one inserted. The caller's object keeps its own oper.
    item.oper = QStringLiteral("modify");
    item.updateLog.clear();
    return write(
        [&](DBConnection& db) { return db.tableExists(t.table) && applyItem(db, t, item, false); });
}

// Follows the same rules as the service list, including the dropping of null entries and the
// clearing of the table by an empty full list.
bool DBserver::updateAdInfoWithArray(const QList<AppAdvertisePtr>& ads, const QString& type)
{
    QList<ListItem> items;
    for (const AppAdvertisePtr& a : ads) {
        if (a)
            items.append(adItem(*a));
    }
    return synchronise(*this, adTable(), items, type);
}

bool DBserver::deleteAllAds()
{
    return deleteAll(*this, kAdInfo);
}

QList<AppAdvertisePtr> DBserver::loadAllAdvertise()
{
    using namespace ServerValue;
    QList<AppAdvertisePtr> ads;
    for (const QVariantMap& row : sortedRows(*this, kAdInfo)) {
        auto a = std::make_shared<AppAdvertise>();
        a->adPicId = text(row, QStringLiteral("_adId"));
        a->adUrl = text(row, QStringLiteral("_adUrl"));
        a->forwardUrl = text(row, QStringLiteral("_forwardUrl"));
        a->sortIndex = int32(row, QStringLiteral("_sortIndex"));
        ads.append(a);
    }
    return ads;
}
