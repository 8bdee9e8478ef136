/*
 * Builds three rows of title and value at fixed places in the constructor; showData then changes
 * just the values, so a card can be filled again without new widgets.
 */
#include "Contact/Organization/View/Cell/FamilyCell.h"

#include "Base/Model/MemberInfoUnionObject.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

FamilyCell::FamilyCell(const QRect& frame, QWidget* parent) : MembershipCardBase(frame, parent)
{
    setObjectName(QStringLiteral("familyCell"));
    // The rows start at 45, 80 and 115, and the last ends at 115 + 16 = 131, the content height
    // heightForCard uses for this type.
    creatTextFieldWithRect(QRect(30, 45, 90, 16), QStringLiteral("和孩子关系:"), titleColor());
    relationshipLabel = creatTextFieldWithRect(QRect(120, 45, 400, 16), QString(), Qt::black);
    creatTextFieldWithRect(QRect(30, 80, 80, 16), QStringLiteral("备  注  名:"), titleColor());
    remarkNameLabel = creatTextFieldWithRect(QRect(120, 80, 400, 16), QString(), Qt::black);
    creatTextFieldWithRect(QRect(30, 115, 80, 16), QStringLiteral("电      话:"), titleColor());
    phoneLabel = creatTextFieldWithRect(QRect(120, 115, 400, 16), QString(), Qt::black);
    relationshipLabel->setObjectName(QStringLiteral("relationshipLabel"));
    remarkNameLabel->setObjectName(QStringLiteral("remarkNameLabel"));
    phoneLabel->setObjectName(QStringLiteral("phoneLabel"));
}

void FamilyCell::showData(const MemberInfoUnionObject& card, double)
{
    const OrgMember* member = card.member.get();
    m_orgNameLabel->setText(card.appOrg ? card.appOrg->orgName : QString());
    relationshipLabel->setText(member ? member->childerenRelationship : QString());
    remarkNameLabel->setText(member ? member->remarkName : QString());
    // Kept apart from the shown text: the link needs the raw number, while an empty one is
    // displayed as a placeholder.
    const QString phone = member ? member->officeTEL : QString();
    phoneLabel->setText(phone.isEmpty() ? QStringLiteral("未填写") : phone);
    linkOfficePhone(phoneLabel, phone);
}
