#pragma once

#include "Contact/Organization/View/Cell/MembershipCardBase.h"

// A family membership: the relationship to the child, the name in the family and the phone.
class FamilyCell : public MembershipCardBase
{
    Q_OBJECT
public:
    explicit FamilyCell(const QRect& frame, QWidget* parent = nullptr);

    // The height is accepted and not used.
    void showData(const MemberInfoUnionObject& card, double contentHeight);
    void fill(const MemberInfoUnionObject& card) override { showData(card, 50); }

    QLineEdit* relationshipLabel = nullptr;
    QLineEdit* remarkNameLabel = nullptr;
    QLineEdit* phoneLabel = nullptr;
};
