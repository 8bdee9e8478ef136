/*
 * Shows a notice as a row with date, sender, title and wrapped text inside a bubble that grows
 * with the text. The constructor places the parts that stay put; setRNotice then fills them and
 * sizes the text and the bubble. rowHeight measures the same text through the same sizeForTxt, so
 * the list's row and the cell's content grow together. Clicks on the sender's picture go to the
 * delegate with the cell's tag.
 */
#include "RNotificationCell.h"

#include "BubbleImageView.h"
#include "CardCellParts.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/BundleImageCache.h"

#include <cmath>

RNotificationCell::RNotificationCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    // Qt holds back the resize event of a widget that is not yet shown, so resizeEvent does not
    // reach m_dateLabel before it is created.
    setGeometry(frame);
    m_dateLabel = CardCellParts::label(this, 10, QColor(156, 156, 156));
    m_dateLabel->setAlignment(Qt::AlignCenter);
    m_dateLabel->setGeometry(0, 2, frame.width(), 17);
    m_headImg = new AppImageView(this);
    m_headImg->setGeometry(10, 25, 34, 34);
    m_headImg->setCornerRadius(5, 0);
    // A transparent button over the picture takes the clicks. It is raised at the end of the
    // constructor, since siblings created later would otherwise lie above it.
    auto* head = new AppButton(this);
    head->setBordered(false);
    head->setGeometry(m_headImg->geometry());
    head->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    head->addTarget([this](AppButton*) { clickUserHead(); });
    m_headButton = head;
    m_nameLabel = CardCellParts::label(this, 12, QColor(66, 66, 66));
    m_nameLabel->setGeometry(54, 25, 200, 20);
    m_bubbleBg = new BubbleImageView(this);
    // A starting size only; setRNotice replaces it with one that depends on the text.
    m_bubbleBg->setGeometry(54, 50, std::max(0, frame.width() - 84), 60);
    m_bubbleBg->setBubbleImage(
        BundleImageCache::pixmap(QStringLiteral("左边短信、可靠通知、意见反馈等")),
        QMargins(15, 15, 20, 15));
    m_noticeImg = new AppImageView(this);
    m_noticeImg->setGeometry(69, 60, 20, 18);
    m_noticeImg->setImage(BundleImageCache::image(QStringLiteral("通知")));
    const QColor teal(34, 208, 180);
    m_noticeLab = new AppLabel(QStringLiteral("通知中心"), this);
    m_noticeLab->setGeometry(99, 60, 100, 20);
    QPalette tealText = m_noticeLab->palette();
    tealText.setColor(QPalette::WindowText, teal);
    m_noticeLab->setPalette(tealText);
    m_separateLab = new AppLabel(QString(108, u'-'), this);
    m_separateLab->setGeometry(69, 78, kTextWidth, 20);
    m_separateLab->setPalette(tealText);
    m_titleLabel = CardCellParts::label(this, 13, QColor(20, 20, 20));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setGeometry(69, 98, kTextWidth, 20);
    m_contentLabel = CardCellParts::label(this, 12, QColor(128, 128, 128));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_contentLabel->setGeometry(69, 118, kTextWidth, 30);
    m_headButton->raise();
}

// The size 12 and kTextWidth must match those of m_contentLabel, or the measured height will not
// fit the wrapped text. Empty text takes no height, so the row shrinks to its fixed part.
QSizeF RNotificationCell::sizeForTxt(const QString& text)
{
    if (text.isEmpty())
        return QSizeF(0, 0);
    return QSizeF(kTextWidth, TextMeasure::getRowHeight(text, 12, kTextWidth));
}

int RNotificationCell::rowHeight(const AppMessagePtr& notice)
{
    const QString text = notice ? notice->content() : QString();
    return int(std::ceil(sizeForTxt(text).height())) + kRowAllowance;
}

// A null notice is allowed: it clears the texts and brings back the default picture, so nothing of
// the last notice stays in the cell.
void RNotificationCell::setRNotice(const AppMessagePtr& notice)
{
    m_message = notice;
    const auto rn = std::dynamic_pointer_cast<NBNotifyMsg>(notice);
    const QString text = notice ? notice->content() : QString();
    const int h = int(std::ceil(sizeForTxt(text).height()));
    AppUserPtr sender;
    if (notice) {
        // The cached user comes first, and the one held by the notice is the fallback. If both are
        // missing, the name stays empty and the default picture is shown.
        sender = NBCacheManager::sharedInstance().userInfoDic().value(notice->subUser);
        if (!sender)
            sender = notice->heldSuberUserInfo();
    }
    // Each notice's own tag, so a late avatar of the last notice is not applied to this one.
    m_headImg->loadImage(sender ? sender->portrait : QString(),
                         BundleImageCache::image(QStringLiteral("默认头像")),
                         notice ? notice->msgId.load() : 0);
    m_dateLabel->setText(notice ? AppCenter::sharedInstance().timeIntervalChat(notice->msgDate)
                                : QString());
    m_nameLabel->setText(sender ? sender->nickName : QString());
    m_titleLabel->setText(rn ? rn->titleRN : QString());
    m_contentLabel->setText(text);
    // QRect's bottom() is one less than top plus height: for the title at 98 and 20 high it gives
    // 117, hence the + 1 to start the text at 118.
    m_contentLabel->setGeometry(69, m_titleLabel->geometry().bottom() + 1, kTextWidth, h);
    // The height is h + 79 (20 + 20 + 34 + 5). From 50 the bubble ends at 129 + h, which is 11
    // below the end of the text at 118 + h. A change to the title, separator or picture height
    // therefore changes the bubble too.
    m_bubbleBg->setGeometry(54, 50, kTextWidth + 20,
                            h + m_titleLabel->height() + m_separateLab->height() +
                                m_headImg->height() + 5);
}

void RNotificationCell::clickUserHead()
{
    if (m_delegate)
        m_delegate->rNotificationCellClickUserHead(m_cellTag);
}

void RNotificationCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the centred date follows the row's width; the other parts keep their fixed places.
    m_dateLabel->setGeometry(0, 2, width(), 17);
}
