/*
 * Shows a one-line caption in a small bubble for messages whose content is not displayed. The
 * shared base class does the work: it picks the caption from the message's type, sets the bubble's
 * size and centres the label. The two derived cells add their own reuse lookup and nothing to the
 * look, so the caption follows the message and not the class of the cell.
 */
#include "MsgRecordNoticeCells.h"

#include "BubbleImageView.h"
#include "CardCellParts.h"

#include "Base/Model/NBPhoneRecordMsg.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"

MsgRecordCaptionCell::MsgRecordCaptionCell(const QRect& frame, const QString& identifier,
                                           QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边短信、可靠通知、意见反馈"),
                     QStringLiteral("左边短信、可靠通知、意见反馈等"));
    m_captionLabel = CardCellParts::label(msgView(), 13, QColor(72, 72, 72));
}

// Whatever is not a phone record gets the mail caption, a null message included, because the cast
// then gives null.
QString MsgRecordCaptionCell::captionFor(const AppMessagePtr& message)
{
    if (std::dynamic_pointer_cast<NBPhoneRecordMsg>(message))
        return QStringLiteral("[通话记录]");
    return QStringLiteral("[邮件]");
}

QSizeF MsgRecordCaptionCell::sizeWithContentText(const AppMessagePtr& message)
{
    // Fixed: nothing of the message is measured, so nothing is kept on it.
    return QSizeF(kBubbleWidth, getNameHeightMsg(message) + 60);
}

void MsgRecordCaptionCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    m_captionLabel->setText(captionFor(message));
    // Height and width come before layoutContent, which centres the label in the bubble's current
    // geometry.
    setMsgViewHeight(int(sizeWithContentText(message).height()));
    setBubbleWidth(kBubbleWidth);
    layoutContent();
}

void MsgRecordCaptionCell::layoutContent()
{
    if (!m_captionLabel)
        return;
    const QRect bubble = bubbleBg()->geometry();
    // Both margins add up to 30, so a bubble 140 wide leaves 110 for the caption on either side of
    // the chat. In a bubble 60 high the 20 high label starts 20 below the top.
    const int side = bMe() ? 10 : 20;
    const int far = bMe() ? 20 : 10;
    m_captionLabel->setGeometry(bubble.x() + side, bubble.y() + (bubble.height() - 20) / 2,
                                std::max(0, bubble.width() - side - far), 20);
}

MsgEmailCell* MsgEmailCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                          const QString& identifier, QObject* owner)
{
    // A reused cell keeps its old frame and text until configWithModel runs; the given frame goes
    // to a new cell.
    if (auto* cell = reusedCell<MsgEmailCell>(tableView, identifier, owner))
        return cell;
    return new MsgEmailCell(frame, identifier);
}

MsgPhoneRecordCell* MsgPhoneRecordCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                                      const QString& identifier, QObject* owner)
{
    if (auto* cell = reusedCell<MsgPhoneRecordCell>(tableView, identifier, owner))
        return cell;
    return new MsgPhoneRecordCell(frame, identifier);
}
