/*
 * Builds group records from a stored row or an XML item. Both paths start from the constructor,
 * which turns alerts on and sets the discussion picture, then overwrite what their source
 * supplies. The XML path falls back to a default picture by group type, while the row path takes
 * the stored picture as it is.
 */
#include "Base/Model/AppGroup.h"

#include "Base/Model/ServerValue.h"

using namespace ServerValue;

AppGroup::AppGroup()
{
    isMsgNoticed = true;
    gPortrait = defaultPortrait(Discussion);
}

QString AppGroup::defaultPortrait(int type)
{
    // Custom (2) gets the same picture as Department (1), as does a number outside the enum.
    return type == Discussion ? QStringLiteral("默认讨论组头像") : QStringLiteral("默认部门群头像");
}

AppGroupPtr AppGroup::initWithGroupResultRow(const QVariantMap& row)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = text(row, QStringLiteral("_jid"));
    group->type = int32(row, QStringLiteral("_type"));
    group->gName = text(row, QStringLiteral("_name"));
    group->gPortrait = text(row, QStringLiteral("_portrait"));
    group->introduction = text(row, QStringLiteral("_introduction"));
    group->memberCount = int32(row, QStringLiteral("_memberCount"));
    group->isMsgNoticed = columnFlag(row, QStringLiteral("_isMsgNotice"));
    group->eTag = text(row, QStringLiteral("_eTag"));
    group->isAddMember = int32(row, QStringLiteral("_isAddMember"));
    group->isLookHistory = int32(row, QStringLiteral("_isLookHistory"));
    group->orgId = text(row, QStringLiteral("_orgId"));
    group->needAudit = columnFlag(row, QStringLiteral("_needAudit"));
    return group;
}

AppGroupPtr AppGroup::initWithXML(const XMLElementPtr& item)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = attributeText(item, QStringLiteral("jid"));
    // Must be read before the avatar: the fallback picture below depends on it, and until here
    // type is 0, a discussion.
    group->type = toInt32(childText(item, QStringLiteral("type")));
    group->gName = childText(item, QStringLiteral("subject"));
    group->memberCount = toInt32(childText(item, QStringLiteral("numbers")));
    group->isAddMember = toInt32(childText(item, QStringLiteral("canInvite")));
    group->isLookHistory = toInt32(childText(item, QStringLiteral("canShare")));
    group->needAudit = toInt64(childText(item, QStringLiteral("needAudit"))) != 0;
    // Without a "notice" child the group keeps its alerts on.
    if (hasChild(item, QStringLiteral("notice")))
        group->isMsgNoticed = toInt64(childText(item, QStringLiteral("notice"))) != 0;
    const QString avatar = childText(item, QStringLiteral("avatar"));
    // With type 1 and no avatar this gives the department picture, replacing the constructor's
    // discussion one.
    group->gPortrait = avatar.isEmpty() ? defaultPortrait(group->type) : avatar;
    return group;
}
