/*
 * Shows one rich-text item as a table row and opens its link on a click. The constructor places
 * the labels and the picture inside the bubble, and setRichTextMsg refills those same widgets
 * whenever the row gets another item. The item is kept so that goToBetailClick can read its link
 * later. Call setTag before setRichTextMsg, because the picture load passes on the tag held at
 * that moment.
 */
#include "Message/serviceCenter/View/ServiceCellView.h"

#include "Base/Category/NSImage+Stretchable.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/Main/View/cell/MsgCell/CardCellParts.h"
#include "Platform/Log.h"

#include <QtGui/QPainter>

namespace {

// The bubble fits the 620 by 290 row: 20 + 580 leaves 20 at the right, and 30 + 250 leaves 10
// below.
constexpr QSize kServiceBubbleSize(580, 250);
constexpr QPoint kServiceBubbleOrigin(20, 30);

} // namespace

ServiceCellView::ServiceCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServiceCellView"));
    resize(kRowWidth, kRowHeight);
    // The table sets the width; the content keeps to the top.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_timeLabel = CardCellParts::label(this, 10, QColor(85, 85, 85));
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->hide();

    m_bubbleImageView = new AppImageView(this);
    m_bubbleImageView->setGeometry(QRect(kServiceBubbleOrigin, kServiceBubbleSize));
    const QImage bubble = BundleImageCache::image(QStringLiteral("白色按钮"));
    // With no stretched image the bubble view stays blank, but the layout below still holds, as it
    // uses the view's geometry.
    if (const auto stretched = NSImageStretchable::stretchableImageWithSize(
            bubble, QSizeF(kServiceBubbleSize), QMarginsF(25, 15, 20, 15)))
        m_bubbleImageView->setImage(*stretched);

    // These insets repeat the stretch margins above, so change both together. They leave 535 by
    // 220 for the content, starting at (45, 45).
    const QRect inner = m_bubbleImageView->geometry().adjusted(25, 15, -20, -15);
    m_titleLabel = CardCellParts::label(this, 14);
    m_titleLabel->setGeometry(inner.x(), inner.y(), inner.width(), 25);
    m_contentimageView = new AppImageView(this);
    m_contentimageView->setGeometry(inner.x(), inner.y() + 30, inner.width(), 140);
    m_detailLabel = CardCellParts::label(this, 12, QColor(128, 128, 128));
    m_detailLabel->setWrapsByCharacter(true);
    // The abstract gets what the title and picture leave: 220 - 175 = 45 high.
    m_detailLabel->setGeometry(inner.x(), inner.y() + 175, inner.width(), inner.height() - 175);

    // The whole bubble is the link.
    m_linkButton = new AppButton(m_bubbleImageView->geometry(), this);
    m_linkButton->setBordered(false);
    m_linkButton->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_linkButton->setCursor(Qt::PointingHandCursor);
    m_linkButton->addTarget([this](AppButton* sender) { goToBetailClick(sender); });
}

void ServiceCellView::setRichTextMsg(const std::shared_ptr<NBRichTextMsg>& message)
{
    m_richTextMsg = message;
    // A null message is shown as a default item, so the old texts are cleared by the same path.
    const NBRichTextMsg empty;
    const NBRichTextMsg& item = message ? *message : empty;
    const bool dated = item.showMsgDate == 1;
    m_timeLabel->setText(dated ? AppCenter::sharedInstance().timeIntervalChat(item.msgDate)
                               : QString());
    m_timeLabel->setVisible(dated);
    m_titleLabel->setText(item.titleStr);
    m_detailLabel->setText(item.detailStr);
    if (item.imageUrlStr.isEmpty()) {
        // The row may have shown another item: neither its picture nor its late download stays.
        m_contentimageView->setImageUrl(QString());
        m_contentimageView->setImage(QImage());
        return;
    }
    TLOG_DEBUG(QStringLiteral("[ServiceCellView][%1] imageUrlStr = %2")
                   .arg(__LINE__)
                   .arg(item.imageUrlStr));
    m_contentimageView->loadImage(item.imageUrlStr, QImage(), m_tag);
}

void ServiceCellView::goToBetailClick(AppButton*)
{
    // A missing item or an empty link ends the test before openLink, so the log line means that an
    // open was tried and failed.
    if (m_richTextMsg && !m_richTextMsg->urlStr.isEmpty() &&
        !CardCellParts::openLink(m_richTextMsg->urlStr, this))
        TLOG_INFO(QStringLiteral("service item link not opened"));
}

void ServiceCellView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Child widgets paint after their parent, so this fill stays beneath the bubble and labels.
    QPainter(this).fillRect(rect(), Qt::white);
}

void ServiceCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_timeLabel->setGeometry(0, 5, width(), 20);
}
