// The server's copy of a message this account sent (its echo, a carbon, the sign-in's replay, a
// history page) names the stored row by its uuid: that row is the message. A send the client
// gave up on may still have reached the server, so the copy turns such a row sent instead of
// leaving it failed beside a second row.
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <algorithm>

namespace {

// How long after it was written a given-up send is still claimed by its copy. Older rows are
// left to the user's resend.
constexpr double kClaimWindowSeconds = 24 * 60 * 60;

} // namespace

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

bool DBserver::settleGivenUp(DBConnection& db, const QList<QVariantMap>& rows,
                             const ChatMsgTableItem& copy, QVariantList* settled)
{
    const double since = Clock::now() - kClaimWindowSeconds;
    QVariantList ids;
    for (const QVariantMap& row : rows) {
        if (isGivenUp(row) && row.value(QStringLiteral("_date")).toDouble() >= since)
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
