#pragma once

#include "Base/Model/AttributedString.h"
#include "Platform/Signal.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

class AppMessage;
class AppUser;
class NBSessionItem;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using AppUserPtr = std::shared_ptr<AppUser>;
using NBSessionItemPtr = std::shared_ptr<NBSessionItem>;

// One conversation of the conversation list; on the service-account aggregate
// ("ServiceCenteJid") also the list of its service accounts. Main thread only, except the
// plain fields that the store reads and writes.
class NBSessionItem
{
public:
    using SendHandle = std::function<void(bool ok, const AppMessagePtr& reply)>;

    NBSessionItem() = default;
    NBSessionItem(const NBSessionItem&) = delete;
    NBSessionItem& operator=(const NBSessionItem&) = delete;

    QString jId;
    qint64 msgId = 0;
    qint64 atMsgId = 0;
    quint64 unReadNum = 0;
    QString draft;
    double draftTime = 0;
    quint64 weight = 0;
    quint64 localMsgId = 0;
    QString senderJId;
    bool isSelected = false;

    // The last message, read from the store when the cached one is not message `msgId`.
    // Must not be read from inside a store operation.
    AppMessagePtr message();
    // Caches `message` as the last one; none drops the cache so that the next read asks the
    // store.
    void setMessage(AppMessagePtr message);
    // The unseen message that mentions the user (`atMsgId`), read lazily.
    AppMessagePtr atMessage();
    void setAtMessage(AppMessagePtr message);
    // The peer's record; loaded from the store on first read and kept.
    AppUserPtr toUser();
    void setToUser(AppUserPtr user);

    // Seconds since 1970 of the last message, when known without reading the store (the first
    // sort after a load is given every date in one query).
    void setLastMsgDate(qint64 forMsgId, double seconds);
    // The later of the last message's date and `draftTime`: the time the list sorts by.
    double effectiveTime();
    // Whether `candidate` comes after the last message, whatever order messages arrive in: by
    // the server's sequence numbers when both have one, else by date. The last message itself
    // under another id (a sent one taking the server's) counts as later.
    bool comesAfterLast(const AppMessage& candidate);

    // Row texts.
    QString msgTimeStr();
    AttributedString content();

    // The aggregate's sub-conversations, by service-account JID, and the same in list order.
    QMap<QString, NBSessionItemPtr>& subSessions() { return m_subSessions; }
    const std::optional<QList<NBSessionItemPtr>>& subSessionItemArray() const
    {
        return m_subSessionItemArray;
    }
    void setSubSessionItemArray(std::optional<QList<NBSessionItemPtr>> array);
    // Hears every replacement of the sub-list.
    Signal<QList<NBSessionItemPtr>> subSessionItemArrayChanged() const;

    // The aggregate's own operations.
    void loadDataByType(int type);
    void changeDataSource();
    NBSessionItemPtr getSessionWithMsg(const AppMessagePtr& message);
    void onReviceveServiceMsg(const AppMessagePtr& message);
    void setCurrentSessionId(const QString& serviceJid);
    void sendMsg(const AppMessagePtr& message, const QString& jid, SendHandle handle);

    // Seconds since 1970; 0 for an invalid date.
    static double secondsOf(const QDateTime& date);

    // The list order: true when `a` goes before `b`.
    static bool isBefore(NBSessionItem& a, NBSessionItem& b);

private:
    AppUserPtr m_toUser;
    AppMessagePtr m_message;
    AppMessagePtr m_atMessage;
    qint64 m_dateMsgId = 0;
    std::optional<double> m_lastMsgDate;
    QMap<QString, NBSessionItemPtr> m_subSessions;
    std::optional<QList<NBSessionItemPtr>> m_subSessionItemArray;
    // Made when first observed: only the aggregate has a sub-list, and a list of a hundred
    // thousand entries is made at every load.
    mutable std::unique_ptr<Subject<QList<NBSessionItemPtr>>> m_subSessionItemArrayChanged;
};
