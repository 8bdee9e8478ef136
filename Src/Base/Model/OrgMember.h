/*
 * Declares the membership record and its two builders, one for store rows and one for
 * dictionaries.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <memory>

class OrgMember;
using OrgMemberPtr = std::shared_ptr<OrgMember>;

// One user's membership of one organisation.
class OrgMember
{
public:
    // Expects column names such as _memberId; a column absent from the query leaves its field
    // empty.
    static OrgMemberPtr initWithOrgMemberResultRow(const QVariantMap& row);
    static OrgMemberPtr initWithDic(const QVariantMap& dic);

    QString description() const;

    QString memberId;
    QString orgId;
    QString profileId;
    QString number;
    QString remarkName;
    QString officeTEL;
    QString email;
    QString callUserId;
    QString answerPhone;
    QString toPhone;
    // Stays false unless a builder finds a set flag.
    bool isEnableCall = false;
    QString identityName;
    QString childrenName;
    QString childerenRelationship;
};
