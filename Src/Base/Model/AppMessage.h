#pragma once

#include "Base/Model/AppUser.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <memory>

class AppMessage;
class XMLElement;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// One chat message.
class AppMessage
{
public:
    enum SendState : quint64 { Sending = 0, Sent = 1, Failed = 3 };

    virtual ~AppMessage() = default;

    QString msgUuid;
    // The server's sequence number; negative for a local id.
    qint64 msgId = 0;
    QString msgType;
    QDateTime msgDate;
    quint64 unReadMsgNum = 0;
    QString toUser;
    QString fromUser;
    QString subUser;
    int contentType = 0;
    quint64 sndState = Sending;
    int weight = 0;
    QString orgId;
    qint64 msgShowArea = 0;
    XMLElementPtr xmppElement;
    AppUserPtr fromUserInfo;
    AppUserPtr suberUserInfo;
};
