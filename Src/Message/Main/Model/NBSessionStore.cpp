#include "Message/Main/Model/NBSessionStore.h"

#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"

// The conversation rows live in the store; only the dates query is the list's own.

bool NBSessionStore::insertChatUser(const NBSessionItemPtr& item)
{
    return item && DBserver::sharedInstance().insertChatUser(item);
}

bool NBSessionStore::updateSessionItem(const NBSessionItemPtr& item)
{
    return item && DBserver::sharedInstance().updateSessionItem(item);
}

bool NBSessionStore::deleteChatUser(const QString& jid)
{
    return DBserver::sharedInstance().deleteChatUser(jid);
}

NBSessionItemPtr NBSessionStore::getSessionItemWithResultSet(const QVariantMap& row)
{
    return DBserver::getSessionItemWithResultSet(row);
}

QMap<QString, NBSessionItemPtr> NBSessionStore::getAllSessionMap()
{
    return DBserver::sharedInstance().getAllSessionMap();
}

QHash<QString, double> NBSessionStore::lastMessageDates()
{
    QList<QVariantMap> rows;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(QStringLiteral("chat_conversation")))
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
    return DBserver::sharedInstance().fetchMessageWithUser(peer, msgId);
}

AppMessagePtr NBSessionStore::fetchHelperMsgWithUser(const QString& peer, qint64 msgId)
{
    return DBserver::sharedInstance().fetchHelperMsgWithUser(peer, msgId);
}
