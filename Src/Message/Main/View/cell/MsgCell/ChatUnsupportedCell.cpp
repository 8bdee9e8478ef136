/*
 * Replaces the bubble with one centred line of text, hiding the parts of ChatBaseCell that do not
 * apply. configWithModel gets the line from textFor and stores its measured width in m_labelWidth,
 * which layoutContent needs for centring, so the width is set before the layout runs.
 */
#include "ChatUnsupportedCell.h"

#include "BubbleImageView.h"
#include "CardCellParts.h"

#include "Base/Model/AppMessage.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "ProgressIndicator.h"

ChatUnsupportedCell::ChatUnsupportedCell(const QRect& frame, const QString& identifier,
                                         QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    m_hintLabel = CardCellParts::hintLabel(msgView());
    userHead()->hide();
    bubbleBg()->hide();
}

ChatUnsupportedCell* ChatUnsupportedCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                                        const QString& identifier, QObject* owner)
{
    if (auto* cell = reusedCell<ChatUnsupportedCell>(tableView, identifier, owner))
        return cell;
    return new ChatUnsupportedCell(frame, identifier);
}

QString ChatUnsupportedCell::textFor(const AppMessagePtr& message)
{
    // simplified() turns line breaks and runs of spaces into single spaces, so the preview fits
    // one line; a null message or a blank preview leaves just the note.
    const QString preview = message ? message->sessionContent().string.simplified() : QString();
    if (preview.isEmpty())
        return QStringLiteral("[暂不支持显示的消息]");
    return QStringLiteral("[暂不支持显示的消息] ") + preview;
}

void ChatUnsupportedCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    userHead()->hide();
    bubbleBg()->hide();
    nameLabel()->hide();
    // Nothing to resend: the row only says what arrived.
    btnReSend()->hide();
    ai()->hide();
    const QString text = textFor(message);
    m_hintLabel->setText(text);
    // Keeps the whole text readable when layoutContent makes the label narrower than it.
    m_hintLabel->setToolTip(text);
    setMsgViewHeight(20);
    m_labelWidth = CardCellParts::hintLabelWidth(text);
    layoutContent();
}

int ChatUnsupportedCell::rowHeight(const AppMessagePtr& message)
{
    return ChatHintCell::rowHeight(message);
}

void ChatUnsupportedCell::layoutContent()
{
    if (!m_hintLabel)
        return;
    const QRect area = msgView()->rect();
    // At least 10 stays free on either side: in an area 300 wide, a line of 400 is cut to 280 and
    // starts at 10.
    const int width = std::min(m_labelWidth, std::max(0, area.width() - 20));
    m_hintLabel->setGeometry((area.width() - width) / 2, 0, width, 20);
}
