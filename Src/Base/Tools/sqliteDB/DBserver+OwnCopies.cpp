// The server's copy of a message this account sent (its echo, a carbon, the sign-in's replay, a
// history page) names the stored row by its uuid: that row is the message. A send the client
// gave up on may still have reached the server, however long ago, so the copy turns such a row
// sent instead of leaving it failed beside a second row, or its number missing.
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/SendingMessages.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <algorithm>

DBserver::OwnSender DBserver::ownSender()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? OwnSender{me->Jid, me->account} : OwnSender{};
}

bool DBserver::isServerCopy(const ChatMsgTableItem& item)
{
    // Only the server numbers a message; a send given up still carries its temporary id.
    return item.msgID > 0 && item.sndState == 1;
}

bool DBserver::isGivenUp(const QVariantMap& row)
{
    const int state = ServerValue::int32(row, QStringLiteral("_sndState"));
    return state == 3 || state == -1;
}

bool DBserver::allGivenUp(const QList<QVariantMap>& rows)
{
    return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), isGivenUp);
}

bool DBserver::isGivenUpWrite(const ChatMsgTableItem& item)
{
    return item.msgID < 0 && (item.sndState == 3 || item.sndState == -1);
}

bool DBserver::allNumbered(const QList<QVariantMap>& rows)
{
    return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](const QVariantMap& row) {
        return ServerValue::int32(row, QStringLiteral("_sndState")) == 1 &&
               row.value(QStringLiteral("_msgID")).toLongLong() > 0;
    });
}

bool DBserver::settleUnfinished(DBConnection& db, const QList<QVariantMap>& rows,
                                const ChatMsgTableItem& copy, QVariantList* settled)
{
    // A row still sending that no send of this process holds was left by an earlier process or
    // session: nothing else will end it. One this process sends is ended by its own answer.
    const bool sending = SendingMessages::contains(copy.msgUuid);
    QVariantList ids;
    for (const QVariantMap& row : rows) {
        if (isGivenUp(row) ||
            (!sending && ServerValue::int32(row, QStringLiteral("_sndState")) == 0))
            ids.append(row.value(QStringLiteral("_id")));
    }
    if (ids.isEmpty())
        return true;
    QStringList marks;
    for (qsizetype i = 0; i < ids.size(); ++i)
        marks.append(QStringLiteral("?"));
    const bool ok =
        db.exec(QStringLiteral("UPDATE msg_center SET _msgID = ?, _date = ?, "
                               "_content = ?, _searchContent = ?, _sndState = 1 "
                               "WHERE _id IN (") %
                    marks.join(u',') % u')',
                QVariantList{copy.msgID, copy.date, copy.content, copy.searchContent} + ids);
    TLOG_INFO(QStringLiteral("message %1 given up here reached the server as %2")
                  .arg(copy.msgUuid, QString::number(copy.msgID)));
    if (ok && settled)
        *settled += ids;
    return ok;
}

QList<AppMessagePtr> DBserver::readRowsById(const QVariantList& ids) const
{
    if (ids.isEmpty())
        return {};
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        QStringList marks;
        for (qsizetype i = 0; i < ids.size(); ++i)
            marks.append(QStringLiteral("?"));
        rows =
            db.query(QStringLiteral("SELECT * FROM msg_center WHERE _sndState = 1 AND _id IN (") %
                         marks.join(u',') % QStringLiteral(") ORDER BY _id"),
                     ids);
    });
    return readMessages(rows, false);
}
