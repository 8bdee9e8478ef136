/*
 * Lays out one company membership as a form with fixed positions, whose height grows with the
 * number of departments. The constructor creates the permanent labels and fields but positions
 * only the top ones; showData places the rest, so the cell has no usable layout before its first
 * call. Each call replaces the department rows in the back view and moves the lower fields below
 * them. Member and department values pass through getStringValue, so empty ones read as
 * ProfileStrings::Missing.
 */
#include "UserInfo/View/CompanyEditCell.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Tools/AppBundle.h"
#include "UserInfo/Model/ProfileStrings.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

// Height of one department block: the duty row at its bottom and the department row 44 above that.
constexpr int kDepartmentStep = 80;
constexpr int kTitleWidth = 80;
constexpr int kValueWidth = 200;
constexpr int kFieldHeight = 22;

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128); font-size: 14px;"));
    return label;
}

QLabel* valueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(CompanyEditCell::getStringValue(text), parent);
    // Stored names are shown letter for letter; the automatic format would render one that looks
    // like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: black; font-size: 14px;"));
    return label;
}

QLineEdit* editField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(ProfileStrings::Missing);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(186, 186, 186); "
                                        "background: white; font-size: 14px; }"));
    return field;
}

} // namespace

CompanyEditCell::CompanyEditCell(QWidget* parent)
    : QWidget(parent), m_ribbon(new QLabel(this)),
      m_orgName(new QLabel(QStringLiteral("测试组织"), this)),
      m_noteTitle(titleLabel(QStringLiteral("员工姓名:"), this)),
      m_name(valueLabel(QString(), this)),
      m_phoneTitle(titleLabel(QStringLiteral("电        话:"), this)), m_phone(editField(this)),
      m_emailTitle(titleLabel(QStringLiteral("邮        箱:"), this)), m_email(editField(this)),
      m_backView(new QWidget(this))
{
    setObjectName(QStringLiteral("companyCell_MineEdit"));
    m_ribbon->setPixmap(QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("彩带"))));
    m_ribbon->setScaledContents(true);
    m_ribbon->setGeometry(30, 5, 370, 25);
    m_orgName->setGeometry(40, 10, 120, 15);
    m_orgName->setStyleSheet(QStringLiteral("color: rgb(143, 143, 148); font-size: 14px;"));
    m_orgName->setTextFormat(Qt::PlainText);
    m_phone->setObjectName(QStringLiteral("detailPhoneLabel"));
    m_email->setObjectName(QStringLiteral("detailEmailLabel"));
    m_backView->setGeometry(0, 0, 1, 1);
}

QString CompanyEditCell::getStringValue(const QString& value)
{
    return ProfileStrings::convertNull(value) ? ProfileStrings::Missing : value;
}

int CompanyEditCell::contentHeight(int departments)
{
    // The sum follows showData's layout: 57 above the name row, 80 per department, 88 down to the
    // e-mail row, its height and a margin. Two departments give 57 + 160 + 88 + 22 + 15 = 342,
    // none give 182. Change both places together.
    return 57 + kDepartmentStep * departments + 88 + kFieldHeight + 15;
}

void CompanyEditCell::showData(const std::shared_ptr<MemberInfoUnionObject>& card)
{
    m_card = card;
    // Only department labels are children of the back view, so the permanent fields survive. The
    // labels go at once: keep no pointer to one across calls.
    qDeleteAll(m_backView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    const OrgMember* member = card ? card->member.get() : nullptr;
    const QList<OrgMemberDepartmentPtr> departments =
        card ? card->departmentArray : QList<OrgMemberDepartmentPtr>();
    m_memberId = member ? member->memberId : QString();
    // These two hold Missing for an empty value while the field stays blank, so a comparison with
    // the field has to treat them as equal.
    m_showPhone = getStringValue(member ? member->officeTEL : QString());
    m_showEmail = getStringValue(member ? member->email : QString());
    m_orgName->setText(card && card->appOrg ? card->appOrg->orgName : QString());
    const int n = int(departments.size());
    const int backHeight = kDepartmentStep * n;
    m_backView->setGeometry(0, 35, qMax(width(), 420), backHeight);
    // The department rows are laid out from the bottom of their view up.
    const auto place = [&](QWidget* w, int x, int bottom, int width) {
        // With two departments backHeight is 160: the first has its duty at y 160 - 0 - 22 = 138
        // and its name at 94, the second at 58 and 14. The first department is thus the lowest.
        w->setGeometry(x, backHeight - bottom - kFieldHeight, width, kFieldHeight);
        // A child added to a visible parent stays hidden until shown.
        w->show();
    };
    for (int i = 0; i < n; ++i) {
        const OrgMemberDepartment* link = departments.at(i).get();
        place(titleLabel(QStringLiteral("职        位:"), m_backView), 30, kDepartmentStep * i,
              kTitleWidth);
        place(valueLabel(link ? link->dutyName : QString(), m_backView), 120, kDepartmentStep * i,
              kValueWidth);
        place(titleLabel(QStringLiteral("部        门:"), m_backView), 30, kDepartmentStep * i + 44,
              kTitleWidth);
        // The display name wins, then the plain name, then the path. A null link keeps its row and
        // reads as Missing.
        const QString department =
            !link
                ? QString()
                : (!link->departmentDisplayName.isEmpty()
                       ? link->departmentDisplayName
                       : (!link->departmentName.isEmpty() ? link->departmentName : link->pathName));
        place(valueLabel(department, m_backView), 120, kDepartmentStep * i + 44, kValueWidth);
    }
    const int top = 57 + backHeight;
    m_noteTitle->setGeometry(30, top, kTitleWidth, kFieldHeight);
    m_name->setGeometry(120, top, kValueWidth, kFieldHeight);
    m_name->setText(getStringValue(member ? member->remarkName : QString()));
    m_phoneTitle->setGeometry(30, top + 44, kTitleWidth, kFieldHeight);
    m_phone->setGeometry(120, top + 44, kValueWidth, kFieldHeight);
    m_emailTitle->setGeometry(30, top + 88, kTitleWidth, kFieldHeight);
    m_email->setGeometry(120, top + 88, kValueWidth, kFieldHeight);
    // An empty value leaves the field empty, under its placeholder.
    m_phone->setText(m_showPhone == ProfileStrings::Missing ? QString() : m_showPhone);
    m_email->setText(m_showEmail == ProfileStrings::Missing ? QString() : m_showEmail);
    setMinimumHeight(contentHeight(n));
}

void CompanyEditCell::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}
