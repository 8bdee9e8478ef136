/*
 * Shows a hint as one centred label in place of the avatar and bubble, which the constructor
 * hides. configWithModel takes the text, measures its label width and then lays out, in that
 * order, since layoutContent reads the stored width. The row height comes from rowHeight and does
 * not depend on the measured size.
 */
#include "ChatHintCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"
#include "CardCellParts.h"

#include "Base/Model/NBChatHintMsg.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Platform/Log.h"

ChatHintCell::ChatHintCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    m_hintView = new AppView(this);
    m_hintView->setCanDrag(false);
    m_hintLabel = CardCellParts::hintLabel(m_hintView);
    userHead()->hide();
    bubbleBg()->hide();
    TLOG_DEBUG(QStringLiteral("HintCell_1"));
}

ChatHintCell* ChatHintCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                          const QString& identifier, QObject* owner)
{
    if (ChatHintCell* cell = reusedCell<ChatHintCell>(tableView, identifier, owner)) {
        TLOG_DEBUG(QStringLiteral("复用_Hint:identifier:") + identifier);
        return cell;
    }
    TLOG_DEBUG(QStringLiteral("新建_Hint:identifier:") + identifier);
    return new ChatHintCell(frame, identifier);
}

void ChatHintCell::configWithModel(const AppMessagePtr& message)
{
    TLOG_DEBUG(QStringLiteral("HintCell_2"));
    ChatBaseCell::configWithModel(message);
    // Hidden again after the base configure, so a reused cell shows no avatar whatever the base
    // did with it.
    userHead()->hide();
    m_hintMsg = std::dynamic_pointer_cast<NBChatHintMsg>(message);
    const QString text = m_hintMsg ? m_hintMsg->hintMSg : QString();
    m_hintLabel->setText(text);
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    m_labelWidth = CardCellParts::hintLabelWidth(text);
    layoutContent();
}

// The constants add 10 to the name height, so a message without a name line measures 10 high.
QSizeF ChatHintCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        return QSizeF(kDefaultBubbleWidth, getNameHeightMsg(message) + 20 - 10);
    });
}

int ChatHintCell::rowHeight(const AppMessagePtr& message)
{
    return message && message->showMsgDate == 1 ? kRowHeight + kTimeBarHeight : kRowHeight;
}

// Centres the label: a width of 100 in an area of 400 starts at 150. A text wider than the area is
// cut to it and starts at 0.
void ChatHintCell::layoutContent()
{
    if (!m_hintView)
        return;
    const QRect area = msgView()->geometry();
    m_hintView->setGeometry(area);
    const int width = std::min(m_labelWidth, area.width());
    m_hintLabel->setGeometry((area.width() - width) / 2, 0, width, 20);
}
