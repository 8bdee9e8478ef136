/*
 * Shows a feedback the user wrote as a bubble with a header, a rule and one text. configWithModel
 * lets the base class set up the cell, loads the current user's portrait, then fills the label and
 * stores its height for layoutContent. Measuring and header layout come from HelperFeedbackParts,
 * which the cell for replies uses as well.
 */
#include "HelperSendFeedbackCell.h"

#include "HelperFeedbackParts.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"

#include <cmath>
#include <typeinfo>

HelperSendFeedbackCell::HelperSendFeedbackCell(const QRect& frame, const QString& identifier,
                                               QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    m_feedBackImage = HelperFeedbackParts::icon(msgView());
    m_feedBackLabel = HelperFeedbackParts::caption(msgView(), QStringLiteral("意见反馈"));
    m_lineImageView = HelperFeedbackParts::rule(msgView());
    m_feedbackMessageLabel = HelperFeedbackParts::textField(msgView());
}

HelperSendFeedbackCell* HelperSendFeedbackCell::cellWithFrame(const QRect& frame,
                                                              TableView* tableView,
                                                              const QString& identifier,
                                                              QObject* owner)
{
    if (auto* cell = reusedCell<HelperSendFeedbackCell>(tableView, identifier, owner))
        return cell;
    return new HelperSendFeedbackCell(frame, identifier);
}

QSizeF HelperSendFeedbackCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        const auto feedback = std::dynamic_pointer_cast<NBFeedbackMsg>(message);
        // The cast alone would also accept classes derived from NBFeedbackMsg; comparing the
        // typeid admits only that exact class, and everything else gets an empty size. The null
        // test must come first, since typeid on a null pointer's target throws.
        if (!feedback || typeid(*feedback) != typeid(NBFeedbackMsg))
            return QSizeF(0, 0);
        // With a name allowance of 20 and a text 40 high, the size is 437 by 125.
        return QSizeF(437, getNameHeightMsg(message) +
                               HelperFeedbackParts::textHeight(feedback->feedBackContent) + 65);
    });
}

void HelperSendFeedbackCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    // The user's own portrait: feedback is always his.
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // With nobody signed in the portrait address is empty, and the bundled default picture is
    // passed along in both cases.
    userHead()->loadImage(me ? me->portrait : QString(),
                          BundleImageCache::image(QStringLiteral("默认头像")), userHead()->tag());
    m_feedbackMsg = std::dynamic_pointer_cast<NBFeedbackMsg>(message);
    const QString text = m_feedbackMsg ? m_feedbackMsg->feedBackContent : QString();
    m_feedbackMessageLabel->setText(text);
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    // Adds 30 to the measured width, so 437 gives a bubble of 467.
    setBubbleWidth(sizeWithContentText(message).width() + 30);
    // Rounded up so that a fraction of a pixel does not cut into the last line; 40.1 becomes 41.
    m_textHeight = int(std::ceil(HelperFeedbackParts::textHeight(text)));
    layoutContent();
}

void HelperSendFeedbackCell::layoutContent()
{
    // The text label is made last, so if it exists the header's widgets do too.
    if (!m_feedbackMessageLabel)
        return;
    const HelperFeedbackParts::Column column = HelperFeedbackParts::layoutHeader(
        bubbleBg()->geometry(), bMe(), m_feedBackImage, m_feedBackLabel, m_lineImageView);
    m_feedbackMessageLabel->setGeometry(column.x, column.top, column.width, m_textHeight);
}
