/*
 * Lays out a company card whose height grows with the number of departments. The constructor makes
 * the name, phone and e-mail rows once, as children of the card; showData deletes and rebuilds the
 * department rows inside backView, then moves the fixed rows below them. The offsets used here are
 * the ones MembershipCardBase::heightForCard adds up, so both have to change together.
 */
#include "Contact/Organization/View/Cell/CompanyCell.h"

#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Tools/TextMeasure.h"
#include "Platform/Log.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

int companyScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1280;
}

} // namespace

CompanyCell::CompanyCell(const QRect& frame, QWidget* parent) : MembershipCardBase(frame, parent)
{
    setObjectName(QStringLiteral("companyCell"));
    noteLabel = creatTextFieldTextColor(titleColor());
    noteLabel->setText(QStringLiteral("员工姓名:"));
    phoneLabel = creatTextFieldTextColor(titleColor());
    phoneLabel->setText(QStringLiteral("电        话:"));
    emailLabel = creatTextFieldTextColor(titleColor());
    emailLabel->setText(QStringLiteral("邮        箱:"));
    detailNoteLabel = creatTextFieldTextColor(Qt::black);
    detailNoteLabel->setObjectName(QStringLiteral("detailNoteLabel"));
    detailPhoneLabel = creatTextFieldTextColor(Qt::black);
    detailPhoneLabel->setObjectName(QStringLiteral("detailPhoneLabel"));
    detailEmailLabel = creatTextFieldTextColor(Qt::black);
    detailEmailLabel->setObjectName(QStringLiteral("detailEmailLabel"));
    // Holds the department rows apart from the fixed ones, so that showData can clear it whole. It
    // must exist before creatTextFieldWithRect is called.
    backView = new QWidget(this);
    backView->setObjectName(QStringLiteral("backView"));
    backView->setGeometry(0, 0, 1, 1);
}

QLineEdit* CompanyCell::creatTextFieldWithRect(const QRect& frame, const QString& text,
                                               const QColor& color)
{
    QLineEdit* field = MembershipCardBase::creatTextFieldWithRect(frame, text, color);
    field->setParent(backView);
    // Changing a widget's parent hides it, so it has to be shown again.
    field->show();
    return field;
}

void CompanyCell::showData(const MemberInfoUnionObject& card, double, const QList<double>&)
{
    // Direct children are enough, since each deletes its own; a recursive search could delete a
    // nested widget twice.
    qDeleteAll(backView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    const OrgMember* member = card.member.get();
    memberID = member ? member->memberId : QString();
    showPhone = getStringValue(member ? member->officeTEL : QString());
    showEmail = getStringValue(member ? member->email : QString());
    m_orgNameLabel->setText(card.appOrg ? card.appOrg->orgName : QString());
    const int n = int(card.departmentArray.size());
    TLOG_INFO(QStringLiteral("company card departments %1").arg(n));
    backView->setGeometry(0, 35, companyScreenWidth(), 80 * n);
    for (int k = 0; k < n; ++k) {
        // Reads the list from its end: with three departments, k = 0 takes index 2 and k = 2 takes
        // index 0. `top` counts from the upper edge of backView, not of the card.
        const OrgMemberDepartmentPtr& dept = card.departmentArray.at(n - 1 - k);
        const int top = 80 * k;
        creatTextFieldWithRect(QRect(30, top + 14, 80, 22), QStringLiteral("部        门:"),
                               titleColor());
        creatTextFieldWithRect(QRect(120, top + 14, 400, 22), dept ? dept->pathName : QString(),
                               Qt::black);
        creatTextFieldWithRect(QRect(30, top + 58, 80, 22), QStringLiteral("职        位:"),
                               titleColor());
        creatTextFieldWithRect(QRect(120, top + 58, 400, 22), dept ? dept->dutyName : QString(),
                               Qt::black);
    }
    // With two departments b is 217, so the rows start at 217, 261 and 305 and the last ends at
    // 327.
    const int b = 57 + 80 * n;
    noteLabel->setGeometry(30, b, 80, 22);
    detailNoteLabel->setGeometry(120, b, 400, 22);
    detailNoteLabel->setText(getStringValue(member ? member->remarkName : QString()));
    phoneLabel->setGeometry(30, b + 44, 80, 22);
    detailPhoneLabel->setGeometry(120, b + 44, 400, 22);
    detailPhoneLabel->setText(showPhone);
    emailLabel->setGeometry(30, b + 88, 80, 22);
    detailEmailLabel->setGeometry(120, b + 88, 400, 22);
    detailEmailLabel->setText(showEmail);
    for (QLineEdit* field : {detailNoteLabel, detailPhoneLabel, detailEmailLabel}) {
        field->setReadOnly(true);
        // Setting a text moves the cursor to its end; going back to 0 shows the start of a long
        // value.
        field->setCursorPosition(0);
    }
    // Takes the raw number, not showPhone, so the placeholder text is not made into a link.
    linkOfficePhone(detailPhoneLabel, member ? member->officeTEL : QString());
}

void CompanyCell::fill(const MemberInfoUnionObject& card)
{
    showData(card, double(TextMeasure::getContentHeightWithUnionObect(card)),
             TextMeasure::getDeparmentHeightWithUnionObect(card));
}
