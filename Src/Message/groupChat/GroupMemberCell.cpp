#include "Message/groupChat/GroupMemberCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppImageView.h"

#include <QtWidgets/QLabel>

GroupMemberCell::GroupMemberCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    m_avatar = new AppImageView(this);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("memberName"));
    QFont font = m_nameLabel->font();
    font.setPixelSize(12);
    m_nameLabel->setFont(font);
    m_markLabel = new QLabel(this);
    m_markLabel->setObjectName(QStringLiteral("memberMark"));
    m_markLabel->setAlignment(Qt::AlignCenter);
    resizeEvent(nullptr);
}

void GroupMemberCell::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    m_avatar->setGeometry(8, 4, 22, 22);
    m_nameLabel->setGeometry(36, 5, qMax(0, width() - 64), 20);
    m_markLabel->setGeometry(width() - 26, 7, 16, 16);
}

void GroupMemberCell::showGroupMember(const std::shared_ptr<AppUser>& member, int groupType)
{
    m_mark.clear();
    m_dimmed = false;
    if (!member) {
        m_nameLabel->clear();
        m_markLabel->clear();
        return;
    }
    m_avatar->setImage(AppBundle::imageNamed(member->sex == 2 ? QStringLiteral("默认女头像")
                                                              : QStringLiteral("默认男头像")));
    m_nameLabel->setText(member->nickName);
    QString markImage;
    if (member->affiliation == QLatin1String("owner")) {
        m_mark = member->affiliation;
        markImage = QStringLiteral("群主图标");
    } else if (member->affiliation == QLatin1String("admin")) {
        m_mark = member->affiliation;
        // Discussion groups have no admins of their own; their mark is drawn apart.
        markImage =
            groupType == 0 ? QStringLiteral("讨论组管理员标志") : QStringLiteral("管理员图标");
    }
    const QImage mark = markImage.isEmpty() ? QImage() : AppBundle::imageNamed(markImage);
    if (!mark.isNull())
        m_markLabel->setPixmap(
            QPixmap::fromImage(mark).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        m_markLabel->clear();
    m_dimmed = m_mark.isEmpty() && !member->isOnline();
    QPalette palette = m_nameLabel->palette();
    palette.setColor(QPalette::WindowText, m_dimmed ? QColor(160, 160, 160) : QColor(72, 72, 72));
    m_nameLabel->setPalette(palette);
    m_avatar->setEnabled(!m_dimmed);
}
