#include "Contact/Organization/View/Cell/MembershipCardBase.h"

#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppImageView.h"
#include "Contact/CellControls.h"
#include "Contact/Organization/View/Cell/CompanyCell.h"
#include "Contact/Organization/View/Cell/FamilyCell.h"
#include "Contact/Organization/View/Cell/SchoolCell.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

MembershipCardBase::MembershipCardBase(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    const QList<QWidget*> controls =
        CellControls::build(this, {QStringLiteral("img;30;5;520;25;彩带"),
                                   QStringLiteral("label;40;10;400;15;;default;14;0,0,0,1;left")});
    listControls = controls;
    m_baseView = qobject_cast<AppImageView*>(controls.value(0));
    m_orgNameLabel = qobject_cast<QLabel*>(controls.value(1));
    if (m_orgNameLabel)
        m_orgNameLabel->setObjectName(QStringLiteral("orgNameLabel"));
    if (m_baseView)
        m_baseView->setObjectName(QStringLiteral("baseView"));
}

MembershipCardBase* MembershipCardBase::cardForOrgType(int type, const QRect& frame,
                                                       QWidget* parent)
{
    if (type == 0)
        return new CompanyCell(frame, parent);
    if (type == 2)
        return new FamilyCell(frame, parent);
    return new SchoolCell(frame, parent);
}

QString MembershipCardBase::identifierForOrgType(int type)
{
    if (type == 0)
        return QStringLiteral("companyCell");
    if (type == 2)
        return QStringLiteral("familyCell");
    return QStringLiteral("schoolCell");
}

int MembershipCardBase::heightForCard(const MemberInfoUnionObject& card)
{
    const int type = card.appOrg ? card.appOrg->type : 0;
    const int n = int(card.departmentArray.size());
    int content = 35;
    if (type == 0) {
        content = 57 + 80 * n + 88 + 22;
    } else if (type == 2) {
        content = 115 + 16;
    } else {
        const QString identity = card.member ? card.member->identityName : QString();
        if (identity == QStringLiteral("老师"))
            content = 50 + 80 * n + 22;
        else if (identity == QStringLiteral("家长"))
            content = 174 + 22;
    }
    return content + kBottomMargin;
}

QLineEdit* MembershipCardBase::creatTextFieldTextColor(const QColor& color)
{
    auto* field = new QLineEdit(this);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setPlaceholderText(QStringLiteral("未填写"));
    QFont font = field->font();
    font.setPixelSize(14);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, color);
    field->setPalette(palette);
    field->setCursorPosition(0);
    field->show();
    return field;
}

QLineEdit* MembershipCardBase::creatTextFieldWithRect(const QRect& frame, const QString& text,
                                                      const QColor& color)
{
    QLineEdit* field = creatTextFieldTextColor(color);
    field->setGeometry(frame);
    field->setText(getStringValue(text));
    field->setCursorPosition(0);
    return field;
}

QString MembershipCardBase::getStringValue(const QString& value)
{
    return AppCenter::convertNull(value) ? QStringLiteral("未填写") : value;
}

void MembershipCardBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
