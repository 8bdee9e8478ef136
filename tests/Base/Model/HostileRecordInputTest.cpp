#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

const char* const kKeys[] = {
    "_Number", "_PYName", "_abbrName", "_accountPhone", "_address", "_answerNumber", "_area",
    "_authentication", "_birthday", "_cael", "_callNumber", "_callOrgId", "_callOrgKey",
    "_callUserId", "_childerenRelationship", "_childrenName", "_clickDate", "_count",
    "_departmentId", "_departmentName", "_departmentType", "_dutyName", "_dutyType", "_eTag",
    "_email", "_enableCall", "_flag", "_homeAddress", "_hometown", "_iconUrl", "_identityName",
    "_infoType", "_introduction", "_isActive", "_isAddMember", "_isLookHistory", "_isMsgNotice",
    "_jid", "_logo", "_memberCount", "_memberDeptId", "_memberId", "_mobilePhone", "_modifyDate",
    "_name", "_nbname", "_needAudit", "_officeTEL", "_orgDescription", "_orgEmail", "_orgId",
    "_orgMenberCount", "_orgName", "_parentId", "_path", "_pathName", "_portrait", "_profileId",
    "_recordID", "_relation", "_remarkName", "_school", "_serviceId", "_serviceJId", "_serviceName",
    "_sex", "_tel", "_type", "_userType", "_webAddress", "_weight", "abbr-name", "actived",
    "address", "agree-type", "answer-number", "area", "auth", "avatar", "birthday", "call-number",
    "call-orgid", "call-orgpwd", "call-userid", "childeren-relationship", "children-name", "count",
    "dept-id", "description", "duty-name", "duty-type", "email", "enable-call", "flag", "hometown",
    "identity-name", "invalid", "jid", "logo", "mbr-count", "member-dept-id", "member-id", "mobile",
    "mobileName", "modify-time", "name", "no", "org-id", "parent-id", "path-name", "profile-id",
    "profileid", "qr-code", "relation", "school", "sex", "tel", "tel-office", "type", "user-name",
    "web-address", "weight",
    // archive keys
    "Jid", "profileId", "account", "isActive", "snipShotCut", "leaveTime", "areaNumber",
    "maxMsgIDFromNet", "departmentId", "orgId", "parentId", "level", "hasChildren", "memberNum"};

QList<QVariant> hostileValues()
{
    return {
        QVariant(),
        QVariant(QString()),
        QVariant(QString(1 << 16, QChar(0x4e2d))),
        QVariant(QString(3, QChar(0))),
        QVariant(QString(QChar(0xd800))),
        QVariant(QByteArray("\xff\xfe\xc3\x28", 4)),
        QVariant(QStringLiteral("123456789012345678901234567890")),
        QVariant(QStringLiteral("-123456789012345678901234567890")),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(-std::numeric_limits<double>::infinity()),
        QVariant(std::numeric_limits<double>::quiet_NaN()),
        QVariant(1e308),
        QVariant(std::numeric_limits<quint64>::max()),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(QVariantList{1, QStringLiteral("x")}),
        QVariant(QVariantMap{{QStringLiteral("k"), 1}}),
        QVariant(true),
    };
}

} // namespace

TEST(HostileRecordInput, EveryConstructorTakesAnyValue)
{
    for (const QVariant& value : hostileValues()) {
        QVariantMap map;
        for (const char* key : kKeys)
            map.insert(QString::fromLatin1(key), value);
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");

        const auto user = AppUser::initWithUserInfoResultRow(map);
        AppUser::initWithServiceInfoResultRow(map);
        AppUser::initWithOrgMemberInfo(user, map);
        AppUser::initWithCoder(map);
        AppUser::unarchiveFromData(user->archivedData());
        AppGroup::initWithGroupResultRow(map);
        AppPhoneUser::initWithDic(map);
        AppPhoneUser::initWithUserInfoResultRow(map);
        const auto org = AppOrganization::initWithOrgResultRow(map);
        AppOrganization::initWithDic(map);
        const auto dept = AppDepartment::initWithDepartmentResultRow(map);
        AppDepartment::initWithDic(map);
        AppDepartment::initWithCoder(map);
        EXPECT_TRUE(AppDepartment::unarchiveFromData(dept->archivedData()));
        OrgMember::initWithOrgMemberResultRow(map);
        OrgMember::initWithDic(map);
        OrgMemberDepartment::initWithOMDResultRow(map);
        OrgMemberDepartment::initWithDic(map);
        EXPECT_FALSE(org->description().isEmpty());
    }
}
