#pragma once

#include "Base/Model/NBUserBase.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <memory>

class AppGroup;
class XMLElement;
using AppGroupPtr = std::shared_ptr<AppGroup>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// A discussion, department or custom group.
class AppGroup : public NBUserBase
{
public:
    enum GroupType { Discussion = 0, Department = 1, Custom = 2 };

    AppGroup();

    static AppGroupPtr initWithGroupResultRow(const QVariantMap& row);
    // From one "item" of a group list answer or push.
    static AppGroupPtr initWithXML(const XMLElementPtr& item);
    // The default avatar image name for a group of `type`.
    static QString defaultPortrait(int type);

    int type = 0;
    QString gName;
    QString gPortrait;
    QString orgId;
    int isAddMember = 0;
    int isLookHistory = 0;
    bool needAudit = false;
    QString addFaiedUsers;
    // The same JIDs one by one: a JID may itself hold a comma.
    QStringList addFaiedJids;
};
