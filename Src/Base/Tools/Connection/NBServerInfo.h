#pragma once

#include "Base/Tools/Connection/NBServerItem.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <memory>

// One server-list answer: the login servers in order, the file server and the echoed session id.
class NBServerInfo
{
public:
    QList<NBServerItem> loginserver;
    NBServerItem fileserver;
    QString sessionid;

    // Reads "loginserver", "fileserver" and "sessionid"; null when the text is not a JSON object.
    static std::shared_ptr<NBServerInfo> fromJson(const QByteArray& json);
    // An answer datagram: everything after its last "}" is dropped first.
    static std::shared_ptr<NBServerInfo> fromAnswerText(const QString& text);
    QByteArray toJson() const;
    QString fileDomain() const;
};
