#pragma once

#include "Base/Model/AppOrganization.h"

#include <QtCore/QString>
#include <memory>

// The state of one application to join an organisation.
class orgApplyObject
{
public:
    QString memberApplyId;
    QString orgId;
    // 0 pending.
    qint64 joinStatus = 2;
    AppOrganizationPtr org;
};

using orgApplyObjectPtr = std::shared_ptr<orgApplyObject>;
