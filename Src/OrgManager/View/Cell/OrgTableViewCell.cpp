/*
 * Draws one organisation row with logo, name, authentication badge and a single button, and passes
 * clicks on that button to a delegate along with the row number. The row can be filled in two
 * ways: as one of the user's own organisations, where the button offers to quit, or as a search
 * result, where its text and state follow the join status. Both share the code for the common
 * parts. Cells may be reused for other rows, so filling one has to reset what the former row left
 * on the button.
 */
#include "OrgManager/View/Cell/OrgTableViewCell.h"

#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppImageView.h"

#include <QtGui/QPalette>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

const QString QuitTitle = QStringLiteral("退出组织");

bool administers(const QString& orgId)
{
    const AppObjectPtr obj = AppCenter::sharedInstance().appObj();
    // An empty id is refused up front: splitting an empty AdminOrgID gives one empty entry, which
    // would match it. Whole entries are compared, so "12;34" contains "12" but not "1".
    if (!obj || orgId.isEmpty())
        return false;
    const QStringList ids = obj->AdminOrgID.split(QLatin1Char(';'));
    return ids.contains(orgId);
}

} // namespace

OrgTableViewCell::OrgTableViewCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrgTableViewCell"));
    // The height equals the 60 that the search page reports for each row.
    resize(460, 60);
    orgMenberHeadImg = new AppImageView(this);
    orgMenberHeadImg->setObjectName(QStringLiteral("orgMenberHeadImg"));
    orgMenberHeadImg->setGeometry(15, 10, 40, 40);
    orgMenberHeadImg->setCornerRadius(3, 0);
    orgName = new QLabel(this);
    orgName->setObjectName(QStringLiteral("orgName"));
    orgName->setGeometry(66, 10, 250, 20);
    QFont nameFont = orgName->font();
    nameFont.setPixelSize(14);
    orgName->setFont(nameFont);
    orgMenberCount = new QLabel(this);
    orgMenberCount->setObjectName(QStringLiteral("orgMenberCount"));
    orgMenberCount->setGeometry(66, 32, 200, 18);
    QFont countFont = orgMenberCount->font();
    countFont.setPixelSize(12);
    orgMenberCount->setFont(countFont);
    QPalette grey = orgMenberCount->palette();
    grey.setColor(QPalette::WindowText, QColor(143, 143, 148));
    orgMenberCount->setPalette(grey);
    orgAuthenticationImg = new AppImageView(this);
    orgAuthenticationImg->setObjectName(QStringLiteral("orgAuthenticationImg"));
    orgAuthenticationImg->setGeometry(320, 12, 16, 16);
    orgAuthenticationImg->setImage(AppBundle::imageNamed(QStringLiteral("组织认证")));
    orgAuthenticationImg->hide();
    joinOrg = new QPushButton(this);
    joinOrg->setObjectName(QStringLiteral("joinOrg"));
    joinOrg->setGeometry(350, 15, 90, 30);
    connect(joinOrg, &QPushButton::clicked, this, [this] { joinOrgFounc(); });
}

void OrgTableViewCell::showCommon(const AppOrganization& org)
{
    orgAuthenticationImg->setVisible(org.authentication == 2);
    orgMenberHeadImg->loadImage(org.logo, AppBundle::imageNamed(QStringLiteral("组织3")), 1);
    orgName->setText(org.orgName);
}

void OrgTableViewCell::setLocaAppOrganization(const std::shared_ptr<AppOrganization>& org)
{
    locaAppOrganization = org;
    if (!org)
        return;
    joinOrg->setText(QuitTitle);
    joinOrg->setEnabled(true);
    joinOrg->setIcon(QIcon());
    setButtonTitleColor(palette().color(QPalette::ButtonText), joinOrg);
    showCommon(*org);
    // Quitting is not offered for an authentication of 1 or 2, for a type of 1 or 2, or to an
    // administrator of the organisation. One match is enough to hide the button.
    const bool locked = org->authentication == 1 || org->authentication == 2 || org->type == 1 ||
                        org->type == 2 || administers(org->orgId);
    joinOrg->setHidden(locked);
}

void OrgTableViewCell::setAppOrganization(const std::shared_ptr<AppOrganization>& org)
{
    appOrganization = org;
    if (!org)
        return;
    joinOrg->setHidden(false);
    joinOrg->setFlat(true);
    // This plain style also removes the border image that a former row in the "apply" state may
    // have left on the button.
    joinOrg->setStyleSheet(QStringLiteral("QPushButton { border-radius: 3px; }"));
    showCommon(*org);
    orgMenberCount->setText(QStringLiteral("%1人").arg(org->orgMenberCount));
    // 1 means joined and 0 applied, and both disable the button. Any other value, such as -1,
    // offers to apply, the one state in which a click gets through.
    if (org->joinStatus == 1) {
        joinOrg->setText(QStringLiteral("已加入"));
        joinOrg->setIcon(QIcon());
        joinOrg->setEnabled(false);
    } else if (org->joinStatus == 0) {
        joinOrg->setText(QStringLiteral("已申请"));
        joinOrg->setIcon(QIcon());
        joinOrg->setEnabled(false);
    } else {
        joinOrg->setText(QStringLiteral("申请加入"));
        joinOrg->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 3px; color: white; border-image: "
                           "url(':/images/申请加入（普通状态）.png'); } QPushButton:pressed { "
                           "border-image: url(':/images/申请加入（点击）.png'); }"));
        setButtonTitleColor(Qt::white, joinOrg);
        joinOrg->setEnabled(true);
    }
}

void OrgTableViewCell::joinOrgFounc()
{
    // Without a delegate a click does nothing. The receiver finds the organisation from rowTag, so
    // that must be set whenever the cell is given a new row.
    if (delegate)
        delegate->OrgTableViewCelldidClickJoinBtn(rowTag);
}

void OrgTableViewCell::setButtonTitleColor(const QColor& color, QPushButton* button)
{
    if (!button)
        return;
    // Works on a copy of the button's palette, so that its other colours stay as they were.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
}
