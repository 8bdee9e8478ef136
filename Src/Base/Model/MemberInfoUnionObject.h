/*
 * Groups the records behind a member card with an edit flag. unionWithOrg fills the records and
 * clears the flag; the pointers may be null, which description allows for.
 */
#pragma once

#include "Base/Model/AppOrganization.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"

#include <QtCore/QList>
#include <memory>

class MemberInfoUnionObject;
using MemberInfoUnionObjectPtr = std::shared_ptr<MemberInfoUnionObject>;

// A member card: an organisation, the membership and its places in departments.
class MemberInfoUnionObject
{
public:
    static MemberInfoUnionObjectPtr unionWithOrg(AppOrganizationPtr org, OrgMemberPtr member,
                                                 QList<OrgMemberDepartmentPtr> departments);

    QString description() const;

    AppOrganizationPtr appOrg;
    OrgMemberPtr member;
    QList<OrgMemberDepartmentPtr> departmentArray;
    bool isEdit = false;
};
