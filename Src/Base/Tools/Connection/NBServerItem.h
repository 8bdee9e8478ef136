#pragma once

#include <QtCore/QString>

// One server address of a server list.
class NBServerItem
{
public:
    QString ip;
    quint64 port = 0;
};
