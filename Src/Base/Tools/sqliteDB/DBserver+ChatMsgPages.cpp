/*
 * Reads stored conversations back from msg_center: pages, id ranges, searches, single messages,
 * and the counts and id bounds of acknowledged rows. Paged history and the page continuity check
 * go through readPage, which remembers the keys of the rows it returns so that the next page can
 * start right after them. The other reads run one statement of their own. Rows are collected
 * inside the database closure and become message objects after it has returned. A missing table
 * gives an empty, null, zero or false result, not an error.
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/MsgUserUnionObject.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/MessagePageCursors.h"
#include "Base/Tools/sqliteDB/MsgCenterSql.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Log.h"

#include <QtCore/QRegularExpression>
#include <sqlite3.h>

using MsgCenterSql::bothSides;

namespace {

// The page length when a caller asks for zero rows or fewer, and the fixed step of the
// page-numbered queries below.
constexpr int kPageSize = 20;
constexpr int kContinuityThreshold = 20;

// _id breaks ties between rows of equal time and message id, so a position names the same row on
// each read. The columns and their order must match the row-value comparison in readPage, or pages
// would overlap or leave gaps.
const QString kNewestFirst = QStringLiteral("ORDER BY _date DESC, _msgID DESC, _id DESC");
const QString kOldestFirst = QStringLiteral("ORDER BY _date ASC, _msgID ASC, _id ASC");

// The row sequences a page can be read from; each has its own page cursors.
enum class Sequence { MessageList, FileArea, Acknowledged, All };

// In SQL a NULL compared with <> is not true, so rows without an area need their own IS NULL test
// to count as message list. The OR stands without brackets here: whoever joins it to another
// condition with AND has to add them. All gives an empty string, meaning no restriction.
QString conditionOf(Sequence sequence)
{
    switch (sequence) {
    case Sequence::MessageList:
        return QStringLiteral("_msgShowArea IS NULL OR _msgShowArea <> 1");
    case Sequence::FileArea:
        return QStringLiteral("_msgShowArea = 1");
    case Sequence::Acknowledged:
        return QStringLiteral("_sndState = 1");
    case Sequence::All:
        break;
    }
    return QString();
}

// Only 1 selects the file area; any other number, 0 and negatives included, reads the message
// list.
Sequence areaSequence(qint64 showArea)
{
    return showArea == 1 ? Sequence::FileArea : Sequence::MessageList;
}

// SQLite's running count of rows changed through this connection. readPage hands it to the page
// cursors with the keys, as a mark of the state they were read in; -1 stands for a connection
// without a handle.
qint64 totalChanges(DBConnection& db)
{
    return db.handle() ? sqlite3_total_changes64(db.handle()) : -1;
}

// The row must have been selected with all three columns, which is why even the narrowest page
// query reads _id, _date and _msgID.
MessagePageCursors::Key keyOf(const QVariantMap& row)
{
    return {row.value(QStringLiteral("_date")), row.value(QStringLiteral("_msgID")),
            ServerValue::int64(row, QStringLiteral("_id"))};
}

// `num` rows of the peer's sequence from position `startNum`, newest first. The row before
// `startNum` is usually where the previous page ended; then the page is an index range after
// it, whatever the depth.
QList<QVariantMap> readPage(DBConnection& db, const std::shared_ptr<DBQueue>& queue,
                            const QString& peer, Sequence sequence, qint64 startNum, int num)
{
    if (!db.tableExists(MsgCenterSql::table))
        return {};
    // With num 0 and startNum -5 the page is the newest 20 rows: both values are brought into
    // range before they reach the SQL or the cursors.
    const int limit = num <= 0 ? kPageSize : num;
    const qint64 offset = qMax<qint64>(0, startNum);
    // Acknowledged pages serve only the continuity check, so the ids are enough; _date and _id
    // come along for the page cursors.
    const QString select = sequence == Sequence::Acknowledged ? QStringLiteral("_id, _date, _msgID")
                                                              : QStringLiteral("*");
    // Position 40 of the message list is another row than position 40 of the file area, so the
    // sequence is part of the cursor name. The control character keeps its number apart from the
    // peer's text.
    const QString name = peer + QChar(0x1f) + QString::number(int(sequence));
    // Taken once before the page is read, so that the lookup and the later remember call use the
    // same count.
    const qint64 changes = totalChanges(db);
    const QString where = conditionOf(sequence);
    // Row-value ranges skip rows without a time or id, so such a conversation is read by
    // position only.
    const auto any = [&](const QString& condition) {
        return db
            .scalar(bothSides(QStringLiteral("1"), condition, QStringLiteral("LIMIT 1")), {peer})
            .isValid();
    };
    // Each test on its own, so that each is one index seek.
    std::optional<bool> keylessTest;
    // Worked out at most once per page, and only when needed. It looks at the peer's whole
    // conversation, not just the requested sequence: one row without a time or id in either area
    // turns cursors off for both.
    const auto keyless = [&] {
        if (!keylessTest)
            keylessTest =
                any(QStringLiteral("_date IS NULL")) || any(QStringLiteral("_msgID IS NULL"));
        return *keylessTest;
    };
    // The three columns are compared from left to right, so "less than" means "later in
    // newest-first order": after (100, 7, 3) come (100, 7, 2), then (100, 6, 9), then (99, 50, 8).
    // The brackets keep the OR of the message list condition from escaping the AND. ?1 is the
    // peer.
    const QString after = (where.isEmpty() ? QString() : u'(' + where + QStringLiteral(") AND ")) +
                          QStringLiteral("(_date, _msgID, _id) < (?2, ?3, ?4)");
    const auto pageAfter = [&](const QVariant& date, const QVariant& msgID, const QVariant& id) {
        return db.query(bothSides(select, after, kNewestFirst + QStringLiteral(" LIMIT ?5")),
                        {peer, date, msgID, id, limit});
    };
    QList<QVariantMap> rows;
    // The key wanted is that of the row just before the page: for offset 20 it is position 19, the
    // last row of a first page of 20. The first page has no row before it and needs no cursor.
    const std::optional<MessagePageCursors::Key> cursor =
        offset > 0 ? MessagePageCursors::shared().find(queue, changes, name, offset - 1)
                   : std::nullopt;
    if (cursor) {
        rows = pageAfter(cursor->date, cursor->msgID, cursor->rowId);
    } else if (offset > 0 && !keyless()) {
        // The skip reads only the key of the row before the page; the page's own columns are
        // read for its rows alone.
        const QList<QVariantMap> before =
            db.query(bothSides(QStringLiteral("_date, _msgID, _id"), where,
                               kNewestFirst + QStringLiteral(" LIMIT 1 OFFSET ?2")),
                     {peer, offset - 1});
        // The sequence has no row at offset - 1, so the page starts past its end: offset 40 in a
        // conversation of 30 rows, for example.
        if (before.isEmpty())
            return {};
        const MessagePageCursors::Key key = keyOf(before.first());
        rows = pageAfter(key.date, key.msgID, key.rowId);
    } else {
        // The first page comes here, as does any deeper page of a conversation with keyless rows.
        // OFFSET steps over the skipped rows one by one, so the cost grows with the depth.
        rows =
            db.query(bothSides(select, where, kNewestFirst + QStringLiteral(" LIMIT ?2 OFFSET ?3")),
                     {peer, limit, offset});
    }
    if (rows.isEmpty())
        return rows;
    // A NULL in a key would make the range comparison NULL and the following page empty, so keys
    // are kept only for conversations without such rows.
    if (!keyless()) {
        QList<MessagePageCursors::Key> keys;
        keys.reserve(rows.size());
        // Every row of the page leaves its key, not just the last, so a later page may also start
        // in the middle of this one.
        for (const QVariantMap& row : std::as_const(rows))
            keys.append(keyOf(row));
        MessagePageCursors::shared().remember(queue, changes, name, offset, keys);
    }
    return rows;
}

// The continuity rule over ids in history order: a run of consecutive ids, and for a short
// selection one that reaches back to the conversation's first message.
bool isContinuous(const QList<qint64>& ids, bool mustEndAt, qint64 lower)
{
    // No rows count as continuous, even when the lower end had to be reached.
    if (ids.isEmpty())
        return true;
    const qint64 first = ids.first();
    const qint64 last = ids.last();
    // Ids 12, 11, 10 give 12 - 10 + 1 = 3, the number of rows; 12, 10, 9 give 4 against 3 rows and
    // fail. The ids must come newest first, since 10, 11, 12 would give -1.
    const bool run = first - last + 1 == ids.size();
    if (mustEndAt && last != lower)
        return false;
    // From 20 ids on the run alone decides. Fewer are accepted only if they end at id 1: 5 to 1
    // passes, while 9 to 5 fails although nothing is missing between them.
    if (ids.size() >= kContinuityThreshold)
        return run;
    return run && last == 1;
}

// Keeps the order of the rows, which isContinuous relies on to find the highest id first and the
// lowest last.
QList<qint64> idsOf(const QList<QVariantMap>& rows)
{
    QList<qint64> ids;
    ids.reserve(rows.size());
    for (const QVariantMap& row : rows)
        ids.append(ServerValue::int64(row, QStringLiteral("_msgID")));
    return ids;
}

} // namespace

// Rows that yield no message are left out, so a result can be shorter than the page that was read;
// its length is no proof that the history has ended. With chatSubUser set, messages of type "chat"
// get the account of their sender as subUser. This changes the object only, not the stored row.
QList<AppMessagePtr> DBserver::readMessages(const QList<QVariantMap>& rows, bool chatSubUser) const
{
    QList<AppMessagePtr> messages;
    messages.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        AppMessagePtr message = AppMessage::appMessageWithMsgCenterResultRow(row);
        if (!message)
            continue;
        if (chatSubUser && message->msgType == QLatin1String("chat"))
            message->subUser = AppCenter::getAccountFromJID(message->fromUser);
        messages.append(message);
    }
    return messages;
}

QList<AppMessagePtr> DBserver::fetchMessageListWithUserStartNumNumShowArea(const QString& peer,
                                                                           qint64 startNum, int num,
                                                                           qint64 showArea)
{
    QList<QVariantMap> rows;
    // The queue is fetched here and not through inDatabase because readPage also needs it to find
    // and store its cursors. Without a queue the result is empty.
    if (const std::shared_ptr<DBQueue> queue = dbQueue()) {
        queue->inDatabase([&](DBConnection& db) {
            rows = readPage(db, queue, peer, areaSequence(showArea), startNum, num);
        });
    }
    return readMessages(rows, true);
}

// Pages over both areas together, so its positions do not match those of the message list. The
// rows go through the helper conversion and keep the subUser it gives them.
QList<AppMessagePtr> DBserver::fetchHelperMsgListWithUser(const QString& peer, qint64 startNum,
                                                          int num)
{
    QList<QVariantMap> rows;
    if (const std::shared_ptr<DBQueue> queue = dbQueue()) {
        queue->inDatabase([&](DBConnection& db) {
            rows = readPage(db, queue, peer, Sequence::All, startNum, num);
        });
    }
    QList<AppMessagePtr> messages;
    for (const QVariantMap& row : std::as_const(rows)) {
        if (AppMessagePtr message = AppMessage::appMessageWithMsgHelperCenterResultRow(row))
            messages.append(message);
    }
    return messages;
}

// The range runs backwards in history: fromMsgID is the higher end and toMsgID the lower, both
// included.
QList<AppMessagePtr> DBserver::fetchMessageListWithUserFromMsgIDToMsgIDShowArea(const QString& peer,
                                                                                qint64 fromMsgID,
                                                                                qint64 toMsgID,
                                                                                qint64 showArea)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return;
        // BETWEEN wants the lower bound first, so the ids are bound in reverse: from 50 to 31
        // becomes BETWEEN 31 AND 50. Given the other way round, the range would match nothing.
        rows = db.query(bothSides(QStringLiteral("*"),
                                  u'(' + conditionOf(areaSequence(showArea)) +
                                      QStringLiteral(") AND _msgID BETWEEN ?2 AND ?3"),
                                  kNewestFirst),
                        {peer, toMsgID, fromMsgID});
    });
    return readMessages(rows, true);
}

// Loads the whole conversation, both areas, newest first and without a limit, so memory use grows
// with the history.
QList<AppMessagePtr> DBserver::fetchAllMessagesWithWithUser(const QString& peer)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(bothSides(QStringLiteral("*"), QString(), kNewestFirst), {peer});
    });
    return readMessages(rows, false);
}

// Several rows of a conversation can carry the same message id. They are read in rising _id order
// and the last one that converts is returned.
AppMessagePtr DBserver::fetchMessageWithUser(const QString& peer, qint64 msgID)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(bothSides(QStringLiteral("*"), QStringLiteral("_msgID = ?2"),
                                      QStringLiteral("ORDER BY _id")),
                            {peer, msgID});
    });
    const QList<AppMessagePtr> messages = readMessages(rows, false);
    return messages.isEmpty() ? nullptr : messages.last();
}

// Looks across all conversations; if the uuid is stored more than once, the row with the lowest
// _id is taken. The overload with a peer applies the same rule within one conversation.
AppMessagePtr DBserver::getMsgWithMsgUuid(const QString& msgUuid)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(QStringLiteral("SELECT * FROM msg_center WHERE _msgUuid = ? ORDER BY "
                                           "_id LIMIT 1"),
                            {msgUuid});
    });
    const QList<AppMessagePtr> messages = readMessages(rows, false);
    return messages.isEmpty() ? nullptr : messages.first();
}

AppMessagePtr DBserver::getMsgWithMsgUuid(const QString& msgUuid, const QString& peer)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        // The uuid's placeholder stands first in the statement, so its value has to come before
        // the peer's arguments.
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(QStringLiteral("SELECT * FROM msg_center WHERE _msgUuid = ? AND ") %
                                MsgCenterSql::peerCondition() %
                                QStringLiteral(" ORDER BY _id LIMIT 1"),
                            QVariantList{msgUuid} + MsgCenterSql::peerArgs(peer));
    });
    const QList<AppMessagePtr> messages = readMessages(rows, false);
    return messages.isEmpty() ? nullptr : messages.first();
}

AppMessagePtr DBserver::getStoredMsg(const AppMessagePtr& message)
{
    return message ? getMsgWithMsgUuid(message->msgUuid, getChatUserJid(message)) : nullptr;
}

// The uuid has to match together with the sender: the same uuid stored from another sender does
// not count as found.
bool DBserver::isMessageInDBServer(const AppMessagePtr& message)
{
    if (!message)
        return false;
    bool found = false;
    inDatabase([&](DBConnection& db) {
        found = db.tableExists(MsgCenterSql::table) &&
                db.scalar(QStringLiteral("SELECT 1 FROM msg_center WHERE _msgUuid = ? AND "
                                         "_fromUser = ? LIMIT 1"),
                          {message->msgUuid, message->fromUser})
                    .isValid();
    });
    return found;
}

qint64 DBserver::countOfAcknowledged(const QString& peer)
{
    qint64 total = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return;
        // Each side of the conversation is counted apart. The IS NOT test keeps a row with the
        // peer on both sides from being counted twice and, unlike <>, still counts rows whose
        // _fromUser is NULL.
        total = db.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM msg_center WHERE "
                                         "_fromUser = ?1 AND _sndState = 1) + (SELECT COUNT(*) "
                                         "FROM msg_center WHERE _toUser = ?1 AND _sndState = 1 "
                                         "AND _fromUser IS NOT ?1)"),
                          {peer})
                    .toLongLong();
    });
    return total;
}

qint64 DBserver::fetchNumOfLocalMsg(const QString& peer)
{
    return countOfAcknowledged(peer);
}

// Accepts exactly "max" or "min". Any other type gives 0, as does a conversation without
// acknowledged rows, so callers cannot tell these cases apart by the value.
qint64 DBserver::boundOfAcknowledged(const QString& peer, const QString& type)
{
    const bool max = type == QLatin1String("max");
    if (!max && type != QLatin1String("min"))
        return 0;
    qint64 bound = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return;
        // The direction has to agree with the outer function. For "max" each side offers its
        // highest id, say 40 and 43, and MAX picks 43; ascending order would make it choose
        // between the two lowest. The inner SELECTs are wrapped because SQLite takes no ORDER BY
        // or LIMIT directly on a part of a UNION ALL.
        const QString order = max ? QStringLiteral("DESC") : QStringLiteral("ASC");
        const QVariant value = db.scalar(
            QStringLiteral("SELECT ") % (max ? QStringLiteral("MAX") : QStringLiteral("MIN")) %
                QStringLiteral("(m) FROM (SELECT * FROM (SELECT _msgID AS m FROM msg_center "
                               "WHERE _fromUser = ?1 AND _sndState = 1 ORDER BY _msgID ") %
                order %
                QStringLiteral(" LIMIT 1) UNION ALL SELECT * FROM (SELECT _msgID AS m FROM "
                               "msg_center WHERE _toUser = ?1 AND _sndState = 1 AND _fromUser IS "
                               "NOT ?1 ORDER BY _msgID ") %
                order % QStringLiteral(" LIMIT 1))"),
            {peer});
        bound = value.isValid() ? value.toLongLong() : 0;
    });
    return bound;
}

qint64 DBserver::fetchMaxOrMinMsgIDWithUser(const QString& peer, const QString& type)
{
    return boundOfAcknowledged(peer, type);
}

// A table without matching rows counts as continuous, but a missing table or queue does not;
// exists keeps the two apart, since rows is empty in both cases.
bool DBserver::continuousPage(const QString& peer, int startNum, int num)
{
    bool exists = false;
    QList<QVariantMap> rows;
    if (const std::shared_ptr<DBQueue> queue = dbQueue()) {
        queue->inDatabase([&](DBConnection& db) {
            exists = db.tableExists(MsgCenterSql::table);
            if (exists)
                rows = readPage(db, queue, peer, Sequence::Acknowledged, startNum, num);
        });
    }
    return exists && isContinuous(idsOf(rows), false, 0);
}

// As in the id range fetch, fromMsgID is the higher end. With mustReachLower the lowest row found
// must be toMsgID itself, unless no row was found at all.
bool DBserver::continuousRange(const QString& peer, qint64 fromMsgID, qint64 toMsgID,
                               bool mustReachLower)
{
    bool exists = false;
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        exists = db.tableExists(MsgCenterSql::table);
        if (exists)
            rows = db.query(bothSides(QStringLiteral("_id, _date, _msgID"),
                                      QStringLiteral("_sndState = 1 AND _msgID BETWEEN ?2 AND ?3"),
                                      kNewestFirst),
                            {peer, toMsgID, fromMsgID});
    });
    return exists && isContinuous(idsOf(rows), mustReachLower, toMsgID);
}

bool DBserver::ifContinuousMessageWithUserStartNumNum(const QString& peer, int startNum, int num)
{
    return continuousPage(peer, startNum, num);
}

bool DBserver::ifContinuousMessageWithUserFromMsgIDToMsgID(const QString& peer, qint64 fromMsgID,
                                                           qint64 toMsgID)
{
    // The lower end need not be reached: asked for 60 to 31 with 60 to 38 stored, the 23
    // consecutive ids pass.
    return continuousRange(peer, fromMsgID, toMsgID, false);
}

QStringList DBserver::imagesOf(const QString& peer)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        // The comparison with '' also drops rows whose _imgList is NULL. Oldest first puts the
        // images in the order they appeared in the conversation.
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(bothSides(QStringLiteral("_id, _date, _msgID, _contentType, _imgList"),
                                      QStringLiteral("_imgList <> ''"), kOldestFirst),
                            {peer});
    });
    QStringList images;
    for (const QVariantMap& row : std::as_const(rows)) {
        // Other content types may fill _imgList too; only the mixed type is split into paths here.
        if (ServerValue::int32(row, QStringLiteral("_contentType")) != AppMessage::Mix)
            continue;
        images +=
            NBMessageMixMsg::splitImagePaths(ServerValue::text(row, QStringLiteral("_imgList")));
    }
    return images;
}

QStringList DBserver::getAllImagesWithJid(const QString& peer)
{
    return imagesOf(peer);
}

// The shared read behind the type, search, below and above queries, oldest first. The peer is ?1,
// so the placeholders in condition start at ?2 and follow the order of args. The condition is
// joined with a bare AND and must bracket any OR of its own. A negative page means all rows at
// once.
QList<AppMessagePtr> DBserver::acknowledgedOfPeer(const QString& peer, const QString& condition,
                                                  const QVariantList& args, int page)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return;
        QString where = QStringLiteral("_sndState = 1");
        if (!condition.isEmpty())
            where += QStringLiteral(" AND ") + condition;
        QVariantList all = QVariantList{peer} + args;
        QString tail = kOldestFirst;
        if (page >= 0) {
            // The number is taken before the offset is appended: with a peer and one argument the
            // list holds two values, so the offset becomes ?3. Page 2 then skips 40 rows.
            tail += QStringLiteral(" LIMIT %1 OFFSET ?%2").arg(kPageSize).arg(all.size() + 1);
            all.append(qint64(page) * kPageSize);
        }
        rows = db.query(bothSides(QStringLiteral("*"), where, tail), all);
    });
    return readMessages(rows, false);
}

// A negative page is raised to 0 here, since passing it on would lift the limit; the overload
// without a page passes -1 for just that purpose.
QList<AppMessagePtr> DBserver::getAllTypeMsgWithJid(const QString& peer, int contentType, int page)
{
    return acknowledgedOfPeer(peer, QStringLiteral("_contentType = ?2"), {contentType},
                              qMax(0, page));
}

QList<AppMessagePtr> DBserver::getAllTypeMsgWithJid(const QString& peer, int contentType)
{
    return acknowledgedOfPeer(peer, QStringLiteral("_contentType = ?2"), {contentType}, -1);
}

// The ESCAPE clause lets the pattern hold % and _ as plain characters, so it belongs to each LIKE
// that takes a containsPattern result.
QList<AppMessagePtr> DBserver::getSearchResultWithJid(const QString& peer,
                                                      const QString& searchText, int page)
{
    return acknowledgedOfPeer(peer, QStringLiteral("_searchContent LIKE ?2 ESCAPE '\\'"),
                              {MsgCenterSql::containsPattern(searchText)}, qMax(0, page));
}

QList<AppMessagePtr> DBserver::getSearchResultWithJid(const QString& peer, int contentType,
                                                      const QString& searchText, int)
{
    return acknowledgedOfPeer(
        peer, QStringLiteral("_contentType = ?2 AND _searchContent LIKE ?3 ESCAPE '\\'"),
        {contentType, MsgCenterSql::containsPattern(searchText)}, -1);
}

// The message with messageID itself is left out here and included in getAboveMessageWithJid, so
// the two together cover each id once. Page 0 holds the oldest matches, not those nearest to
// messageID.
QList<AppMessagePtr> DBserver::getBelowMessageWithJid(const QString& peer, qint64 messageID,
                                                      int contentType, int page)
{
    return acknowledgedOfPeer(peer, QStringLiteral("_contentType = ?2 AND _msgID < ?3"),
                              {contentType, messageID}, qMax(0, page));
}

QList<AppMessagePtr> DBserver::getAboveMessageWithJid(const QString& peer, qint64 messageID,
                                                      int contentType, int page)
{
    return acknowledgedOfPeer(peer, QStringLiteral("_contentType = ?2 AND _msgID >= ?3"),
                              {contentType, messageID}, qMax(0, page));
}

// Goes by time and includes messages not yet acknowledged, unlike the overload by id. All rows
// from messageDate on are returned.
QList<AppMessagePtr> DBserver::getAboveMessageWithJid(const QString& peer, double messageDate, int)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(
                bothSides(QStringLiteral("*"), QStringLiteral("_date >= ?2"), kOldestFirst),
                {peer, messageDate});
    });
    return readMessages(rows, false);
}

// No peer narrows the search, so conversations that use the same id compete; the row with the
// highest _id wins.
AppMessagePtr DBserver::getMessageWithMessageID(qint64 msgID)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            rows = db.query(QStringLiteral("SELECT * FROM msg_center WHERE _msgID = ? ORDER BY _id "
                                           "DESC LIMIT 1"),
                            {msgID});
    });
    const QList<AppMessagePtr> messages = readMessages(rows, false);
    return messages.isEmpty() ? nullptr : messages.first();
}

QList<MsgUserUnionObjectPtr> DBserver::fetchSearchMessageListWithKey(const QString& key, int page)
{
    const QString me = signedInJid();
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table) || !db.tableExists(QStringLiteral("user_info")))
            return;
        // The CASE picks the other party: the sender if the message went to the signed-in user,
        // otherwise the recipient. A message whose other party has no user_info row is not found.
        // The LIMIT must stay equal to kPageSize, because the offset advances by it; otherwise
        // pages would overlap or skip rows.
        rows = db.query(
            QStringLiteral("SELECT * FROM msg_center m, user_info u WHERE m._contentType = 0 AND "
                           "m._searchContent LIKE ? ESCAPE '\\' AND u._jid = CASE WHEN m._toUser "
                           "= ? THEN m._fromUser ELSE m._toUser END ORDER BY m._date DESC, "
                           "m._msgID DESC LIMIT 20 OFFSET ?"),
            {MsgCenterSql::containsPattern(key), me, qint64(qMax(0, page)) * kPageSize});
    });
    QList<MsgUserUnionObjectPtr> results;
    for (const QVariantMap& row : std::as_const(rows)) {
        AppMessagePtr message = AppMessage::appMessageWithMsgCenterResultRow(row);
        if (message)
            results.append(MsgUserUnionObject::unionWithMessage(message, userFromRow(row)));
    }
    return results;
}

// The join finds the sender through _subUser, so a message whose sender has no user_info row is
// missing from all group reads built on this. The tail follows the WHERE clause directly: it may
// begin with AND or ORDER BY, and its own placeholders start at ?2, as ?1 is the group.
QList<MsgUserUnionObjectPtr> DBserver::groupMessages(const QString& groupJid, const QString& tail,
                                                     const QVariantList& args)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table) || !db.tableExists(QStringLiteral("user_info")))
            return;
        rows = db.query(QStringLiteral("SELECT * FROM msg_center m, user_info u WHERE "
                                       "(m._fromUser = ?1 OR m._toUser = ?1) AND m._subUser = "
                                       "u._profileId ") %
                            tail,
                        QVariantList{groupJid} + args);
    });
    QList<MsgUserUnionObjectPtr> results;
    for (const QVariantMap& row : std::as_const(rows)) {
        AppMessagePtr message = AppMessage::appMessageWithMsgCenterResultRow(row);
        if (!message)
            continue;
        // One row carries the columns of both tables, so the sender is built from it without a
        // second query and shared by the message and the result.
        AppUserPtr sender = userFromRow(row);
        message->setFromUserInfo(sender);
        results.append(MsgUserUnionObject::unionWithMessage(message, sender));
    }
    return results;
}

QList<MsgUserUnionObjectPtr>
DBserver::fetchMessageListWithGroupStartNumNum(const QString& groupJid, qint64 startNum, int num)
{
    return groupMessages(groupJid,
                         QStringLiteral("ORDER BY m._date DESC, m._msgID DESC LIMIT ?2 OFFSET ?3"),
                         {num <= 0 ? kPageSize : num, qMax<qint64>(0, startNum)});
}

QList<MsgUserUnionObjectPtr>
DBserver::fetchMessageListWithGroupStartNumCount(const QString& groupJid, qint64 startNum,
                                                 int count)
{
    QList<MsgUserUnionObjectPtr> results =
        fetchMessageListWithGroupStartNumNum(groupJid, startNum, count);
    // Senders here already have a user_info row, as the join demands it; what may be missing is
    // their entry in the cache. Their profiles are requested in a single call, each account once,
    // and the outcome is not looked at here.
    const QMap<QString, AppUserPtr> known = NBCacheManager::sharedInstance().userInfoDic();
    QStringList unknown;
    for (const MsgUserUnionObjectPtr& result : std::as_const(results)) {
        const QString account = result->message->subUser;
        if (!account.isEmpty() && !known.contains(account) && !unknown.contains(account))
            unknown.append(account);
    }
    if (!unknown.isEmpty())
        XMPPManager::sharedInstance().getUserProfile(unknown, [](bool) {});
    return results;
}

MsgUserUnionObjectPtr DBserver::fetchMessageWithGroup(const QString& groupJid, qint64 msgID)
{
    const QList<MsgUserUnionObjectPtr> results =
        groupMessages(groupJid, QStringLiteral("AND m._msgID = ?2"), {msgID});
    return results.isEmpty() ? nullptr : results.last();
}

QList<MsgUserUnionObjectPtr> DBserver::fetchAllMessagesWithWithGroup(const QString& groupJid)
{
    return groupMessages(groupJid, QStringLiteral("ORDER BY m._date DESC, m._msgID DESC"), {});
}

MsgUserUnionObjectPtr DBserver::getEarliestAtMessageWithGroupId(const QString& groupJid)
{
    // Only rows coming from the group itself qualify, and a NULL _isRead counts as unread.
    // Ascending order with LIMIT 1 gives the earliest such message; null means there is none.
    const QList<MsgUserUnionObjectPtr> results = groupMessages(
        groupJid,
        QStringLiteral("AND m._fromUser = ?1 AND m._isHasAt = 1 AND (m._isRead IS NULL OR "
                       "m._isRead = 0) ORDER BY m._date ASC, m._msgID ASC LIMIT 1"),
        {});
    return results.isEmpty() ? nullptr : results.first();
}

bool DBserver::isMeSendWithMsg(const AppMessagePtr& message)
{
    const auto fileMessage = std::dynamic_pointer_cast<NBChatFileMsg>(message);
    static const QRegularExpression lettersAndDigits(QStringLiteral("^[A-Za-z0-9]+$"));
    // Messages that are not files, and file ids that are empty or hold anything but letters and
    // digits, are answered with false before the database is touched.
    if (!fileMessage || !lettersAndDigits.match(fileMessage->fileSid).hasMatch())
        return false;
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString account = me ? me->account : QString();
    bool mine = false;
    inDatabase([&](DBConnection& db) {
        // The message is the user's own if a row with its uuid and recipient names the user's
        // account in _subUser. Without an account the && skips the query, so an empty _subUser
        // cannot match.
        mine = db.tableExists(MsgCenterSql::table) && !account.isEmpty() &&
               db.scalar(QStringLiteral("SELECT 1 FROM msg_center WHERE _msgUuid = ? AND _toUser = "
                                        "? AND _subUser = ? LIMIT 1"),
                         {message->msgUuid, message->toUser, account})
                   .isValid();
    });
    TLOG_INFO(QStringLiteral("isMeSend->:%1").arg(mine ? 1 : 0));
    return mine;
}
