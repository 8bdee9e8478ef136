/*
 * Shows the answer to a user's feedback as a bubble with the answer on top and the original
 * feedback below it. HelperFeedbackParts supplies the widgets, the text measuring and the header
 * layout, and this cell adds the two texts. configWithModel stores the texts' heights before it
 * calls layoutContent, which places the texts from those heights alone and needs no message.
 */
#include "HelperReceiveFeedbackCell.h"

#include "HelperFeedbackParts.h"

#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"

#include <cmath>

HelperReceiveFeedbackCell::HelperReceiveFeedbackCell(const QRect& frame, const QString& identifier,
                                                     QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    m_feedBackImage = HelperFeedbackParts::icon(msgView());
    m_feedBackLabel = HelperFeedbackParts::caption(msgView(), QStringLiteral("回复您的意见"));
    m_lineView = HelperFeedbackParts::rule(msgView());
    m_feedBackText = HelperFeedbackParts::textField(msgView(), true);
    m_replyFeedBackText = HelperFeedbackParts::textField(msgView());
}

HelperReceiveFeedbackCell* HelperReceiveFeedbackCell::cellWithFrame(const QRect& frame,
                                                                    TableView* tableView,
                                                                    const QString& identifier,
                                                                    QObject* owner)
{
    if (auto* cell = reusedCell<HelperReceiveFeedbackCell>(tableView, identifier, owner))
        return cell;
    return new HelperReceiveFeedbackCell(frame, identifier);
}

QSizeF HelperReceiveFeedbackCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        const double allowance = getNameHeightMsg(message);
        // Tested before the plain feedback, so that a message of this type has both of its texts
        // counted even if the second cast would accept it too. The 70 has to cover the header and
        // the 5 between the texts: heights of 40 and 20 give 130 plus the name allowance.
        if (const auto reply = std::dynamic_pointer_cast<NBReplFeedbackMsg>(message)) {
            return QSizeF(437, allowance + HelperFeedbackParts::textHeight(reply->feedBackContent) +
                                   HelperFeedbackParts::textHeight(reply->responseContent) + 70);
        }
        if (const auto feedback = std::dynamic_pointer_cast<NBFeedbackMsg>(message))
            return QSizeF(437, allowance +
                                   HelperFeedbackParts::textHeight(feedback->feedBackContent) + 70);
        // Any other message gets an empty size.
        return QSizeF(0, 0);
    });
}

void HelperReceiveFeedbackCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    m_replFeedbackMsg = std::dynamic_pointer_cast<NBReplFeedbackMsg>(message);
    // For a message that is not a reply both texts become empty, which also clears what a reused
    // cell showed before.
    const QString answered = m_replFeedbackMsg ? m_replFeedbackMsg->feedBackContent : QString();
    const QString reply = m_replFeedbackMsg ? m_replFeedbackMsg->responseContent : QString();
    m_feedBackText->setText(answered);
    m_replyFeedBackText->setText(reply);
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    // The bubble is 30 wider than the size reported for the message: 437 becomes 467.
    setBubbleWidth(sizeWithContentText(message).width() + 30);
    // Rounded up, because cutting a height of 33.2 to 33 could clip the last line.
    m_replyHeight = int(std::ceil(HelperFeedbackParts::textHeight(reply)));
    m_feedbackHeight = int(std::ceil(HelperFeedbackParts::textHeight(answered)));
    layoutContent();
}

void HelperReceiveFeedbackCell::layoutContent()
{
    // The reply label is the last widget the constructor makes, so this one test covers them all.
    if (!m_replyFeedBackText)
        return;
    const HelperFeedbackParts::Column column = HelperFeedbackParts::layoutHeader(
        bubbleBg()->geometry(), bMe(), m_feedBackImage, m_feedBackLabel, m_lineView);
    m_replyFeedBackText->setGeometry(column.x, column.top, column.width, m_replyHeight);
    // The feedback moves down with the length of the reply: with the column's top at 40 and a
    // reply 20 high, it starts at 65.
    m_feedBackText->setGeometry(column.x, column.top + m_replyHeight + 5, column.width,
                                m_feedbackHeight);
}
