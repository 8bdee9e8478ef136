#pragma once

#include <QtCore/QString>

// A login token handed out by a full exchange; a later t-auth proves possession of it.
struct TokenGrant
{
    QString phone;
    QString token;
    QString jid;
    QString sequence;
};
