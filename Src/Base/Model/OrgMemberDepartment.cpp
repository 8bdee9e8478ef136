/*
 * Builds the record of a member's place in a department from a store row or from a dictionary, and
 * prints a short form of it. The two builders do not fill the same fields: the department's name
 * comes from a row, the weight from a dictionary. Code that needs both has to combine the two
 * sources.
 */
#include "Base/Model/OrgMemberDepartment.h"

#include "Base/Model/ServerValue.h"

using namespace ServerValue;

OrgMemberDepartmentPtr OrgMemberDepartment::initWithOMDResultRow(const QVariantMap& row)
{
    auto place = std::make_shared<OrgMemberDepartment>();
    place->memberDeptId = text(row, QStringLiteral("_memberDeptId"));
    place->orgId = text(row, QStringLiteral("_orgId"));
    place->memberId = text(row, QStringLiteral("_memberId"));
    place->profileId = text(row, QStringLiteral("_profileId"));
    place->departmentId = text(row, QStringLiteral("_departmentId"));
    place->dutyName = text(row, QStringLiteral("_dutyName"));
    place->dutyType = text(row, QStringLiteral("_dutyType"));
    // Present when the query joins the department table; otherwise the name stays empty.
    place->departmentName = text(row, QStringLiteral("_departmentName"));
    place->pathName = text(row, QStringLiteral("_pathName"));
    return place;
}

OrgMemberDepartmentPtr OrgMemberDepartment::initWithDic(const QVariantMap& dic)
{
    auto place = std::make_shared<OrgMemberDepartment>();
    place->memberDeptId = text(dic, QStringLiteral("member-dept-id"));
    place->orgId = text(dic, QStringLiteral("org-id"));
    place->memberId = text(dic, QStringLiteral("member-id"));
    place->profileId = text(dic, QStringLiteral("profile-id"));
    place->departmentId = text(dic, QStringLiteral("dept-id"));
    place->dutyName = text(dic, QStringLiteral("duty-name"));
    place->dutyType = text(dic, QStringLiteral("duty-type"));
    // Reads leading digits, so "12" gives 12, while a missing or unreadable weight gives 0 and an
    // oversized one is clamped.
    place->weight = int32(dic, QStringLiteral("weight"));
    place->pathName = text(dic, QStringLiteral("path-name"));
    place->eTag = QString();
    return place;
}

QString OrgMemberDepartment::description() const
{
    // Neither builder sets departmentDisplayName, so it prints empty until other code fills it.
    return QStringLiteral("profileId:") % profileId % QStringLiteral(", dutyName:") % dutyName %
           QStringLiteral(", departmentDisplayName:") % departmentDisplayName;
}
