/*
 * Lays out a school membership by making new text fields at fixed positions on each fill, after
 * deleting those of the fill before. The identity text picks the rows: "老师" gets two rows for each
 * department and then the phone, "家长" gets four fixed rows, and any other identity leaves just the
 * organisation's name. Both layouts end by handing their phone field to the base class, which ties
 * the "tel:" link to it.
 */
#include "Contact/Organization/View/Cell/SchoolCell.h"

#include "Base/Model/MemberInfoUnionObject.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

SchoolCell::SchoolCell(const QRect& frame, QWidget* parent) : MembershipCardBase(frame, parent)
{
    setObjectName(QStringLiteral("schoolCell"));
}

void SchoolCell::showData(const MemberInfoUnionObject& card, double)
{
    // A reused card shows only the rows of its latest fill.
    qDeleteAll(m_rows);
    // qDeleteAll frees the fields but leaves their pointers in the list; without this the next
    // fill would delete them a second time.
    m_rows.clear();
    detailPhoneLabel = nullptr;
    // Resets the link along with the deleted field, since an identity without rows makes no later
    // call that would replace it.
    linkOfficePhone(nullptr, QString());
    const OrgMember* member = card.member.get();
    m_orgNameLabel->setText(card.appOrg ? card.appOrg->orgName : QString());
    memberID = member ? member->memberId : QString();
    showPhone = getStringValue(member ? member->officeTEL : QString());
    const QString identity = member ? member->identityName : QString();
    const QString phone = member ? member->officeTEL : QString();
    // Every field made here is recorded in m_rows, which is how the next fill finds it for
    // deletion.
    const auto row = [this](const QRect& frame, const QString& text, const QColor& color) {
        QLineEdit* field = creatTextFieldWithRect(frame, text, color);
        m_rows.append(field);
        return field;
    };
    const int n = int(card.departmentArray.size());
    if (identity == QStringLiteral("老师")) {
        for (int i = 0; i < n; ++i) {
            const OrgMemberDepartmentPtr& dept = card.departmentArray.at(i);
            // Each department takes 80 pixels. With two of them the class rows stand at 50 and
            // 130, the duty rows at 94 and 174, and the phone at 50 + 80 * 2 = 210.
            const int t = 50 + 80 * i;
            row(QRect(30, t, 80, 22), QStringLiteral("班        级:"), titleColor());
            QLineEdit* path = row(QRect(120, t, 400, 22), QString(), Qt::black);
            path->setText(dept ? dept->pathName : QString());
            row(QRect(30, t + 44, 80, 22), QStringLiteral("职        位:"), titleColor());
            row(QRect(120, t + 44, 400, 22), dept ? dept->dutyName : QString(), Qt::black);
        }
        const int p = 50 + 80 * n;
        row(QRect(30, p, 80, 22), QStringLiteral("电        话:"), titleColor());
        detailPhoneLabel = row(QRect(120, p, 200, 22), phone, Qt::black);
        detailPhoneLabel->setObjectName(QStringLiteral("detailPhoneLabel"));
        // In edit mode an empty number leaves the field blank, whatever text it was created with,
        // so that a placeholder is not edited as if it were a number.
        if (card.isEdit) {
            detailPhoneLabel->setReadOnly(false);
            detailPhoneLabel->setStyleSheet(
                QStringLiteral("QLineEdit { border: 1px solid rgb(186, 186, 186); }"));
            if (phone.isEmpty())
                detailPhoneLabel->clear();
        }
        // Has to come after the read-only state is settled, because only a read-only field is
        // given the link.
        linkOfficePhone(detailPhoneLabel, phone);
        return;
    }
    if (identity == QStringLiteral("家长")) {
        QString classes;
        for (const OrgMemberDepartmentPtr& dept : card.departmentArray) {
            // Keeps the last part of the path, so "School/Grade 1/Class 2" adds "Class 2、". The
            // separator after the last class is cut off below.
            if (dept)
                classes += dept->pathName.section(QLatin1Char('/'), -1) + QStringLiteral("、");
        }
        if (!classes.isEmpty())
            classes.chop(1);
        // The member cannot be null here: without one the identity is empty and this branch is not
        // entered. The literal text "(null)" counts as no name.
        const QString child =
            member->childrenName == QLatin1String("(null)") ? QString() : member->childrenName;
        row(QRect(30, 50, 80, 22), QStringLiteral("班        级:"), titleColor());
        row(QRect(120, 50, 400, 22), QString(), Qt::black)->setText(classes);
        row(QRect(30, 94, 80, 22), QStringLiteral("孩        子:"), titleColor());
        row(QRect(120, 94, 400, 22), QString(), Qt::black)->setText(child);
        row(QRect(30, 130, 80, 22), QStringLiteral("备     注    名:"), titleColor());
        row(QRect(120, 130, 400, 22), member->remarkName, Qt::black);
        row(QRect(30, 174, 80, 22), QStringLiteral("电        话:"), titleColor());
        linkOfficePhone(row(QRect(120, 174, 200, 22), phone, Qt::black), phone);
    }
}
