/*
 * Builds a read-only card once, in the constructor, from whatever parts of the record are there.
 * The organisation's type picks the rows: a company lists its departments, name, phone and e-mail,
 * the other kinds a name and one more value. Blank values go through orMissing, and a click on the
 * office phone hands its link to the desktop. There is no method to refill a card, so other data
 * takes a new one.
 */
#include "UserInfo/View/MemberCardView.h"

#include "Base/Model/MemberInfoUnionObject.h"
#include "UserInfo/Model/ProfileStrings.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

QString orMissing(const QString& text)
{
    return ProfileStrings::convertNull(text) ? ProfileStrings::Missing : text;
}

QLabel* value(const QString& text)
{
    // The label has no parent yet; adding it to the form, whose layout belongs to the card, makes
    // the card its owner.
    auto* l = new QLabel(orMissing(text));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

MemberCardView::Kind MemberCardView::kindOf(int orgType)
{
    if (orgType == 0)
        return Company;
    if (orgType == 2)
        return Family;
    // Types other than 0 and 2 count as a school. The constructor passes 1 when there is no
    // organisation, so a null card ends up here too.
    return School;
}

MemberCardView::MemberCardView(const std::shared_ptr<MemberInfoUnionObject>& card, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("memberCard"));
    // The selector uses the card's object name, so the labels inside do not get the frame as well.
    setStyleSheet(QStringLiteral("#memberCard { background: rgb(248, 248, 248); "
                                 "border: 1px solid rgb(226, 226, 226); border-radius: 4px; }"));
    const AppOrganization* org = card ? card->appOrg.get() : nullptr;
    const OrgMember* member = card ? card->member.get() : nullptr;
    m_kind = kindOf(org ? org->type : 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 10, 20, 10);
    auto* title = new QLabel(org ? org->orgName : QString(), this);
    title->setObjectName(QStringLiteral("orgName"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setHorizontalSpacing(16);
    column->addLayout(form);
    if (m_kind == Company) {
        if (card) {
            for (const OrgMemberDepartmentPtr& link : card->departmentArray) {
                if (!link)
                    continue;
                const QString dept =
                    !link->departmentDisplayName.isEmpty()
                        ? link->departmentDisplayName
                        : (!link->departmentName.isEmpty() ? link->departmentName : link->pathName);
                form->addRow(QStringLiteral("部门:"), value(dept));
                form->addRow(QStringLiteral("职务:"), value(link->dutyName));
            }
        }
        form->addRow(QStringLiteral("姓名:"), value(member ? member->remarkName : QString()));
        const QString phone = member ? member->officeTEL.trimmed() : QString();
        if (ProfileStrings::convertNull(phone)) {
            form->addRow(QStringLiteral("办公电话:"), value(QString()));
        } else {
            QUrl link;
            link.setScheme(QStringLiteral("tel"));
            link.setPath(phone);
            // A number such as "010 1234" becomes "tel:010%201234".
            m_phoneLink = link.toString(QUrl::FullyEncoded);
            // Both texts go in with one arg call, so a percent code in the link is not taken for a
            // place marker. Escaping keeps characters such as & from breaking the markup.
            auto* call = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                        .arg(m_phoneLink.toHtmlEscaped(), phone.toHtmlEscaped()));
            call->setObjectName(QStringLiteral("officePhoneLink"));
            call->setTextFormat(Qt::RichText);
            call->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            connect(call, &QLabel::linkActivated, this,
                    [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); });
            form->addRow(QStringLiteral("办公电话:"), call);
        }
        form->addRow(QStringLiteral("邮箱:"), value(member ? member->email : QString()));
    } else {
        form->addRow(QStringLiteral("姓名:"), value(member ? member->remarkName : QString()));
        form->addRow(
            m_kind == Family ? QStringLiteral("关系:") : QStringLiteral("身份:"),
            value(member ? (m_kind == Family ? member->childerenRelationship : member->identityName)
                         : QString()));
    }
}
