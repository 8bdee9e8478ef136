/*
 * Fills a reusable member tile: name, role badge, avatar and pick mark. showData clears what the
 * former member left behind, then derives the badge from the affiliation and dims the avatar of
 * someone offline. The badge label is made on demand, and the avatar request carries a tag from
 * avatarTag so that pictures can be told apart by member.
 */
#include "Contact/Group/View/MemberGridViewItem.h"

#include "Base/Model/AppUser.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Message/Main/View/BundleImageCache.h"

#include <QtCore/QHash>
#include <QtWidgets/QLabel>

QLabel* MemberGridViewItem::customGroupImage()
{
    if (!m_customGroupImage) {
        m_customGroupImage = new QLabel(this);
        m_customGroupImage->setGeometry(60, -2, 20, 20);
        // The badge lies over the tile's corner; letting mouse events through keeps clicks there
        // working for what is below.
        m_customGroupImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_customGroupImage->hide();
    }
    return m_customGroupImage;
}

bool MemberGridViewItem::hasBadge() const
{
    // isHidden reports the label's own state, so the answer also holds while the grid around it
    // isn't on screen; isVisible would be false then.
    return m_customGroupImage && !m_customGroupImage->isHidden() && !m_badgeName.isEmpty();
}

qint64 MemberGridViewItem::avatarTag(const AppUser& member)
{
    bool numeric = false;
    const qint64 tag = member.account.toLongLong(&numeric);
    // Account "1024" gives the tag 1024. For a non-numeric account a hash of 5 gives -5 - 2 = -7,
    // and a hash of 0 gives -2.
    if (numeric)
        return tag;
    // Non-numeric accounts still get a per-member tag, kept clear of the numeric ones.
    return -qint64(qHash(member.Jid.isEmpty() ? member.account : member.Jid)) - 2;
}

void MemberGridViewItem::setPickImage(bool picked)
{
    m_picked = picked;
    seleteButton()->setImage(BundleImageCache::pixmap(picked ? QStringLiteral("勾（选中）")
                                                             : QStringLiteral("勾子为空")));
}

void MemberGridViewItem::showData(const std::shared_ptr<AppUser>& member, bool picked)
{
    // The tile may have shown an owner or admin before, so both flags and the badge name are reset
    // ahead of the early return for a null member.
    isOwner = false;
    isAdmin = false;
    m_badgeName.clear();
    if (!member) {
        setName(QString());
        customGroupImage()->hide();
        return;
    }
    setName(member->nickName);
    if (member->affiliation == QLatin1String("admin")) {
        isAdmin = true;
        m_badgeName = QStringLiteral("管理员图标.png");
    } else if (member->affiliation == QLatin1String("owner")) {
        isOwner = true;
        m_badgeName = QStringLiteral("群主图标.png");
    }
    QLabel* badge = customGroupImage();
    if (m_badgeName.isEmpty()) {
        badge->clear();
        badge->hide();
    } else {
        // The bundle adds the extension itself.
        QString bundleName = m_badgeName;
        // Drops the four characters of ".png"; m_badgeName itself keeps them for badgeName().
        bundleName.chop(4);
        // Scaled once per picture, not once per tile.
        static QHash<QString, QPixmap> scaled;
        // The map is static and thus shared by the tiles; its key is the name without extension.
        auto it = scaled.find(bundleName);
        if (it == scaled.end())
            it = scaled.insert(bundleName,
                               BundleImageCache::pixmap(bundleName)
                                   .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        badge->setPixmap(it.value());
        badge->show();
        // Siblings created after the badge would otherwise be drawn over it.
        badge->raise();
    }
    isOnline = member->isOnline();
    itemImage()->setAlphaValue(isOnline ? 1.0 : 0.4);
    const QString placeHolder = member->sex == 0   ? QStringLiteral("默认女头像")
                                : member->sex == 1 ? QStringLiteral("默认男头像")
                                                   : QStringLiteral("默认头像");
    // The placeholder follows the member's sex, with a neutral picture for values other than 0 and
    // 1.
    itemImage()->loadImage(member->portrait, BundleImageCache::image(placeHolder),
                           avatarTag(*member));
    setPickImage(picked);
}
