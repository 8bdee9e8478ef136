/*
 * Draws a fixed frame for a work-circle notice. The constructor sets the two captions;
 * configWithModel keeps the typed message for the accessor but copies nothing from it into the
 * labels or pictures. It then sets the bubble's size and calls layoutContent, which places the
 * children from the bubble's geometry and so has to run last.
 */
#include "MsgWorkCircleCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"
#include "CardCellParts.h"

#include "Base/Model/NBWorkCircleMsg.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Platform/Log.h"

MsgWorkCircleCell::MsgWorkCircleCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    m_contentImage = new AppImageView(msgView());
    m_contentTitle = CardCellParts::label(msgView(), 13);
    m_attachmentImage = new AppImageView(msgView());
    m_lineView = CardCellParts::rule(msgView(), QColor(128, 128, 128));
    m_workCircleImage = new AppImageView(msgView());
    m_workCircleTitle = CardCellParts::label(msgView(), 12, QColor(128, 128, 128));
    m_workCircleTitle->setText(QStringLiteral("工作圈"));
    m_readLabel = CardCellParts::label(msgView(), 13, QColor(34, 118, 220));
    m_readLabel->setText(QStringLiteral("查看详情"));
    // Never placed, so nothing can be clicked: the notice has no detail to open.
    m_readButton = new AppButton(msgView());
    m_readButton->setGeometry(0, 0, 0, 0);
    m_readButton->addTarget([this](AppButton* sender) { readArticleBtnDown(sender); });
    TLOG_DEBUG(QStringLiteral("[MsgWorkCircleCell][%1] WorkCircleCell_1").arg(__LINE__));
}

MsgWorkCircleCell* MsgWorkCircleCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                                    const QString& identifier, QObject* owner)
{
    if (auto* cell = reusedCell<MsgWorkCircleCell>(tableView, identifier, owner))
        return cell;
    return new MsgWorkCircleCell(frame, identifier);
}

QSizeF MsgWorkCircleCell::sizeWithContentText(const AppMessagePtr& message)
{
    // Tall enough for the rows under the rule to lie inside the bubble.
    return BubbleSize::cached(
        message, [&message] { return QSizeF(kBubbleWidth, getNameHeightMsg(message) + 135); });
}

void MsgWorkCircleCell::configWithModel(const AppMessagePtr& message)
{
    TLOG_DEBUG(QStringLiteral("[MsgWorkCircleCell][%1] WorkCircleCell_2").arg(__LINE__));
    ChatBaseCell::configWithModel(message);
    // Becomes null for a message of another type, so a reused cell does not keep the notice it
    // held before.
    m_workCircleMsg = std::dynamic_pointer_cast<NBWorkCircleMsg>(message);
    // The height is taken from the message's cellHeight, which must be filled in before the cell
    // is configured. Without a message the cell keeps its former height.
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(kBubbleWidth);
    layoutContent();
}

void MsgWorkCircleCell::readArticleBtnDown(AppButton*) {}

void MsgWorkCircleCell::layoutContent()
{
    // The button is created last, so a layout that runs before the constructor is done returns
    // here instead of using a null child.
    if (!m_readButton)
        return;
    const QRect bubble = bubbleBg()->geometry();
    // The bubble's tail side gets the larger margin.
    const int side = bMe() ? 10 : 20;
    const int far = bMe() ? 20 : 10;
    // For a received notice 260 wide with its corner at 0,0, left is 20 and right is 250. The
    // title then starts at 100 and is 150 wide, and the rule is 230 wide.
    const int left = bubble.x() + side;
    const int right = bubble.x() + bubble.width() - far;
    const int top = bubble.y() + 10;
    m_contentImage->setGeometry(left, top, 70, 70);
    const int titleLeft = left + 70 + 10;
    m_contentTitle->setGeometry(titleLeft, top, std::max(0, right - titleLeft), 40);
    m_attachmentImage->setGeometry(right - 20, top + 40 + 5, 20, 20);
    // The rule lies 5 below the 70 high picture, at 85 from the bubble's top. The row under it
    // starts at 91 and ends at 111, which the base height of 135 leaves room for.
    const int lineTop = top + 70 + 5;
    m_lineView->setGeometry(left, lineTop, std::max(0, right - left), 1);
    const int rowTop = lineTop + 1 + 5;
    m_workCircleImage->setGeometry(left, rowTop, 20, 20);
    m_readLabel->setGeometry(right - 70, rowTop, 70, 20);
    const int captionLeft = left + 20 + int(2.5);
    // Placed after the detail label, because its width is taken from that label's position. In the
    // same example the caption starts at 42 and the detail label at 180, which gives 143: the
    // caption's box reaches 5 into the label's.
    m_workCircleTitle->setGeometry(captionLeft, rowTop,
                                   std::max(0, m_readLabel->x() + 5 - captionLeft), 20);
}
