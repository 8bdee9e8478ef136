/*
 * Fills a chat bubble with a group invitation and turns a click on its link into a call to the
 * registered group-card window. configWithModel passes the message to the base class, sets the
 * bubble's size, then the texts and pictures, and ends with layoutContent, which places the
 * children from the bubble's geometry. isPlatformGroup tests the room address twice: when the link
 * is enabled and again on the click. The click builds a new AppGroup from the card's own fields,
 * so no lookup of the group is needed.
 */
#include "MsgGroupCardCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"
#include "CardCellParts.h"
#include "GroupCardWindows.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Platform/Log.h"

#include <QtCore/QRegularExpression>

MsgGroupCardCell::MsgGroupCardCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边短信、可靠通知、意见反馈"),
                     QStringLiteral("左边短信、可靠通知、意见反馈等"));
    m_groupImage = new AppImageView(msgView());
    m_groupName = CardCellParts::label(msgView(), 14);
    m_groupDetail = CardCellParts::label(msgView(), 12);
    m_lineView = CardCellParts::rule(msgView(), QColor(226, 226, 226));
    m_fromImage = new AppImageView(msgView());
    m_fromName = CardCellParts::label(msgView(), 12);
    m_showCardButton = CardCellParts::linkButton(msgView(), QStringLiteral("点击查看"), 12);
    m_showCardButton->addTarget([this](AppButton* sender) { showGroupCardDown(sender); });
}

MsgGroupCardCell* MsgGroupCardCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                                  const QString& identifier, QObject* owner)
{
    if (MsgGroupCardCell* cell = reusedCell<MsgGroupCardCell>(tableView, identifier, owner))
        return cell;
    return new MsgGroupCardCell(frame, identifier);
}

QSizeF MsgGroupCardCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(
        message, [&message] { return QSizeF(kBubbleWidth, getNameHeightMsg(message) + 137); });
}

bool MsgGroupCardCell::isPlatformGroup(const QString& roomJid)
{
    static const QRegularExpression node(QStringLiteral("^[^@/\\s'\"<>&]+$"));
    const QString suffix = QLatin1Char('@') + AppCenter::sharedInstance().getGroupDomin();
    if (!roomJid.endsWith(suffix, Qt::CaseInsensitive))
        return false;
    return node.match(roomJid.left(roomJid.size() - suffix.size())).hasMatch();
}

void MsgGroupCardCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    m_chatGroupMsg = std::dynamic_pointer_cast<NBRichTextMsg>(message);
    // Stands in for a null message or one of another type, so the code below reads empty strings
    // instead of testing for null. It must outlive the reference bound to it.
    const NBRichTextMsg empty;
    const NBRichTextMsg& card = m_chatGroupMsg ? *m_chatGroupMsg : empty;
    // cellHeight must already hold the row's height here, since it is read before
    // sizeWithContentText is called. A null message leaves the height as it was.
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(sizeWithContentText(message).width());
    m_groupName->setText(card.titleStr);
    m_groupDetail->setText(QStringLiteral("加入本群，更多精彩等你来！"));
    const QImage loading = BundleImageCache::image(QStringLiteral("加载图片"));
    if (AppCenter::convertNull(card.imageUrlStr)) {
        m_groupImage->setTag(0);
        m_groupImage->setImageUrl(QString());
        m_groupImage->setImage(BundleImageCache::image(QStringLiteral("默认部门群头像")));
    } else {
        // A fresh tag at each configuration: a late avatar of the last card is not applied.
        m_groupImage->loadImage(card.imageUrlStr, loading, AppCenter::sharedInstance().getMsgID());
    }
    // Picture and name are taken together: if either is missing, both fall back, so a card's
    // source name does not stand beside the default picture.
    if (AppCenter::convertNull(card.sourceImgUrlStr) || AppCenter::convertNull(card.sourceString)) {
        m_fromImage->setTag(0);
        m_fromImage->setImageUrl(QString());
        m_fromImage->setImage(BundleImageCache::image(QStringLiteral("Tessel用户")));
        m_fromName->setText(QStringLiteral("Tessel"));
    } else {
        m_fromImage->loadImage(card.sourceImgUrlStr, loading, message ? message->msgId.load() : 0);
        m_fromName->setText(card.sourceString);
    }
    // An empty card has an empty room address, which fails the test and leaves the link disabled.
    m_showCardButton->setEnabled(isPlatformGroup(card.roomJid));
    // The link shows once the group-card window is there to open.
    m_showCardButton->setVisible(GroupCardWindows::shared() != nullptr);
    layoutContent();
}

void MsgGroupCardCell::showGroupCardDown(AppButton*)
{
    // The method is public and can be called without the button, so it repeats the test that
    // enabled the link.
    if (!m_chatGroupMsg || !isPlatformGroup(m_chatGroupMsg->roomJid)) {
        TLOG_INFO(QStringLiteral("group card of no group of this platform"));
        return;
    }
    auto group = std::make_shared<AppGroup>();
    group->Jid = m_chatGroupMsg->roomJid;
    group->gName = m_chatGroupMsg->titleStr;
    group->gPortrait = m_chatGroupMsg->imageUrlStr;
    // Read again at the click, because the window may have been destroyed since the cell was
    // configured.
    GroupCardWindows* windows = GroupCardWindows::shared();
    if (!windows) {
        TLOG_WARN(QStringLiteral("no group-card window to show ") + group->Jid);
        return;
    }
    windows->showGroupCard(group);
}

void MsgGroupCardCell::layoutContent()
{
    // The link button is the last child the constructor creates; once it is set, the others exist
    // too.
    if (!m_showCardButton)
        return;
    const QRect bubble = bubbleBg()->geometry();
    const int left = bubble.x();
    const int top = bubble.y();
    const int right = bubble.x() + bubble.width();
    const int bottom = bubble.y() + bubble.height();
    // The two insets swap sides with the sender but add up to 35 either way. In a bubble 280 wide
    // the rule is 245 wide, and the detail line gets 165: 280 - 15 - 100 for a received card, 280
    // - 20 - 95 for one's own.
    const int avatarInset = bMe() ? 15 : 20;
    const int farInset = bMe() ? 20 : 15;
    m_groupImage->setGeometry(left + avatarInset, top + 15, 70, 70);
    const int nameLeft = left + avatarInset + 70 + 10;
    m_groupName->setGeometry(nameLeft, top + 25, 160, 20);
    m_groupDetail->setGeometry(nameLeft, top + 25 + 20 + 10,
                               std::max(0, right - farInset - nameLeft), 20);
    const int lineTop = bottom - 35;
    const int lineRight = right - farInset;
    m_lineView->setGeometry(left + avatarInset, lineTop,
                            std::max(0, lineRight - left - avatarInset), 1);
    // The half pixel is cut off: the row starts 8 below the rule's top and, being 20 high, ends 7
    // above the bubble's bottom (35 - 8 - 20).
    const int sourceTop = int(lineTop + 1 + 7.5);
    m_fromImage->setGeometry(left + avatarInset, sourceTop, 20, 20);
    m_fromName->setGeometry(left + avatarInset + 20 + 5, sourceTop, 50, 20);
    m_showCardButton->setGeometry(lineRight - 55, sourceTop, 55, 20);
}
