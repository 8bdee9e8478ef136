/*
 * Shows a group's member count and a QR code for whichever group setAppGroup is given. The count
 * is written on each call with a group, while the code is drawn again only when its text differs
 * from m_drawnText. A null group empties both labels and forgets that text.
 */
#include "Message/groupChat/Controller/GroupQRCodeViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Views/WindowHelpers.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

GroupQRCodeViewController::GroupQRCodeViewController(QWidget* parent)
    : QWidget(parent), m_groupMemberCountLab(new QLabel(this)), m_codeImg(new QLabel(this))
{
    setObjectName(QStringLiteral("GroupQRCodeViewController"));
    // Without this a plain child widget would not paint the white Window colour set below.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_groupMemberCountLab->setObjectName(QStringLiteral("groupMemberCountLab"));
    m_groupMemberCountLab->setAlignment(Qt::AlignCenter);
    QFont font = m_groupMemberCountLab->font();
    font.setPixelSize(14);
    m_groupMemberCountLab->setFont(font);
    m_groupMemberCountLab->setStyleSheet(QStringLiteral("color: rgb(72, 72, 72);"));
    m_codeImg->setObjectName(QStringLiteral("codeImg"));
    // Room around the code: scanners want a white margin of a few modules.
    m_codeImg->setFixedSize(kQRCodeSize + 40, kQRCodeSize + 40);
    // A code of 200 pixels is centred in the 240 pixel label, which leaves 20 on each side.
    m_codeImg->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 30, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(m_groupMemberCountLab);
    layout->addWidget(m_codeImg, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString GroupQRCodeViewController::codeText(const QString& groupJid)
{
    return QStringLiteral("TSGroup") + groupJid;
}

void GroupQRCodeViewController::setAppGroup(const AppGroupPtr& group)
{
    if (!group) {
        m_groupMemberCountLab->clear();
        m_codeImg->clear();
        // Forgotten together with the image: otherwise the same group handed over again would
        // return early and leave the code blank.
        m_drawnText.clear();
        return;
    }
    m_groupMemberCountLab->setText(QStringLiteral("已有：%1人").arg(group->memberCount));
    const QString text = codeText(group->Jid);
    if (text == m_drawnText)
        return;
    const QImage code = WindowHelpers::getQRCodeWithInfo(text, kQRCodeSize);
    m_codeImg->setPixmap(QPixmap::fromImage(code));
    m_drawnText = text;
}
