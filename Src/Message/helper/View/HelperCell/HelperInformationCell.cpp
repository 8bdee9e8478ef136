/*
 * Draws one rich-text item as a chat bubble with a title, a picture, a grey abstract, a rule and
 * two link buttons. The constructor makes the widgets once; configWithModel then fills them for a
 * message, stores the two text heights and calls layoutContent, which stacks the parts downward
 * from the bubble's top. sizeWithContentText uses the same height helpers, so the size worked out
 * for a message and the places given to its parts rest on one estimate. Clicks return to the cell,
 * which hands them to CardCellParts.
 */
#include "HelperInformationCell.h"

#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/CardCellParts.h"
#include "Platform/Log.h"

namespace {

// The bubble's 305 less the 10 that layoutContent leaves free on each side. If either changes,
// this must follow, or texts are measured against a width the labels do not have.
constexpr double kOneLineWidth = 285;

// A row width of 285 still gives 25, while 286 gives 50. Nothing gives more than 50, so a text
// that would need three lines gets the height of two.
double heightFor(const QString& text, int fontSize)
{
    return TextMeasure::getRowWidth(text, fontSize, 1e6, 25) > kOneLineWidth ? 50 : 25;
}

} // namespace

HelperInformationCell::HelperInformationCell(const QRect& frame, const QString& identifier,
                                             QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    m_titleLabel = CardCellParts::label(msgView(), 14);
    m_titleLabel->setWrapsByCharacter(true);
    m_articelImage = new AppImageView(msgView());
    m_tipLabel = CardCellParts::label(msgView(), 12, QColor(128, 128, 128));
    m_tipLabel->setWrapsByCharacter(true);
    m_lineView = CardCellParts::rule(msgView(), QColor(232, 232, 232));
    const QColor link(34, 118, 220);
    m_readButton = CardCellParts::linkButton(msgView(), QStringLiteral("查看详情"), 12, link);
    m_readButton->addTarget([this](AppButton* sender) { readArticleBtnDown(sender); });
    m_forwardingButton = CardCellParts::linkButton(msgView(), QStringLiteral("转发"), 12, link);
    m_forwardingButton->addTarget([this](AppButton* sender) { forwardingBtnDown(sender); });
}

HelperInformationCell* HelperInformationCell::cellWithFrame(const QRect& frame,
                                                            TableView* tableView,
                                                            const QString& identifier,
                                                            QObject* owner)
{
    // The frame matters only for a new cell; a reused one is returned as it is and gets its
    // content from the next configWithModel.
    if (auto* cell = reusedCell<HelperInformationCell>(tableView, identifier, owner))
        return cell;
    return new HelperInformationCell(frame, identifier);
}

double HelperInformationCell::getTitleHeightText(const QString& text)
{
    return heightFor(text, 14);
}

double HelperInformationCell::getDetailHeightText(const QString& text)
{
    return heightFor(text, 12);
}

QSizeF HelperInformationCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        const auto item = std::dynamic_pointer_cast<NBRichTextMsg>(message);
        const double title = getTitleHeightText(item ? item->titleStr : QString());
        const double detail = getDetailHeightText(item ? item->detailStr : QString());
        // Apart from the texts, layoutContent uses 10 above the title, 155 for the picture, 1 for
        // the rule, 25 for the buttons and four gaps of 2.5, which is 201 of the 225. A one-line
        // title over a two-line abstract gives 25 + 50 + 225 = 300, plus the name height.
        return QSizeF(kBubbleWidth, title + detail + getNameHeightMsg(message) + 225);
    });
}

void HelperInformationCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    m_richTextMsg = std::dynamic_pointer_cast<NBRichTextMsg>(message);
    const NBRichTextMsg empty;
    // For a message of another type the cast yields null; the blank item then gives the code below
    // an object to read.
    const NBRichTextMsg& item = m_richTextMsg ? *m_richTextMsg : empty;
    m_titleHeight = int(getTitleHeightText(item.titleStr));
    m_detailHeight = int(getDetailHeightText(item.detailStr));
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(sizeWithContentText(message).width());
    m_titleLabel->setText(item.titleStr);
    m_tipLabel->setText(item.detailStr);
    // No placeholder: the default picture shows until the item's arrives.
    m_articelImage->loadImage(item.imageUrlStr, QImage(), message ? message->msgId.load() : 0);
    layoutContent();
}

void HelperInformationCell::readArticleBtnDown(AppButton*)
{
    // Without an item a click does nothing and leaves no log line; the log is for a link that
    // openLink reports as not opened.
    if (m_richTextMsg && !CardCellParts::openLink(m_richTextMsg->urlStr, this))
        TLOG_INFO(QStringLiteral("helper item link not opened"));
}

void HelperInformationCell::forwardingBtnDown(AppButton* sender)
{
    CardCellParts::forward(*this, sender);
}

void HelperInformationCell::layoutContent()
{
    // This button is the last widget the constructor makes, so once it exists all the others do
    // too.
    if (!m_forwardingButton)
        return;
    const QRect bubble = bubbleBg()->geometry();
    const int left = bubble.x() + 10;
    const int width = std::max(0, bubble.width() - 20);
    const int right = bubble.x() + bubble.width() - 10;
    m_titleLabel->setGeometry(left, bubble.y() + 10, width, m_titleHeight);
    // Each top is cut to a whole number before the next is derived from it. With the bubble at y 0
    // and a title 25 high, the picture starts at int(37.5) = 37 and the abstract at int(194.5) =
    // 194.
    const int pictureTop = int(m_titleLabel->y() + m_titleHeight + 2.5);
    m_articelImage->setGeometry(left, pictureTop, width, 155);
    const int tipTop = int(pictureTop + 155 + 2.5);
    m_tipLabel->setGeometry(left, tipTop, width, m_detailHeight);
    const int lineTop = int(tipTop + m_detailHeight + 2.5);
    m_lineView->setGeometry(left, lineTop, width, 1);
    const int buttonTop = int(lineTop + 1 + 2.5);
    m_readButton->setGeometry(right - 80, buttonTop, 80, 25);
    // "转发" reaches 10 points into "查看详情", as the layout has it.
    m_forwardingButton->setGeometry(right - 80 + 10 - 40, buttonTop, 40, 25);
}
