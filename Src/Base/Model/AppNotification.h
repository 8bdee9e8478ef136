#pragma once

#include <QtCore/QString>
#include <memory>

// A notification record; declared for the server's notices but made nowhere yet.
class AppNotification
{
public:
    QString orgId;
    QString fromUser;
    QString title;
    QString content;
    QString date;
    qint32 notificationType = 0;
    qint32 contentType = 0;
};

using AppNotificationPtr = std::shared_ptr<AppNotification>;
