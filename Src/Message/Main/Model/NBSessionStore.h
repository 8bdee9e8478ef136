#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <memory>

class AppMessage;
class NBSessionItem;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using NBSessionItemPtr = std::shared_ptr<NBSessionItem>;

// The conversation rows (chat_conversation) and the last-message reads the conversation list
// needs, on the current account's database.
class NBSessionStore
{
public:
    // Upsert by peer JID.
    static bool insertChatUser(const NBSessionItemPtr& item);
    // Only when the peer already has a row.
    static bool updateSessionItem(const NBSessionItemPtr& item);
    static bool deleteChatUser(const QString& jid);
    // Every conversation whose peer has a user row, with that peer as `toUser`; the signed-in
    // user's own JID is left out.
    static QMap<QString, NBSessionItemPtr> getAllSessionMap();
    // The date (seconds since 1970) of every conversation's last message, in one query.
    static QHash<QString, double> lastMessageDates();
    // What getAllSessionMap() gives, each entry also given its last message's date, read in
    // one pass over the rows: the conversation list's load.
    static QHash<QString, NBSessionItemPtr> loadSessions();

    static AppMessagePtr fetchMessageWithUser(const QString& peer, qint64 msgId);
    static AppMessagePtr fetchHelperMsgWithUser(const QString& peer, qint64 msgId);

    static NBSessionItemPtr getSessionItemWithResultSet(const QVariantMap& row);
};
