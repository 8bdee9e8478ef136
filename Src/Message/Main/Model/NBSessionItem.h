#pragma once

#include <QtCore/QString>
#include <memory>

class AppMessage;
class AppUser;
class NBSessionItem;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using AppUserPtr = std::shared_ptr<AppUser>;
using NBSessionItemPtr = std::shared_ptr<NBSessionItem>;

// One conversation of the conversation list.
class NBSessionItem
{
public:
    NBSessionItem() = default;

    QString jId;
    qint64 msgId = 0;
    qint64 atMsgId = 0;
    quint64 unReadNum = 0;
    QString draft;
    double draftTime = 0;
    quint64 weight = 0;
    quint64 localMsgId = 0;
    QString senderJId;
    AppMessagePtr message;

    // The peer's record; loaded from the store on first read and kept. Must not be read from
    // inside a store operation.
    AppUserPtr toUser();
    void setToUser(AppUserPtr user);

private:
    AppUserPtr m_toUser;
};
