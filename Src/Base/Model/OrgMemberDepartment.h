#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <memory>

class OrgMemberDepartment;
using OrgMemberDepartmentPtr = std::shared_ptr<OrgMemberDepartment>;

// A membership's place in one department.
class OrgMemberDepartment
{
public:
    // Rows may join department_info; weight and version tag are never read from a row.
    static OrgMemberDepartmentPtr initWithOMDResultRow(const QVariantMap& row);
    static OrgMemberDepartmentPtr initWithDic(const QVariantMap& dic);

    QString description() const;

    QString memberDeptId;
    QString orgId;
    QString memberId;
    QString profileId;
    QString departmentId;
    QString dutyName;
    QString dutyType;
    int weight = 0;
    QString pathName;
    QString eTag;
    QString departmentName;
    QString departmentDisplayName;
};
