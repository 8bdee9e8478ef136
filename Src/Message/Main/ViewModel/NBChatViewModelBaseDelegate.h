#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

class AppMessage;
using AppMessagePtr = std::shared_ptr<AppMessage>;

// The store and event-stream side of a conversation view model. Every concrete model is its own
// delegate. Reads that can grow with the conversation are returned as queries: the model runs
// them on its store queue and takes the answer on the main thread, so a query may use only the
// values it captured and the store, never the model.
class NBChatViewModelBaseDelegate
{
public:
    using MessageQuery = std::function<QList<AppMessagePtr>()>;
    using ListQuery = std::function<QStringList()>;

    virtual ~NBChatViewModelBaseDelegate() = default;

    virtual void setUpMsgSignal() = 0;
    virtual void disposableMsgSignal() = 0;
    // At most `num` records of the peer from `startNum`, newest first.
    virtual MessageQuery fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num) = 0;
    virtual void addOrUpdateMessageInDB(const AppMessagePtr& message) = 0;
    virtual void addOrUpdateForwardMessageInDB(const AppMessagePtr& message) = 0;
    virtual void updateDBMsgId(const AppMessagePtr& message) = 0;
    // Optional: an empty query means the delegate does not answer.
    virtual MessageQuery loadUnReadMsgFromLocal(const QString& jid, qint64 firstUnreadMsgID)
    {
        Q_UNUSED(jid)
        Q_UNUSED(firstUnreadMsgID)
        return {};
    }
    // Optional: the records of the peer from server number `upper` down to `lower`, newest first.
    virtual MessageQuery fetchMsgRangeWithUserId(const QString& jid, qint64 upper, qint64 lower)
    {
        Q_UNUSED(jid)
        Q_UNUSED(upper)
        Q_UNUSED(lower)
        return {};
    }
    virtual ListQuery getAllImagesWithJid(const QString& jid)
    {
        Q_UNUSED(jid)
        return {};
    }
};
