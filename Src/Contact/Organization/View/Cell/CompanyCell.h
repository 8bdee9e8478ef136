#pragma once

#include "Contact/Organization/View/Cell/MembershipCardBase.h"

#include <QtCore/QList>

// A company membership: each department with its duty (the last of the list on top), then the
// name in the organisation, the office phone and the e-mail.
class CompanyCell : public MembershipCardBase
{
    Q_OBJECT
public:
    explicit CompanyCell(const QRect& frame, QWidget* parent = nullptr);

    // The two heights are accepted and not used: the card's layout is fixed.
    void showData(const MemberInfoUnionObject& card, double contentHeight,
                  const QList<double>& depHeights);
    // Fills with the measured heights, as the person card and the own profile do.
    void fill(const MemberInfoUnionObject& card) override;
    // Department rows go into the department container.
    QLineEdit* creatTextFieldWithRect(const QRect& frame, const QString& text,
                                      const QColor& color) override;

    QWidget* backView = nullptr;
    QLineEdit* noteLabel = nullptr;
    QLineEdit* phoneLabel = nullptr;
    QLineEdit* emailLabel = nullptr;
    QLineEdit* detailNoteLabel = nullptr;
    QLineEdit* detailPhoneLabel = nullptr;
    QLineEdit* detailEmailLabel = nullptr;
    QString memberID;
    QString showPhone;
    QString showEmail;
};
