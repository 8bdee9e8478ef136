/*
 * Stores chat conversations and serves them, joined with their peers' user rows, as maps, lists or
 * single items. Loaders take the rows out of the database first, then build a session item and a
 * peer from the same row and link the two. Ordering is done in SQL by row id or message id, except
 * for the recent-chat list, which changeDataSource sorts in memory. Deleting a conversation also
 * clears the separate record handled by forgetServerNewest, so both must stay in step. Drafts and
 * unread counts are changed by direct updates that leave the other columns alone.
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/sqliteDB/ConversationRows.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/Log.h"

#include <algorithm>

namespace {

const QString kConversation = QStringLiteral("chat_conversation");

// Paired by position with itemValues, so both lists must change together.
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

} // namespace

// A null item fails before the database is opened. The upsert and the update below bind the same
// columns and differ in the ConversationRows call they make.
bool DBserver::insertChatUser(const NBSessionItemPtr& item)
{
    if (!item)
        return false;
    return write([&](DBConnection& db) {
        return ConversationRows::upsert(db, kConversation, item->jId, itemColumns(),
                                        itemValues(*item));
    });
}

bool DBserver::updateSessionItem(const NBSessionItemPtr& item)
{
    if (!item)
        return false;
    return write([&](DBConnection& db) {
        return ConversationRows::update(db, kConversation, item->jId, itemColumns(),
                                        itemValues(*item));
    });
}

NBSessionItemPtr DBserver::getSessionItemWithResultSet(const QVariantMap& row)
{
    using namespace ServerValue;
    auto item = std::make_shared<NBSessionItem>();
    item->jId = text(row, QStringLiteral("_userJID"));
    // Read as signed and clamped before the cast, because a stored -3 converted directly to
    // quint64 would wrap to a huge unread count; here it becomes 0.
    item->unReadNum = quint64(qMax(0, int32(row, QStringLiteral("_unReadNum"))));
    item->msgId = int64(row, QStringLiteral("_msgID"));
    item->atMsgId = int64(row, QStringLiteral("_atMsgID"));
    item->localMsgId = uint64(row, QStringLiteral("_localMsgId"));
    const QVariant draft = find(row, QStringLiteral("_draft"));
    // Keeps a missing draft as a null string, so that itemValues can write NULL again.
    item->draft = draft.isValid() ? draft.toString() : QString();
    item->draftTime = real(row, QStringLiteral("_draftDate"));
    item->senderJId = text(row, QStringLiteral("_senderJID"));
    item->weight = uint64(row, QStringLiteral("_weight"));
    return item;
}

namespace {

// The conversations with their peers' user rows, in the order given.
QList<QVariantMap> joinedConversations(DBserver& store, const QString& order)
{
    QList<QVariantMap> rows;
    store.inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kConversation) || !db.tableExists(QStringLiteral("user_info")))
            return;
        // The order text is pasted in as SQL after the trailing space, so it has to be a fixed
        // clause and not a value. Conversations without a user row drop out of this join, and a
        // peer with two user rows yields two result rows.
        rows = db.query(QStringLiteral("SELECT * FROM chat_conversation c, user_info u WHERE "
                                       "c._userJID = u._jid ") %
                        order);
    });
    return rows;
}

} // namespace

QMap<QString, NBSessionItemPtr> DBserver::getAllSessionMap()
{
    // Rising _id decides between conversations sharing a JID: map insertion overwrites, so the row
    // with the higher _id remains.
    const QList<QVariantMap> rows = joinedConversations(*this, QStringLiteral("ORDER BY c._id"));
    const QString me = signedInJid();
    QMap<QString, NBSessionItemPtr> sessions;
    for (const QVariantMap& row : rows) {
        NBSessionItemPtr item = getSessionItemWithResultSet(row);
        AppUserPtr peer = userFromRow(row);
        peer->unReadMsgNum = item->unReadNum;
        peer->draft = item->draft;
        // The stored message id is also handed to the peer here; the two list loaders below do not
        // set this field.
        peer->maxMsgIDFromNet = item->msgId;
        // Leaves out the conversation with oneself. With nobody signed in the comparison is
        // skipped, so peers with an empty Jid are not lost.
        if (!me.isEmpty() && peer->Jid == me)
            continue;
        item->setToUser(peer);
        sessions.insert(item->jId, item);
    }
    return sessions;
}

QList<NBSessionItemPtr> DBserver::loadChatUsers()
{
    const QList<QVariantMap> rows =
        joinedConversations(*this, QStringLiteral("ORDER BY c._msgID DESC, c._id"));
    const QString me = signedInJid();
    QList<NBSessionItemPtr> sessions;
    for (const QVariantMap& row : rows) {
        NBSessionItemPtr item = getSessionItemWithResultSet(row);
        AppUserPtr peer = userFromRow(row);
        peer->unReadMsgNum = item->unReadNum;
        peer->draft = item->draft;
        if (!me.isEmpty() && peer->Jid == me)
            continue;
        item->setToUser(peer);
        sessions.append(item);
    }
    return sessions;
}

QList<NBSessionItemPtr> DBserver::loadLatelyChatUser()
{
    const QList<QVariantMap> rows = joinedConversations(*this, QStringLiteral("ORDER BY c._id"));
    QList<NBSessionItemPtr> sessions;
    for (const QVariantMap& row : rows) {
        NBSessionItemPtr item = getSessionItemWithResultSet(row);
        AppUserPtr peer = userFromRow(row);
        // Only persons and groups pass, and among them those with userType 1 are left out.
        if ((peer->infoType != AppUser::InfoPerson && peer->infoType != AppUser::InfoGroup) ||
            peer->userType == 1)
            continue;
        peer->unReadMsgNum = item->unReadNum;
        peer->draft = item->draft;
        item->setToUser(peer);
        sessions.append(item);
    }
    // The stable sort keeps the _id order from the query for items that compare equal.
    return changeDataSource(sessions);
}

// Sorts a copy, so the caller's list stays untouched. Null items are removed first because the
// comparison dereferences its arguments.
QList<NBSessionItemPtr> DBserver::changeDataSource(const QList<NBSessionItemPtr>& items)
{
    QList<NBSessionItemPtr> sorted;
    for (const NBSessionItemPtr& item : items) {
        if (item)
            sorted.append(item);
    }
    const auto isNoticeCentre = [](const NBSessionItemPtr& item) {
        const AppUserPtr peer = item->toUser();
        return peer && peer->infoType == AppUser::InfoNoticeCenter;
    };
    // Higher weight wins, then a notice centre, then the later effectiveTime. Take A with weight 0
    // and time 300, notice centre B with weight 0 and time 100, and C with weight 5 and time 50:
    // the result is C, B, A.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const NBSessionItemPtr& a, const NBSessionItemPtr& b) {
                         if (a->weight != b->weight)
                             return a->weight > b->weight;
                         const bool noticeA = isNoticeCentre(a);
                         if (noticeA != isNoticeCentre(b))
                             return noticeA;
                         return a->effectiveTime() > b->effectiveTime();
                     });
    return sorted;
}

// Reads the conversation table alone, so a chat is found even without a user row, and the returned
// item gets no peer set here. Of several rows the one with the highest _id is used.
NBSessionItemPtr DBserver::loadAChatUser(const QString& jid)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(kConversation))
            rows = db.query(QStringLiteral("SELECT * FROM chat_conversation WHERE _userJID = ? "
                                           "ORDER BY _id"),
                            {jid});
    });
    return rows.isEmpty() ? nullptr : getSessionItemWithResultSet(rows.last());
}

bool DBserver::deleteChatUser(const QString& jid)
{
    // What the store owed the conversation goes with it, so that no repair brings it back.
    const bool ok = write([&](DBConnection& db) {
        // One transaction covers both deletions, so a failure in the second also keeps the
        // conversation row. The row is matched by the JID as given, the other record by its bare
        // form.
        return db.transaction([&] {
            return deleteRows(db, kConversation, QStringLiteral("_userJID = ?"), {jid}) &&
                   forgetServerNewest(db, AppCenter::getBareJid(jid));
        });
    });
    if (ok)
        TLOG_INFO(QStringLiteral("delete a chatUser conversation : ") + jid);
    return ok;
}

bool DBserver::deleteChatUserUseTransaction(const QList<AppUserPtr>& users)
{
    if (users.isEmpty())
        return true;
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        // A null entry counts as done, so it does not make the batch fail.
        if (!users.at(i))
            return true;
        const bool ok =
            deleteRows(db, kConversation, QStringLiteral("_userJID = ?"), {users.at(i)->Jid}) &&
            forgetServerNewest(db, AppCenter::getBareJid(users.at(i)->Jid));
        if (ok)
            TLOG_INFO(QStringLiteral("delete chatUser : ") + users.at(i)->Jid);
        return ok;
    });
}

// The table name is pasted into the SQL and must be a fixed identifier of a table with _userJID
// and _unReadNum. If that table or user_info is missing, the total stays 0.
qint32 DBserver::unreadTotal(const QString& table) const
{
    qint32 total = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(table) || !db.tableExists(QStringLiteral("user_info")))
            return;
        // A peer listed twice in user_info still counts its row once.
        total = qint32(db.scalar(QStringLiteral("SELECT TOTAL(c._unReadNum) FROM ") % table %
                                 QStringLiteral(" c WHERE c._unReadNum <> 0 AND EXISTS (SELECT 1 "
                                                "FROM user_info u WHERE u._jid = c._userJID)"))
                           .toDouble());
    });
    return total;
}

qint32 DBserver::loadMsgUnReadNumAll()
{
    return unreadTotal(kConversation);
}

// An UPDATE that matches no row is not an error in SQLite, so success does not prove that the
// conversation exists.
bool DBserver::setMsgUnReadNum(const QString& jid)
{
    return write([&](DBConnection& db) {
        return db.exec(
            QStringLiteral("UPDATE chat_conversation SET _unReadNum = 0 WHERE _userJID = ?"),
            {jid});
    });
}

bool DBserver::setDraft(const QString& draft, const QString& jid)
{
    const QDateTime now = NBTimeSyncService::shareInstance().getCacheServerTime();
    // The column holds seconds with a fraction: 1700000000500 ms becomes 1700000000.5.
    const double seconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    return write([&](DBConnection& db) {
        // A null draft is stored as NULL and an empty one as empty text; the date is stamped in
        // both cases.
        return db.exec(QStringLiteral("UPDATE chat_conversation SET _draft = ?, _draftDate = ? "
                                      "WHERE _userJID = ?"),
                       {draft.isNull() ? QVariant() : QVariant(draft), seconds, jid});
    });
}

// Clears the text alone and leaves _draftDate at its previous value.
bool DBserver::cancelDraft(const QString& jid)
{
    return write([&](DBConnection& db) {
        return db.exec(
            QStringLiteral("UPDATE chat_conversation SET _draft = '' WHERE _userJID = ?"), {jid});
    });
}
