/*
 * Draws an SMS bubble whose text comes out of the message's XML body. Sizing does the extraction:
 * sizeWithContentText has smsTextOfBody read the body, stores the result in the message's
 * contentStr and derives the bubble size from it. configWithModel then takes the width and that
 * stored text, so the size has to be asked for before the text is shown. layoutContent places
 * everything relative to the bubble, with side margins that depend on bMe().
 */
#include "ChatSMSCellMAS.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"

#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/MessageTextView.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtGui/QTextDocument>
#include <typeinfo>

ChatSMSCellMAS::ChatSMSCellMAS(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边短信、可靠通知、意见反馈"),
                     QStringLiteral("左边短信、可靠通知、意见反馈等"));
    m_smsImage = new AppImageView(msgView());
    m_smsImage->setImage(BundleImageCache::image(QStringLiteral("短信")));
    m_smsLabel = new AppLabel(QStringLiteral("免费短信"), msgView());
    m_smsLabel->setFont(TextMeasure::systemFont(12));
    QPalette caption = m_smsLabel->palette();
    caption.setColor(QPalette::WindowText, QColor(0, 190, 190));
    m_smsLabel->setPalette(caption);
    m_lineView = new AppView(msgView());
    m_lineView->setCanDrag(false);
    m_lineView->setBackgroundColor(QColor(63, 199, 166));
    m_smsBackView = new QWidget(msgView());
    m_smsText = new MessageTextView(m_smsBackView);
    m_smsText->setUpReadOnly();
    // Size 12 is also what sizeWithContentText measures with; changing only one of them would make
    // the bubble misfit its text.
    m_smsText->setFont(TextMeasure::systemFont(12));
    m_smsText->document()->setDefaultFont(TextMeasure::systemFont(12));
}

ChatSMSCellMAS* ChatSMSCellMAS::cellWithFrame(const QRect& frame, TableView* tableView,
                                              const QString& identifier, QObject* owner)
{
    if (ChatSMSCellMAS* cell = reusedCell<ChatSMSCellMAS>(tableView, identifier, owner))
        return cell;
    // Created without a parent, so the caller has to give it one or delete it.
    return new ChatSMSCellMAS(frame, identifier);
}

QString ChatSMSCellMAS::smsTextOfBody(const QString& body)
{
    // Each step passes a null on, so an unparsable body, a missing "sms" or a missing "content"
    // all end in an empty string.
    const XMLElementPtr element = XMLElement::parse(body);
    const XMLElementPtr sms = element ? element->elementForName(QStringLiteral("sms")) : nullptr;
    const XMLElementPtr content = sms ? sms->elementForName(QStringLiteral("content")) : nullptr;
    return content ? content->stringValue() : QString();
}

QSizeF ChatSMSCellMAS::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        auto sms = std::dynamic_pointer_cast<NBChatSmsMsg>(message);
        QString text;
        if (sms) {
            text = smsTextOfBody(sms->content());
            sms->contentStr = text;
        }
        // The huge width keeps the text from wrapping. Before the name allowance, a text 30 wide
        // gives max(78, 30) + 20 = 98 by 80, while one 900 wide gives 427 by its wrapped height
        // plus 70.
        const double oneLine = TextMeasure::getRowWidth(text, 12, 1e6, 20);
        const double allowance = getNameHeightMsg(message);
        // The nickname line of others' group messages comes on top of the one-line height,
        // so that the text keeps its room.
        if (oneLine <= kOneLineLimit)
            return QSizeF(std::max(78.0, oneLine) + 20, 80 + allowance);
        return QSizeF(kOneLineLimit,
                      allowance + TextMeasure::getRowHeight(text, 12, kOneLineLimit) + 70);
    });
}

void ChatSMSCellMAS::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    TLOG_DEBUG(QStringLiteral("SMSCell_2"));
    auto sms = std::dynamic_pointer_cast<NBChatSmsMsg>(message);
    // Only the exact type passes; an object of a derived class gets no more than the base class's
    // set-up.
    if (!sms || typeid(*sms) != typeid(NBChatSmsMsg))
        return;
    m_chatSmsMsg = sms;
    setMsgViewHeight(int(sms->cellHeight));
    // The extra 30 equals the two side margins in layoutContent (10 and 20), which leaves the text
    // the measured width.
    setBubbleWidth(sizeWithContentText(sms).width() + 30);
    m_smsText->setPlainText(sms->contentStr);
}

void ChatSMSCellMAS::layoutContent()
{
    if (!m_smsBackView)
        return;
    const QRect bubble = bubbleBg()->geometry();
    m_smsImage->setGeometry(bubble.left() + 10, bubble.top() + 10, 24, 18);
    m_smsLabel->setGeometry(m_smsImage->geometry().right() + 1 + 2, bubble.top() + 9, 100, 20);
    const int left = bMe() ? 10 : 20;
    const int right = bMe() ? 20 : 10;
    m_lineView->setGeometry(bubble.left() + left, bubble.top() + 35, bubble.width() - left - right,
                            1);
    const int backTop = bubble.top() + 41;
    // QRect::bottom() is the last row inside, hence the + 1. A bubble 80 high leaves 80 - 41 - 5 =
    // 34 for the text, and a very low one leaves 0 instead of a negative height.
    m_smsBackView->setGeometry(bubble.left() + left, backTop, bubble.width() - left - right,
                               std::max(0, bubble.bottom() + 1 - 5 - backTop));
    m_smsText->setGeometry(QRect(QPoint(0, 0), m_smsBackView->size()));
}
