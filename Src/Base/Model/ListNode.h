/*
 * Describes a node of a list that opens and closes, with its children and an optional user or
 * phone user.
 */
#pragma once

#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <memory>

class ListNode;
using ListNodePtr = std::shared_ptr<ListNode>;

// A section row of a two-level list.
class ListNode
{
public:
    enum NodeType { Row = 0, Section = 1 };

    static ListNodePtr initWithNodeName(const QString& name);

    QString name;
    // Holds a NodeType value and starts as Row, also in nodes from initWithNodeName.
    int nodeType = 0;
    bool isSpread = false;
    quint64 orderNum = 0;
    QList<QVariant> children;
    bool expand = false;
    AppUserPtr user;
    AppPhoneUserPtr phoneUser;
};
