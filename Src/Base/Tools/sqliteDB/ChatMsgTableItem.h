#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <memory>

// One msg_center row as the message writes store it: each field goes to the column of the same
// name with a leading underscore.
class ChatMsgTableItem
{
public:
    // The fields from a record's column values (AppMessage::msgCenterRowValues).
    static std::shared_ptr<ChatMsgTableItem> fromRowValues(const QVariantMap& row);

    // The twenty columns of a live write, in the order of values().
    static const QStringList& columns();
    QVariantList values() const;
    // The values of some of columns(), in the order given.
    QVariantList values(const QStringList& someColumns) const;

    QString msgUuid;
    qint64 msgID = 0;
    QString msgType;
    qint32 contentType = 0;
    QString content;
    QString searchContent;
    QString imgList;
    QString fromUser;
    QString toUser;
    QString subUser;
    double date = 0;
    QString overtime;
    QString localFileName;
    qint32 fileStatus = 0;
    qint32 sndState = 0;
    qint32 isRead = 0;
    qint32 isHasAt = 0;
    QString bubbleBgSize;
    qint64 msgShowArea = 0;
    QString fileSid;
};
