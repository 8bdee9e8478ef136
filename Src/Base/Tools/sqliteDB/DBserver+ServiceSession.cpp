/*
 * Stores the conversations held with services and turns them back into session items. Writes bind
 * the values of an item by position to a fixed column list and go through ConversationRows, which
 * is given the JID as the row's key. Reads join service_conversation with service_info, so a
 * conversation whose service is not stored appears neither in the session map nor in the unread
 * total. Rows are copied out of the database block before session and peer objects are built from
 * them.
 */
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/ConversationRows.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/Log.h"

namespace {

const QString kServiceConversation = QStringLiteral("service_conversation");

// Order and count must match itemValues, as the two lists are paired by position; a column added
// here needs its value at the same place there.
const QStringList& itemColumns()
{
    static const QStringList columns = {
        QStringLiteral("_unReadNum"), QStringLiteral("_msgID"), QStringLiteral("_localMsgId"),
        QStringLiteral("_weight"),    QStringLiteral("_draft"), QStringLiteral("_draftDate")};
    return columns;
}

QVariantList itemValues(const NBSessionItem& item)
{
    // A conversation without a draft keeps NULL in the column.
    return {item.unReadNum,
            item.msgId,
            item.localMsgId,
            item.weight,
            item.draft.isNull() ? QVariant() : QVariant(item.draft),
            item.draftTime};
}

} // namespace

bool DBserver::insertServiceConversation(const NBSessionItemPtr& item)
{
    if (!item)
        return false;
    return write([&](DBConnection& db) {
        return ConversationRows::upsert(db, kServiceConversation, item->jId, itemColumns(),
                                        itemValues(*item));
    });
}

bool DBserver::updateServiceSessionItem(const NBSessionItemPtr& item)
{
    if (!item)
        return false;
    return write([&](DBConnection& db) {
        return ConversationRows::update(db, kServiceConversation, item->jId, itemColumns(),
                                        itemValues(*item));
    });
}

NBSessionItemPtr DBserver::getServiceSessionItemWithResultSet(const QVariantMap& row)
{
    using namespace ServerValue;
    auto item = std::make_shared<NBSessionItem>();
    item->jId = text(row, QStringLiteral("_userJID"));
    item->unReadNum = uint64(row, QStringLiteral("_unReadNum"));
    item->msgId = int64(row, QStringLiteral("_msgID"));
    item->localMsgId = uint64(row, QStringLiteral("_localMsgId"));
    const QVariant draft = find(row, QStringLiteral("_draft"));
    // An invalid variant becomes a null string, which itemValues writes back as NULL, so loading
    // and saving an item does not turn a missing draft into an empty one.
    item->draft = draft.isValid() ? draft.toString() : QString();
    item->draftTime = real(row, QStringLiteral("_draftDate"));
    item->weight = uint64(row, QStringLiteral("_weight"));
    return item;
}

AppUserPtr DBserver::getServiceInfoResultRow(const QVariantMap& row)
{
    return AppUser::initWithServiceInfoResultRow(row);
}

QMap<QString, NBSessionItemPtr> DBserver::getAllServiceSessionMap()
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kServiceConversation) ||
            !db.tableExists(QStringLiteral("service_info")))
            return;
        // The joined row carries the columns of both tables, which lets one row supply the session
        // item and its peer. A service listed twice yields two rows, and the later one replaces
        // the earlier in the map.
        rows = db.query(QStringLiteral("SELECT * FROM service_conversation c, service_info s "
                                       "WHERE c._userJID = s._serviceJId"));
    });
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString myJid = me ? me->Jid : QString();
    QMap<QString, NBSessionItemPtr> sessions;
    for (const QVariantMap& row : std::as_const(rows)) {
        NBSessionItemPtr item = getServiceSessionItemWithResultSet(row);
        AppUserPtr peer = getServiceInfoResultRow(row);
        peer->unReadMsgNum = item->unReadNum;
        peer->draft = item->draft;
        // Skips the conversation with oneself. The emptiness test matters when nobody is signed
        // in: without it a peer with an empty Jid would equal the empty myJid and be dropped.
        if (!myJid.isEmpty() && peer->Jid == myJid)
            continue;
        item->setToUser(peer);
        sessions.insert(item->jId, item);
    }
    return sessions;
}

qint32 DBserver::loadServiceMsgUnReadNumAll()
{
    qint32 total = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kServiceConversation) ||
            !db.tableExists(QStringLiteral("service_info")))
            return;
        // A service listed twice still counts its conversation once.
        total = qint32(db.scalar(QStringLiteral("SELECT TOTAL(c._unReadNum) FROM "
                                                "service_conversation c WHERE c._unReadNum <> 0 "
                                                "AND EXISTS (SELECT 1 FROM service_info s WHERE "
                                                "s._serviceJId = c._userJID)"))
                           .toDouble());
    });
    return total;
}
