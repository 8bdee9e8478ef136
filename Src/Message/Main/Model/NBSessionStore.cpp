#include "Message/Main/Model/NBSessionStore.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/Log.h"

namespace {

const QString kTable = QStringLiteral("chat_conversation");

const QStringList& itemColumns()
{
    static const QStringList columns = {
        QStringLiteral("_unReadNum"), QStringLiteral("_msgID"),    QStringLiteral("_localMsgId"),
        QStringLiteral("_weight"),    QStringLiteral("_draft"),    QStringLiteral("_draftDate"),
        QStringLiteral("_atMsgID"),   QStringLiteral("_senderJID")};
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
            item.draftTime,
            item.atMsgId,
            item.senderJId};
}

QString myJid()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->Jid : QString();
}

AppMessagePtr fetchOne(const QString& table, const QString& peer, qint64 msgId, bool helper)
{
    QList<QVariantMap> rows;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(table))
            return;
        rows = db.query(QStringLiteral("SELECT * FROM ") + table +
                            QStringLiteral(" WHERE (_fromUser = ? OR _toUser = ?) AND _msgID = ?"),
                        {peer, peer, msgId});
    });
    if (rows.isEmpty())
        return nullptr;
    return helper ? AppMessage::appMessageWithMsgHelperCenterResultRow(rows.last())
                  : AppMessage::appMessageWithMsgCenterResultRow(rows.last());
}

} // namespace

bool NBSessionStore::insertChatUser(const NBSessionItemPtr& item)
{
    if (!item)
        return false;
    bool ok = false;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        const auto result = db.upsert(kTable, {QStringLiteral("_userJID")}, {item->jId},
                                      itemColumns(), itemValues(*item));
        if (result == DBConnection::Upserted::Updated)
            TLOG_DEBUG(QStringLiteral("update chatUser:") + item->jId);
        else if (result == DBConnection::Upserted::Inserted)
            TLOG_DEBUG(QStringLiteral("insert chatUser:") + item->jId);
        ok = result != DBConnection::Upserted::Failed;
    });
    return ok;
}

bool NBSessionStore::updateSessionItem(const NBSessionItemPtr& item)
{
    if (!item)
        return false;
    bool ok = false;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.scalar(QStringLiteral("SELECT 1 FROM chat_conversation WHERE _userJID = ? LIMIT 1"),
                       {item->jId})
                 .isValid())
            return;
        ok = db.exec(QStringLiteral("UPDATE chat_conversation SET _unReadNum = ?, _msgID = ?, "
                                    "_localMsgId = ?, _weight = ?, _draft = ?, _draftDate = ?, "
                                    "_atMsgID = ?, _senderJID = ? WHERE _userJID = ?"),
                     itemValues(*item) + QVariantList{item->jId});
        if (ok)
            TLOG_INFO(QStringLiteral("update chatUser:") + item->jId);
    });
    return ok;
}

bool NBSessionStore::deleteChatUser(const QString& jid)
{
    bool ok = false;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        ok = db.exec(QStringLiteral("DELETE FROM chat_conversation WHERE _userJID = ?"), {jid});
    });
    if (ok)
        TLOG_INFO(QStringLiteral("delete a chatUser conversation : ") + jid);
    return ok;
}

NBSessionItemPtr NBSessionStore::getSessionItemWithResultSet(const QVariantMap& row)
{
    using namespace ServerValue;
    auto item = std::make_shared<NBSessionItem>();
    item->jId = text(row, QStringLiteral("_userJID"));
    item->unReadNum = uint64(row, QStringLiteral("_unReadNum"));
    item->msgId = int64(row, QStringLiteral("_msgID"));
    item->atMsgId = int64(row, QStringLiteral("_atMsgID"));
    item->localMsgId = uint64(row, QStringLiteral("_localMsgId"));
    const QVariant draft = find(row, QStringLiteral("_draft"));
    item->draft = draft.isValid() && !draft.isNull() ? draft.toString() : QString();
    item->draftTime = real(row, QStringLiteral("_draftDate"));
    item->senderJId = text(row, QStringLiteral("_senderJID"));
    item->weight = uint64(row, QStringLiteral("_weight"));
    return item;
}

QMap<QString, NBSessionItemPtr> NBSessionStore::getAllSessionMap()
{
    QList<QVariantMap> rows;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kTable) || !db.tableExists(QStringLiteral("user_info")))
            return;
        rows = db.query(QStringLiteral("SELECT * FROM chat_conversation c, user_info u "
                                       "WHERE c._userJID = u._jid"));
    });
    const QString me = myJid();
    QMap<QString, NBSessionItemPtr> sessions;
    for (const QVariantMap& row : std::as_const(rows)) {
        NBSessionItemPtr item = getSessionItemWithResultSet(row);
        AppUserPtr peer = AppUser::initWithUserInfoResultRow(row);
        if (!peer)
            continue;
        peer->unReadMsgNum = item->unReadNum;
        peer->draft = item->draft;
        peer->maxMsgIDFromNet = item->msgId;
        DBserver::sharedInstance().checkExternalName(peer);
        if (!me.isEmpty() && peer->Jid == me)
            continue;
        item->setToUser(peer);
        sessions.insert(item->jId, item);
    }
    return sessions;
}

QHash<QString, double> NBSessionStore::lastMessageDates()
{
    QList<QVariantMap> rows;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kTable))
            return;
        for (const QString& table :
             {QStringLiteral("msg_center"), QStringLiteral("NBHelper_msg")}) {
            if (!db.tableExists(table))
                continue;
            rows += db.query(QStringLiteral("SELECT c._userJID AS jid, MAX(m._date) AS date "
                                            "FROM chat_conversation c JOIN ") +
                             table +
                             QStringLiteral(" m ON m._msgID = c._msgID AND (m._fromUser = "
                                            "c._userJID OR m._toUser = c._userJID) "
                                            "GROUP BY c._userJID"));
        }
    });
    QHash<QString, double> dates;
    for (const QVariantMap& row : std::as_const(rows)) {
        const QVariant date = row.value(QStringLiteral("date"));
        if (date.isValid() && !date.isNull())
            dates.insert(row.value(QStringLiteral("jid")).toString(), date.toDouble());
    }
    return dates;
}

AppMessagePtr NBSessionStore::fetchMessageWithUser(const QString& peer, qint64 msgId)
{
    return fetchOne(QStringLiteral("msg_center"), peer, msgId, false);
}

AppMessagePtr NBSessionStore::fetchHelperMsgWithUser(const QString& peer, qint64 msgId)
{
    return fetchOne(QStringLiteral("NBHelper_msg"), peer, msgId, true);
}
