#pragma once

#include "Contact/Organization/View/Cell/MembershipCardBase.h"

#include <QtCore/QList>

// A school membership: a teacher's classes, duties and office phone (editable in the own
// profile's edit mode), or a parent's classes, child, name and phone.
class SchoolCell : public MembershipCardBase
{
    Q_OBJECT
public:
    explicit SchoolCell(const QRect& frame, QWidget* parent = nullptr);

    // The height is accepted and not used.
    void showData(const MemberInfoUnionObject& card, double contentHeight);
    void fill(const MemberInfoUnionObject& card) override { showData(card, 50); }

    // A teacher's office phone; none on any other card.
    QLineEdit* detailPhoneLabel = nullptr;
    QString memberID;
    QString showPhone;

private:
    QList<QWidget*> m_rows;
};
