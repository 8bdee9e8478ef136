/*
 * Turns a variant map into a membership record. One builder reads store rows, whose columns begin
 * with an underscore, and the other reads dictionaries with keys such as member-id. Both fill the
 * same fields, so a new field needs a line in each. A missing key leaves an empty text or false,
 * and even an empty map gives an object rather than null.
 */
#include "Base/Model/OrgMember.h"

#include "Base/Model/ServerValue.h"

using namespace ServerValue;

OrgMemberPtr OrgMember::initWithOrgMemberResultRow(const QVariantMap& row)
{
    auto member = std::make_shared<OrgMember>();
    member->memberId = text(row, QStringLiteral("_memberId"));
    member->orgId = text(row, QStringLiteral("_orgId"));
    member->profileId = text(row, QStringLiteral("_profileId"));
    member->number = text(row, QStringLiteral("_Number"));
    member->remarkName = text(row, QStringLiteral("_remarkName"));
    member->officeTEL = text(row, QStringLiteral("_officeTEL"));
    member->email = text(row, QStringLiteral("_email"));
    // The column and field names differ here: _callNumber fills toPhone and _answerNumber fills
    // answerPhone, as call-number and answer-number do in initWithDic.
    member->toPhone = text(row, QStringLiteral("_callNumber"));
    member->answerPhone = text(row, QStringLiteral("_answerNumber"));
    member->callUserId = text(row, QStringLiteral("_callUserId"));
    // A column flag is read as an integer: 1 gives true, but the text "Y" has no leading digits
    // and gives false.
    member->isEnableCall = columnFlag(row, QStringLiteral("_enableCall"));
    member->identityName = text(row, QStringLiteral("_identityName"));
    member->childrenName = text(row, QStringLiteral("_childrenName"));
    member->childerenRelationship = text(row, QStringLiteral("_childerenRelationship"));
    return member;
}

OrgMemberPtr OrgMember::initWithDic(const QVariantMap& dic)
{
    auto member = std::make_shared<OrgMember>();
    member->memberId = text(dic, QStringLiteral("member-id"));
    member->orgId = text(dic, QStringLiteral("org-id"));
    member->profileId = text(dic, QStringLiteral("profile-id"));
    member->number = text(dic, QStringLiteral("no"));
    member->remarkName = text(dic, QStringLiteral("name"));
    member->email = text(dic, QStringLiteral("email"));
    member->officeTEL = text(dic, QStringLiteral("tel-office"));
    member->toPhone = text(dic, QStringLiteral("call-number"));
    member->answerPhone = text(dic, QStringLiteral("answer-number"));
    member->callUserId = text(dic, QStringLiteral("call-userid"));
    // Here the flag may be a word: "Y", "true" and "1" give true, "N", "0" and a missing key give
    // false.
    member->isEnableCall = flag(dic, QStringLiteral("enable-call"));
    member->identityName = text(dic, QStringLiteral("identity-name"));
    member->childrenName = text(dic, QStringLiteral("children-name"));
    member->childerenRelationship = text(dic, QStringLiteral("childeren-relationship"));
    return member;
}

QString OrgMember::description() const
{
    // The enable-call flag, the identity name and the two children fields are not part of this
    // text.
    return QStringLiteral("memberId:") % memberId % QStringLiteral(", orgId:") % orgId %
           QStringLiteral(", profileId:") % profileId % QStringLiteral(", number:") % number %
           QStringLiteral(", remarkName:") % remarkName % QStringLiteral(", officeTEL:") %
           officeTEL % QStringLiteral(", email:") % email % QStringLiteral(", callUserId:") %
           callUserId % QStringLiteral(", answerPhone:") % answerPhone %
           QStringLiteral(", toPhone:") % toPhone;
}
