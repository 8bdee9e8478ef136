#include "Base/Model/AppMessage.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/MsgCenterSql.h"
#include "Platform/Log.h"

using MsgCenterSql::bothSides;

namespace {

// The helper writes leave the search text, the saved file name, the bubble size, the area and
// the stream id as they are.
const QStringList& helperColumns()
{
    static const QStringList columns = {
        QStringLiteral("_msgUuid"),     QStringLiteral("_msgID"),    QStringLiteral("_msgType"),
        QStringLiteral("_contentType"), QStringLiteral("_content"),  QStringLiteral("_fromUser"),
        QStringLiteral("_toUser"),      QStringLiteral("_subUser"),  QStringLiteral("_date"),
        QStringLiteral("_sndState"),    QStringLiteral("_isRead"),   QStringLiteral("_imgList"),
        QStringLiteral("_isHasAt"),     QStringLiteral("_overtime"), QStringLiteral("_fileStatus")};
    return columns;
}

ChatMsgTableItemPtr helperItem(const AppMessagePtr& message)
{
    ChatMsgTableItemPtr item = DBserver::appMessageToTableIem(message);
    if (const auto mixed = std::dynamic_pointer_cast<NBMessageMixMsg>(message))
        item->isHasAt = mixed->isMentioned() ? 1 : 0;
    return item;
}

} // namespace

bool DBserver::insertHelperChatMsg(const AppMessagePtr& message)
{
    if (!message)
        return false;
    const ChatMsgTableItemPtr item = helperItem(message);
    const QString peer = getChatUserJid(message);
    const bool ok = writeTaken(peer, *item, [&](DBConnection& db) {
        // Rows of the same id that another sender wrote are other messages.
        QList<QVariantMap> rows =
            db.query(bothSides(QStringLiteral("_id"),
                               QStringLiteral("_msgID = ?2 AND _fromUser IS ?3"), QString()),
                     {peer, item->msgID, item->fromUser});
        // A message of this sender numbered since it was stored, or still under its temporary
        // id, is found by its uuid.
        if (rows.isEmpty() && !item->msgUuid.isEmpty())
            rows =
                db.query(bothSides(QStringLiteral("_id, _sndState, _date, _msgID"),
                                   QStringLiteral("_msgUuid = ?2 AND _fromUser IS ?3"), QString()),
                         {peer, item->msgUuid, item->fromUser});
        if (isServerCopy(*item) && allGivenUp(rows))
            return settleUnfinished(db, rows, *item, nullptr);
        if (isGivenUpWrite(*item) && allNumbered(rows))
            return true;
        if (rows.isEmpty()) {
            QStringList marks;
            for (qsizetype i = 0; i <= helperColumns().size(); ++i)
                marks.append(QStringLiteral("?"));
            return db.exec(QStringLiteral("INSERT INTO msg_center (_localMsgId, ") %
                               helperColumns().join(QStringLiteral(", ")) %
                               QStringLiteral(") VALUES (") % marks.join(QStringLiteral(", ")) %
                               u')',
                           QVariantList{0} + item->values(helperColumns()));
        }
        QStringList sets;
        for (const QString& column : helperColumns())
            sets.append(column + QStringLiteral(" = ?"));
        QVariantList args = item->values(helperColumns());
        QStringList ids;
        for (const QVariantMap& row : rows) {
            ids.append(QStringLiteral("?"));
            args.append(row.value(QStringLiteral("_id")));
        }
        return db.exec(QStringLiteral("UPDATE msg_center SET ") % sets.join(QStringLiteral(", ")) %
                           QStringLiteral(" WHERE _id IN (") % ids.join(u',') % u')',
                       args);
    });
    TLOG_INFO(QStringLiteral("insert a message: ") + item->content);
    return ok;
}

QStringList DBserver::handleHelperHistoryMsgUseTransaction(const QList<AppMessagePtr>& messages,
                                                           QList<AppMessagePtr>* settled,
                                                           bool* allStored)
{
    if (allStored)
        *allStored = true;
    if (messages.isEmpty())
        return {};
    QList<std::pair<QString, ChatMsgTableItemPtr>> entries;
    for (const AppMessagePtr& message : messages) {
        if (message)
            entries.append({getChatUserJid(message), helperItem(message)});
    }
    const OwnSender me = ownSender();
    QVariantList settledIds;
    const bool stored = batch(entries.size(), [&](DBConnection& db, qsizetype i) {
        return insertHistoryItem(db, entries.at(i).first, *entries.at(i).second, helperColumns(),
                                 me, &settledIds);
    });
    if (!stored) {
        // What could not be stored stays owed.
        for (const auto& [peer, item] : std::as_const(entries))
            noteNumberTaken(peer, *item, false);
    }
    if (allStored)
        *allStored = stored;
    // A batch that was rolled back settled nothing: only rows now sent are read.
    if (settled)
        *settled = readRowsById(settledIds);
    return {};
}

bool DBserver::updateHelperMsgID(const AppMessagePtr& message)
{
    return updateMessageID(message);
}

void DBserver::amendHelperMsgSendState(const QStringList& inFlight)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString ownJid = me ? me->Jid : QString();
    const QString helper = LittleHelperAddress::jid();
    write([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return false;
        return MsgCenterSql::settleUnsent(db, ownJid, MsgCenterSql::peerCondition(),
                                          MsgCenterSql::peerArgs(helper), inFlight);
    });
}

AppMessagePtr DBserver::fetchHelperMsgWithUser(const QString& peer, qint64 msgID)
{
    return fetchMessageWithUser(peer, msgID);
}

qint64 DBserver::fetchMaxOrMinHelperMsgIDWithUser(const QString& peer, const QString& type)
{
    return boundOfAcknowledged(peer, type);
}

QList<AppMessagePtr> DBserver::fetchMessageListWithHelper(const QString& peer, qint64 fromMsgID,
                                                          qint64 toMsgID)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            rows =
                db.query(bothSides(QStringLiteral("*"), QStringLiteral("_msgID BETWEEN ?2 AND ?3"),
                                   QStringLiteral("ORDER BY _date DESC, _msgID DESC, _id DESC")),
                         {peer, toMsgID, fromMsgID});
    });
    return readMessages(rows, true);
}

QStringList DBserver::getAllHelperImagesWithJid(const QString& peer)
{
    return imagesOf(peer);
}

bool DBserver::deleteHelperMessage(const AppMessagePtr& message)
{
    return deleteMessage(message);
}

qint64 DBserver::fetchNumOfLocalHelperMsg(const QString& peer)
{
    const qint64 number = countOfAcknowledged(peer);
    TLOG_INFO(QStringLiteral(" num of local message = %1").arg(number));
    return number;
}

bool DBserver::ifContinuousHelperMessageWithUserStartNumNum(const QString& peer, int startNum,
                                                            int num)
{
    return continuousPage(peer, startNum, num);
}

bool DBserver::ifContinuousHelperMessageWithUserFromMsgIDToMsgID(const QString& peer,
                                                                 qint64 fromMsgID, qint64 toMsgID)
{
    return continuousRange(peer, fromMsgID, toMsgID, true);
}
