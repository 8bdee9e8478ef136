/*
 * Writes chat messages to msg_center and changes them there: live messages, pages of history,
 * server numbers, read marks, file states and deletions. A message is converted to a table item
 * and its peer worked out first; the SQL then runs in a block given to one of the write helpers.
 * Inserts go through ownRows(), which looks for rows the same sender already wrote under the same
 * uuid, so that a repeated message changes its row instead of adding one. History pages share one
 * transaction, and what they fail to store is reported by noteNumberTaken().
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/MsgCenterSql.h"
#include "Platform/Log.h"

#include <exception>

using MsgCenterSql::peerArgs;
using MsgCenterSql::peerCondition;

namespace {

const QString kGroupChat = QStringLiteral("groupchat");

// The stored rows of (peer, uuid) that the item's sender wrote: only those may take its
// values. A row another sender wrote under the same uuid is a different message. "IS": a
// message without a uuid still finds the row it wrote before. Given this account's JID and
// account, the server's copy of an own group message, which names the group as its sender, also
// finds the row this account wrote.
QList<QVariantMap> ownRows(DBConnection& db, const QString& peer, const ChatMsgTableItem& item,
                           const QString& ownJid = {}, const QString& ownAccount = {})
{
    // The uuid has to come first in the arguments, ahead of those that peerCondition() expects.
    // The order by _id puts the oldest row first, which is the one writeChatMsgItem() takes a
    // stored file state from.
    const QList<QVariantMap> rows = db.query(
        QStringLiteral("SELECT _id, _fromUser, _subUser, _fileStatus, _sndState, _date, _msgID "
                       "FROM msg_center WHERE _msgUuid IS ? AND ") %
            peerCondition() % QStringLiteral(" ORDER BY _id"),
        QVariantList{item.msgUuid} + peerArgs(peer));
    // With the default empty JID and account this is false, so only a caller that passes both, as
    // insertHistoryItem() does, gets the wider match.
    const bool ownGroupCopy = item.msgType == kGroupChat && !ownJid.isEmpty() &&
                              !ownAccount.isEmpty() && item.subUser == ownAccount;
    QList<QVariantMap> own;
    for (const QVariantMap& row : rows) {
        const QString from = ServerValue::text(row, QStringLiteral("_fromUser"));
        const QString member = ServerValue::text(row, QStringLiteral("_subUser"));
        // Say this account is 42 and the group is G: the stored row has _fromUser = own JID and
        // _subUser = 42, the server's copy has fromUser = G and subUser = 42. The plain sender
        // test below would reject the row, and the message would be stored twice.
        if (ownGroupCopy && from == ownJid && member == ownAccount) {
            own.append(row);
            continue;
        }
        if (from != item.fromUser)
            continue;
        // Messages of different members can carry the group as _fromUser, so in a group the member
        // has to agree as well.
        if (item.msgType == kGroupChat && member != item.subUser)
            continue;
        own.append(row);
    }
    // The empty result makes the writing callers insert a new row, which leaves the other sender's
    // message untouched.
    if (own.isEmpty() && !rows.isEmpty())
        TLOG_WARN(QStringLiteral("message %1 from %2 reuses the id of another sender's message; "
                                 "stored apart")
                      .arg(item.msgUuid, item.fromUser));
    return own;
}

QVariantList rowIds(const QList<QVariantMap>& rows)
{
    QVariantList ids;
    for (const QVariantMap& row : rows)
        ids.append(row.value(QStringLiteral("_id")));
    return ids;
}

// A count of 3 gives "_id IN (?,?,?)". The count must equal the number of ids bound after it, so
// callers take both from the same list, and they call it only when that list has rows.
QString idList(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return QStringLiteral("_id IN (") % marks.join(u',') % u')';
}

// Runs `body` in one transaction that commits what succeeded when `body` returns true; false
// from it, or a thrown exception, rolls it back. True when it committed.
bool inBatch(DBConnection& db, const std::function<bool()>& body)
{
    // IMMEDIATE takes the write lock at once, so a database locked elsewhere fails here, before
    // `body` has done any work, and not at its first write. SQLite also refuses this inside an
    // open transaction, so batches can't be nested.
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool keep = false;
    try {
        keep = body();
    } catch (const std::exception& e) {
        TLOG_ERROR(QStringLiteral("message batch aborted: ") % QString::fromUtf8(e.what()));
    }
    // A COMMIT can fail and leave the transaction open, for instance when the database is busy.
    // Falling through to ROLLBACK closes it, so the connection is fit for the next BEGIN.
    if (keep && db.exec(QStringLiteral("COMMIT")))
        return true;
    db.exec(QStringLiteral("ROLLBACK"));
    return false;
}
} // namespace

QString DBserver::signedInJid()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->Jid : QString();
}

// Null gives null, which the single-message callers turn into a false result before they open a
// write block.
ChatMsgTableItemPtr DBserver::appMessageToTableIem(const AppMessagePtr& message)
{
    if (!message)
        return nullptr;
    ChatMsgTableItemPtr item = ChatMsgTableItem::fromRowValues(message->msgCenterRowValues());
    item->isHasAt = 0;
    return item;
}

// Chooses between three outcomes for a message: settle rows whose send was given up when the
// server's copy arrives, keep numbered rows against a late write that gives up, or write the
// values by update or insert. Look-up and write share the caller's connection and block, so no
// other block of that queue can add the same message in between.
bool DBserver::writeChatMsgItem(DBConnection& db, const QString& peer, const ChatMsgTableItem& item)
{
    const QList<QVariantMap> own = ownRows(db, peer, item);
    if (!own.isEmpty() && isServerCopy(item) && allGivenUp(own))
        return settleUnfinished(db, own, item, nullptr);
    // A send that gave up just after its copy had come: the server's copy stands.
    if (!own.isEmpty() && isGivenUpWrite(item) && allNumbered(own))
        return true;
    // All rows found are updated, so duplicates that an older file may hold end up alike.
    if (!own.isEmpty()) {
        // A copy, because the caller's item is const and must keep its own file state. An item
        // with state 0 over a stored 2 writes 2; an item with state 3 writes 3.
        ChatMsgTableItem update = item;
        // A record without a file state never clears a stored one.
        if (update.fileStatus == 0)
            update.fileStatus = ServerValue::int32(own.first(), QStringLiteral("_fileStatus"));
        // Names come from columns() and values from values(), so the two must keep the same order;
        // the row ids are bound after them, for the WHERE.
        QStringList sets;
        for (const QString& column : ChatMsgTableItem::columns())
            sets.append(column + QStringLiteral(" = ?"));
        const bool ok =
            db.exec(QStringLiteral("UPDATE msg_center SET ") % sets.join(QStringLiteral(", ")) %
                        QStringLiteral(" WHERE ") % idList(own.size()),
                    update.values() + rowIds(own));
        // Never the text: message bodies stay out of the log.
        TLOG_DEBUG(QStringLiteral("update a message: %1,msgId:%2")
                       .arg(item.msgUuid, QString::number(item.msgID)));
        return ok;
    }
    // The loop runs to <= on purpose: n columns need n + 1 marks, the extra one for _localMsgId,
    // which is bound to 0 ahead of the item's values.
    QStringList marks;
    for (qsizetype i = 0; i <= ChatMsgTableItem::columns().size(); ++i)
        marks.append(QStringLiteral("?"));
    const bool ok =
        db.exec(QStringLiteral("INSERT INTO msg_center (_localMsgId, ") %
                    ChatMsgTableItem::columns().join(QStringLiteral(", ")) %
                    QStringLiteral(") VALUES (") % marks.join(QStringLiteral(", ")) % u')',
                QVariantList{0} + item.values());
    TLOG_DEBUG(QStringLiteral("insert a message: %1,msgId:%2")
                   .arg(item.msgUuid, QString::number(item.msgID)));
    return ok;
}

bool DBserver::insertChatMsg(const AppMessagePtr& message)
{
    // The conversion may read the store (mention names): it runs before the block.
    const ChatMsgTableItemPtr item = appMessageToTableIem(message);
    if (!item)
        return false;
    const QString peer = getChatUserJid(message);
    return writeTaken(peer, *item,
                      [&](DBConnection& db) { return writeChatMsgItem(db, peer, *item); });
}

// A message already stored is not overwritten by its history copy: the rows found only go to
// settleUnfinished(), along with the list that collects settled ids. Passing `me` lets the
// server's copy of an own group message find the row this account wrote.
bool DBserver::insertHistoryItem(DBConnection& db, const QString& peer,
                                 const ChatMsgTableItem& item, const QStringList& columns,
                                 const OwnSender& me, QVariantList* settled)
{
    if (const QList<QVariantMap> own = ownRows(db, peer, item, me.jid, me.account); !own.isEmpty())
        return settleUnfinished(db, own, item, settled);
    QStringList marks;
    for (qsizetype i = 0; i <= columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    // Columns left out of `columns` are NULL in the new row, as the schema gives them no default.
    // values(columns) has to follow the order of the list it is given.
    return db.exec(QStringLiteral("INSERT INTO msg_center (_localMsgId, ") %
                       columns.join(QStringLiteral(", ")) % QStringLiteral(") VALUES (") %
                       marks.join(QStringLiteral(", ")) % u')',
                   QVariantList{0} + item.values(columns));
}

// Stores a page of history and returns the accounts that have no user_info row. An account is
// listed once for each of its messages, so the result can hold duplicates, and it is returned even
// when the page was rolled back. `settled` and `allStored` may be null.
QStringList DBserver::handleHistoryMsgUseTransaction(const QList<AppMessagePtr>& messages,
                                                     QList<AppMessagePtr>* settled, bool* allStored)
{
    if (allStored)
        *allStored = true;
    if (messages.isEmpty())
        return {};
    struct Entry
    {
        QString peer;
        ChatMsgTableItemPtr item;
        QString account;
    };
    QList<Entry> entries;
    for (const AppMessagePtr& message : messages) {
        if (!message)
            continue;
        // Set on the caller's own message object, and before the conversion, so that the table
        // item carries it too.
        message->sndState = AppMessage::Sent;
        Entry entry{getChatUserJid(message), appMessageToTableIem(message), QString()};
        // The account whose profile is looked up later: the peer's in a single chat, the speaking
        // member's in a group. Other types keep it empty and skip the look-up.
        if (entry.item->msgType == QLatin1String("chat"))
            entry.account = AppCenter::getAccountFromJID(entry.peer);
        else if (entry.item->msgType == kGroupChat)
            entry.account = entry.item->subUser;
        entries.append(entry);
    }
    // History leaves the bubble size, the area and the stream id to the live writes.
    QStringList historyColumns = ChatMsgTableItem::columns();
    for (const QString& left : {QStringLiteral("_bubbleBgSize"), QStringLiteral("_msgShowArea"),
                                QStringLiteral("_fileSid")})
        historyColumns.removeOne(left);
    const OwnSender me = ownSender();
    QStringList missing;
    QVariantList settledIds;
    // Entries whose insert failed, or all of them when nothing was committed.
    QList<qsizetype> failed;
    // Stays false when the block is refused, the table is missing or the transaction fails, so all
    // of these end in the same clean-up below.
    bool committed = false;
    writeBlock([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return;
        const bool users = db.tableExists(QStringLiteral("user_info"));
        committed = inBatch(db, [&] {
            // One failed insert doesn't stop the page: with 20 entries and 2 failures, 18 < 20
            // commits the rest, while 20 failures roll back. If the list held only null messages,
            // 0 < 0 also rolls back, but nothing counts as failed and `allStored` stays true.
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const Entry& entry = entries.at(i);
                if (!insertHistoryItem(db, entry.peer, *entry.item, historyColumns, me,
                                       &settledIds))
                    failed.append(i);
                // A sender without an account (a missing field) has no profile to ask for.
                if (entry.account.isEmpty() || !users)
                    continue;
                if (!db.scalar(QStringLiteral("SELECT 1 FROM user_info WHERE _profileId = ? "
                                              "LIMIT 1"),
                               {entry.account})
                         .isValid())
                    missing.append(entry.account);
            }
            // A page of which nothing could be stored is a failed write, not an empty commit.
            return failed.size() < entries.size();
        });
    });
    // After a rollback the inserts that had succeeded are gone as well, so every entry counts as
    // failed. Clearing first keeps an index from appearing twice, and the settled ids are dropped
    // because their changes were undone.
    if (!committed) {
        failed.clear();
        settledIds.clear();
        for (qsizetype i = 0; i < entries.size(); ++i)
            failed.append(i);
    }
    // What could not be stored stays owed, as a live message's number does.
    for (const qsizetype i : std::as_const(failed))
        noteNumberTaken(entries.at(i).peer, *entries.at(i).item, false);
    if (allStored)
        *allStored = failed.isEmpty();
    // Read after the block has ended, so the caller gets the rows as they were committed.
    if (settled)
        *settled = readRowsById(settledIds);
    return missing;
}

// Gives the server's number and date to rows already stored; it never inserts, and returns false
// when no row matches. Unlike ownRows() it compares the uuid with "=", so a NULL uuid matches
// nothing, and it doesn't test the sender.
bool DBserver::replaceMessageID(DBConnection& db, const QString& peer, const ChatMsgTableItem& copy)
{
    const QList<QVariantMap> rows =
        db.query(QStringLiteral("SELECT _id, _sndState, _date FROM msg_center WHERE _msgUuid = ? "
                                "AND ") %
                     peerCondition(),
                 QVariantList{copy.msgUuid} + peerArgs(peer));
    if (rows.isEmpty())
        return false;
    // Given-up rows take the settling path; the others get number, date and send state in one
    // UPDATE.
    QList<QVariantMap> givenUp;
    QVariantList others;
    for (const QVariantMap& row : rows) {
        if (isGivenUp(row))
            givenUp.append(row);
        else
            others.append(row.value(QStringLiteral("_id")));
    }
    bool ok = settleUnfinished(db, givenUp, copy, nullptr);
    // The UPDATE stands before "&& ok" so that it runs even when settling failed; with the
    // operands swapped, a failure there would skip it. The result is true only if both worked.
    if (!others.isEmpty())
        ok = db.exec(QStringLiteral("UPDATE msg_center SET _msgID = ?, _date = ?, _sndState = 1 "
                                    "WHERE ") %
                         idList(others.size()),
                     QVariantList{copy.msgID, copy.date} + others) &&
             ok;
    return ok;
}

bool DBserver::updateMessageID(const AppMessagePtr& message)
{
    const ChatMsgTableItemPtr copy = appMessageToTableIem(message);
    if (!copy)
        return false;
    const QString peer = getChatUserJid(message);
    return writeTaken(peer, *copy,
                      [&](DBConnection& db) { return replaceMessageID(db, peer, *copy); });
}

bool DBserver::setMsgRead(const AppMessagePtr& message, bool status)
{
    if (!message)
        return false;
    const QString peer = getChatUserJid(message);
    return write([&](DBConnection& db) {
        // The peer condition confines the change to this conversation, since a uuid alone may also
        // occur in another one.
        return db.exec(QStringLiteral("UPDATE msg_center SET _isRead = ? WHERE _msgUuid = ? AND ") %
                           peerCondition(),
                       QVariantList{status ? 1 : 0, message->msgUuid} + peerArgs(peer));
    });
}

// Writes the voice messages' rebuilt bodies back to their rows. The values are prepared before the
// batch starts, so the write only has to bind them.
bool DBserver::updateVoiceTimeUseTransaction(const QList<AppMessagePtr>& messages)
{
    if (messages.isEmpty())
        return false;
    QList<QVariantList> updates;
    for (const AppMessagePtr& message : messages) {
        if (!message)
            continue;
        // Rebuilt from the body as it is now.
        message->setContent(QString());
        // Bound in the order of the statement's marks: body, uuid, peer. Null messages were
        // skipped, so index i of the batch counts prepared updates, not positions in `messages`.
        updates.append(QVariantList{message->content(), message->msgUuid} +
                       peerArgs(getChatUserJid(message)));
    }
    return batch(updates.size(), [&](DBConnection& db, qsizetype i) {
        return db.exec(
            QStringLiteral("UPDATE msg_center SET _content = ? WHERE _msgUuid = ? AND ") %
                peerCondition(),
            updates.at(i));
    });
}

bool DBserver::deleteMessage(const AppMessagePtr& message)
{
    if (!message)
        return false;
    const QString peer = getChatUserJid(message);
    return write([&](DBConnection& db) {
        return deleteRows(db, MsgCenterSql::table,
                          QStringLiteral("_msgUuid = ? AND ") + peerCondition(),
                          QVariantList{message->msgUuid} + peerArgs(peer));
    });
}

void DBserver::amendChatMsgSendState(const QStringList& inFlight)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString ownJid = me ? me->Jid : QString();
    write([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return false;
        return MsgCenterSql::settleUnsent(db, ownJid, QString(), {}, inFlight);
    });
}

// Gives file messages in one of the listed states the new state, across all conversations, and
// marks them as sent. A row in state 0 or 3, for example, is left alone. The index on _contentType
// and _fileStatus lets SQLite find these rows without reading the whole table.
void DBserver::changeFileStatueStop(qint64 fileStatus)
{
    write([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return false;
        return db.exec(QStringLiteral("UPDATE msg_center SET _fileStatus = ?, _sndState = 1 WHERE "
                                      "_contentType = 3 AND _fileStatus IN (-1, 1, 2, 9)"),
                       {fileStatus});
    });
}

bool DBserver::updatePhotoUrl(const AppMessagePtr& message)
{
    if (!message)
        return false;
    const QString content = message->content();
    return write([&](DBConnection& db) {
        // Matches on the receiver only, so a row is changed when it was addressed to toUser; a row
        // received from that user doesn't match.
        return db.exec(QStringLiteral("UPDATE msg_center SET _content = ? WHERE _toUser = ? AND "
                                      "_msgUuid = ?"),
                       {content, message->toUser, message->msgUuid});
    });
}

bool DBserver::updateBubbleSize(const QString& peer, const ChatMsgTableItem& item)
{
    return write([&](DBConnection& db) {
        const QList<QVariantMap> own = ownRows(db, peer, item);
        // With no row stored yet there is nothing to update, and that counts as success.
        if (own.isEmpty())
            return true;
        return db.exec(QStringLiteral("UPDATE msg_center SET _bubbleBgSize = ? WHERE ") %
                           idList(own.size()),
                       QVariantList{item.bubbleBgSize} + rowIds(own));
    });
}

bool DBserver::updateFileStatue(const AppMessagePtr& message)
{
    const ChatMsgTableItemPtr item = appMessageToTableIem(message);
    if (!item)
        return false;
    return write([&](DBConnection& db) {
        // The state is written as it comes: a 0 does replace a stored state here, unlike in
        // writeChatMsgItem(), which keeps the stored one.
        return db.exec(QStringLiteral("UPDATE msg_center SET _fileStatus = ? WHERE _toUser = ? AND "
                                      "_msgUuid = ?"),
                       {item->fileStatus, item->toUser, item->msgUuid});
    });
}

// Touches only rows that name the group as sender and have _isHasAt = 1; the read state of the
// group's other messages stays as it is.
void DBserver::setHasReadByGroupId(const QString& groupJid)
{
    write([&](DBConnection& db) {
        return db.exec(QStringLiteral("UPDATE msg_center SET _isRead = 1 WHERE _fromUser = ? AND "
                                      "_isHasAt = 1"),
                       {groupJid});
    });
}
