#pragma once

#include <QtCore/QString>
#include <memory>

class AppMessage;
class NBFileNumber;
using NBFileNumberPtr = std::shared_ptr<NBFileNumber>;

// Per peer, the number of incoming file offers the user has not looked at yet.
class NBFileNumber
{
public:
    // The record of the peer of a file message (the recipient when the user sent it), with the
    // stored count.
    static NBFileNumberPtr getFileNumberWithMsg(const std::shared_ptr<AppMessage>& message);

    QString jId;
    qint64 msgId = 0;
    quint64 unReadNum = 0;
    quint64 localMsgId = 0;
    QString senderJId;
};
