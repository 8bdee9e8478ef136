/*
 * Bundles an organisation, a membership and its departments into one card, and describes the card
 * as a single text.
 */
#include "Base/Model/MemberInfoUnionObject.h"

MemberInfoUnionObjectPtr
MemberInfoUnionObject::unionWithOrg(AppOrganizationPtr org, OrgMemberPtr member,
                                    QList<OrgMemberDepartmentPtr> departments)
{
    auto card = std::make_shared<MemberInfoUnionObject>();
    card->appOrg = std::move(org);
    card->member = std::move(member);
    card->departmentArray = std::move(departments);
    card->isEdit = false;
    return card;
}

QString MemberInfoUnionObject::description() const
{
    QStringList places;
    for (const auto& place : departmentArray)
        places.append(place ? place->description() : QStringLiteral("(null)"));
    // Null parts print as (null), so a half-filled card can be described too. Two departments that
    // describe themselves as a and b give departmentArray:[a; b].
    return QStringLiteral("appOrg:{") %
           (appOrg ? appOrg->description() : QStringLiteral("(null)")) %
           QStringLiteral("}, member:{") %
           (member ? member->description() : QStringLiteral("(null)")) %
           QStringLiteral("}, departmentArray:[") % places.join(QStringLiteral("; ")) %
           QStringLiteral("]");
}
