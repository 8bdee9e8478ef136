/*
 * Shows an article message as a fixed-width card inside the common chat frame. The constructor
 * makes the views once; configWithModel then refills them for each message, after the base class
 * has set up the sender, time bar and name height. Setting the message height and bubble width
 * moves the bubble, and layoutContent places the card's views from the bubble's geometry. The two
 * buttons act through CardCellParts, using the message held at the time of the click.
 */
#include "ChatArticleCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"
#include "CardCellParts.h"

#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Platform/Log.h"

#include <QtCore/QUrl>

ChatArticleCell::ChatArticleCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    // The content views are children of msgView, beside the bubble rather than inside it, so their
    // positions are in msgView coordinates. Being created after the bubble, they are drawn above
    // it.
    m_titleLabel = CardCellParts::label(msgView(), 14);
    m_titleLabel->setWrapsByCharacter(true);
    m_articelImage = new AppImageView(msgView());
    m_tipLabel = CardCellParts::label(msgView(), 12, QColor(128, 128, 128));
    m_tipLabel->setWrapsByCharacter(true);
    m_tipLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lineView = CardCellParts::rule(msgView(), QColor(232, 232, 232));
    m_sourceImage = new AppImageView(msgView());
    m_sourceLabel = CardCellParts::label(msgView(), 14, QColor(109, 109, 109));
    m_readButton = CardCellParts::linkButton(msgView(), QStringLiteral("查看全文"), 12);
    m_readButton->addTarget([this](AppButton* sender) { readArticleBtnDown(sender); });
    m_forwardingButton = CardCellParts::linkButton(msgView(), QStringLiteral("转发"), 12);
    m_forwardingButton->addTarget([this](AppButton* sender) { forwardingArticleBtnDown(sender); });
}

ChatArticleCell* ChatArticleCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                                const QString& identifier, QObject* owner)
{
    // The identifier carries both kind and side, so a pooled cell already has the right bubble
    // picture and alignment.
    if (ChatArticleCell* cell = reusedCell<ChatArticleCell>(tableView, identifier, owner))
        return cell;
    return new ChatArticleCell(frame, identifier);
}

QSizeF ChatArticleCell::sizeWithContentText(const AppMessagePtr& message)
{
    // The nickname line adds 18 to the height: 10 + 137 = 147 without it and 28 + 137 = 165 with
    // it. layoutCell takes the same 18 off again, so the bubble is 127 high in both cases.
    return BubbleSize::cached(
        message, [&message] { return QSizeF(kBubbleWidth, getNameHeightMsg(message) + 137); });
}

QUrl ChatArticleCell::openableUrl(const QString& link)
{
    return CardCellParts::openableUrl(link);
}

void ChatArticleCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    // Every view is set for every message, so a reused cell keeps nothing of the last one.
    m_richTextMsg = std::dynamic_pointer_cast<NBRichTextMsg>(message);
    // Stands in when the message is not a rich text one, so the assignments below clear the views
    // instead of being skipped.
    const NBRichTextMsg empty;
    const NBRichTextMsg& article = m_richTextMsg ? *m_richTextMsg : empty;
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(sizeWithContentText(message).width());
    m_titleLabel->setText(article.titleStr);
    m_tipLabel->setText(article.detailStr);
    const qint64 tag = message ? message->msgId.load() : 0;
    m_articelImage->loadImage(article.imageUrlStr,
                              BundleImageCache::image(QStringLiteral("加载图片")), tag);
    if (!AppCenter::convertNull(article.sourceImgUrlStr)) {
        m_sourceImage->loadImage(article.sourceImgUrlStr,
                                 BundleImageCache::image(QStringLiteral("加载图片")), tag);
    } else {
        // Without a source picture the tag, address and image are all reset, or a reused cell
        // would go on showing the previous source's icon.
        m_sourceImage->setTag(0);
        m_sourceImage->setImageUrl(QString());
        m_sourceImage->setImage(QImage());
    }
    m_sourceLabel->setText(AppCenter::convertNull(article.sourceString) ? QString()
                                                                        : article.sourceString);
    // A link that may not be opened gives an empty address, and so no tooltip.
    m_readButton->setToolTip(openableUrl(article.urlStr).toString());
    layoutContent();
}

void ChatArticleCell::readArticleBtnDown(AppButton*)
{
    // A false result covers both a refused link and a desktop failure. Without an article the
    // click does nothing and logs nothing.
    if (m_richTextMsg && !CardCellParts::openLink(m_richTextMsg->urlStr, this))
        TLOG_INFO(QStringLiteral("article link not opened"));
}

void ChatArticleCell::forwardingArticleBtnDown(AppButton* sender)
{
    CardCellParts::forward(*this, sender);
}

void ChatArticleCell::layoutContent()
{
    // This button is the last view the constructor makes, so once it is set all the views placed
    // below exist.
    if (!m_forwardingButton)
        return;
    const QRect bubble = bubbleBg()->geometry();
    const int left = bubble.x();
    const int top = bubble.y();
    const int right = bubble.x() + bubble.width();
    const int bottom = bubble.y() + bubble.height();
    const int inset = bMe() ? 20 : 15;
    m_articelImage->setGeometry(left + inset, top + 15, 70, 70);
    // In an own bubble 280 wide, the title starts 20 + 70 + 10 = 100 from the bubble's left and
    // ends at 260, which leaves 160. In another's bubble the inset of 15 gives 95 to 265, so 170.
    const int titleLeft = m_articelImage->x() + 70 + 10;
    const int titleRight = right - inset;
    m_titleLabel->setGeometry(titleLeft, top + 15, std::max(0, titleRight - titleLeft), 40);
    // The footer is measured from the bubble's bottom: 35 for icon, name and buttons, and 1 for
    // the rule. In a bubble 127 high the rule lies 91 below the top.
    const int lineTop = bottom - 35 - 1;
    m_lineView->setGeometry(left + inset, lineTop, std::max(0, titleRight - left - inset), 1);
    const int tipTop = top + 15 + 40 + 5;
    m_tipLabel->setGeometry(titleLeft, tipTop, std::max(0, titleRight - titleLeft),
                            std::max(0, lineTop + 5 - tipTop));
    const int below = lineTop + 1;
    m_sourceImage->setGeometry(left + inset, below + 8, 20, 20);
    m_sourceLabel->setGeometry(left + inset + 20 + 5, below + 8, 80, 25);
    m_readButton->setGeometry(titleRight - 55, below + 5, 55, 25);
    // Placed from the right edge inwards: 55 for the read button, a gap of 10, then its own 30.
    m_forwardingButton->setGeometry(titleRight - 55 - 10 - 30, below + 5, 30, 25);
}
