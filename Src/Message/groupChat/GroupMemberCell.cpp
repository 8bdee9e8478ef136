/*
 * Shows one group member as a row of role mark, avatar, presence badge and name. The constructor
 * places the child views once, and showGroupMember refills them for each member, so a row can be
 * reused. For that reason each refill sets both the shown and the hidden case of the mark and the
 * badge.
 */
#include "Message/groupChat/GroupMemberCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Views/AppImageView.h"
#include "Message/Main/View/BundleImageCache.h"

#include <QtCore/QHash>
#include <QtWidgets/QLabel>

GroupMemberCell::GroupMemberCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    m_roleMark = new AppImageView(this);
    m_roleMark->setObjectName(QStringLiteral("roleMark"));
    m_roleMark->setGeometry(2, 5, 16, 15);
    m_roleMark->setImage(BundleImageCache::image(QStringLiteral("讨论组管理员标志")));
    m_headView = new AppImageView(this);
    m_headView->setObjectName(QStringLiteral("headView"));
    m_headView->setGeometry(25, 3, 21, 21);
    m_headView->setImage(BundleImageCache::image(QStringLiteral("默认头像")));
    // Its left edge 8 points left of the avatar's right edge, its top at the avatar's top.
    m_statusImg = new AppImageView(this);
    m_statusImg->setObjectName(QStringLiteral("statusImg"));
    m_statusImg->setGeometry(25 + 21 - 8, 3, 10, 10);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("memberName"));
    QFont font = m_nameLabel->font();
    font.setPixelSize(12);
    m_nameLabel->setFont(font);
    QPalette palette = m_nameLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_nameLabel->setPalette(palette);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusImg->raise();
    // Lays out the name label at once; the null event skips the base class call.
    resizeEvent(nullptr);
}

void GroupMemberCell::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    // The label takes what is left after 52 points: a row 149 wide gives 97, and one narrower than
    // 52 gives 0 instead of a negative width.
    m_nameLabel->setGeometry(52, 2, qMax(0, width() - 52), 20);
}

// An account that is wholly a number is its own tag, so "1024" gives 1024. Anything else, such as
// "12a" or an empty account, goes by a hash of the Jid, or of the account when the Jid is empty.
qint64 GroupMemberCell::avatarTag(const AppUser& member)
{
    bool numeric = false;
    const qint64 tag = member.account.toLongLong(&numeric);
    if (numeric)
        return tag;
    return -qint64(qHash(member.Jid.isEmpty() ? member.account : member.Jid)) - 2;
}

bool GroupMemberCell::isDimmed() const
{
    return m_headView->alphaValue() < 1.0;
}

void GroupMemberCell::showGroupMember(const std::shared_ptr<AppUser>& member, int groupType)
{
    if (!member) {
        m_markName.clear();
        m_roleMark->hide();
        m_nameLabel->clear();
        m_statusImg->hide();
        return;
    }
    const QString& role = member->affiliation;
    // Group types 0 and 1 mark just the owner, so an admin there gets no mark; other types have
    // one mark for the owner and another for admins.
    if (groupType == 0 || groupType == 1)
        m_markName =
            role == QLatin1String("owner") ? QStringLiteral("讨论组管理员标志") : QString();
    else if (role == QLatin1String("owner"))
        m_markName = QStringLiteral("群主图标");
    else if (role == QLatin1String("admin"))
        m_markName = QStringLiteral("管理员图标");
    else
        m_markName.clear();
    if (m_markName.isEmpty()) {
        m_roleMark->hide();
    } else {
        m_roleMark->setImage(BundleImageCache::image(m_markName));
        m_roleMark->show();
    }

    m_placeHolderName = member->sex == 0   ? QStringLiteral("默认女头像")
                        : member->sex == 1 ? QStringLiteral("默认男头像")
                                           : QStringLiteral("默认头像");
    const qint64 tag = avatarTag(*member);
    // The view gets the tag before the load starts with the same tag, so an answer can be matched
    // to the member now shown.
    m_headView->setTag(tag);
    m_headView->loadImage(member->portrait, BundleImageCache::image(m_placeHolderName), tag);

    m_statusName = member->statusText();
    // The status text doubles as the badge's image name; a status without an image hides the
    // badge.
    const QImage badge = BundleImageCache::image(m_statusName);
    m_statusImg->setImage(badge);
    m_statusImg->setVisible(!badge.isNull());

    const bool online = member->isOnline();
    // The condition groups as (userType 1 or online): such members get 1.0, the others 0.4, which
    // isDimmed reads back.
    m_headView->setAlphaValue(member->userType == 1 || online ? 1.0 : 0.4);
    m_nameLabel->setText(member->nickName);
}
