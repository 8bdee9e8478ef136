#pragma once

#include <QtWidgets/QFrame>
#include <memory>

class MemberInfoUnionObject;

// One organisation membership under a person card's detail row: a company card (organisation
// type 0) with each department and duty, or a school or family card with the name and identity.
// The office phone is a "tel:" link.
class MemberCardView : public QFrame
{
    Q_OBJECT
public:
    enum Kind { Company, School, Family };

    explicit MemberCardView(const std::shared_ptr<MemberInfoUnionObject>& card,
                            QWidget* parent = nullptr);

    static Kind kindOf(int orgType);
    Kind kind() const { return m_kind; }
    // The address the office phone link opens; empty when the card has no office phone.
    QString officePhoneLink() const { return m_phoneLink; }

private:
    Kind m_kind = School;
    QString m_phoneLink;
};
