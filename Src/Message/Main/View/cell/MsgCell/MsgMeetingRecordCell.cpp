/*
 * Draws a fixed frame for a meeting record: the constructor sets the caption and the row titles,
 * and configWithModel takes nothing from the message itself beyond what the base class does with
 * it. A reused cell therefore has no old text to clear. configWithModel sets the height first and
 * then calls layoutContent, which reads the bubble's geometry.
 */
#include "MsgMeetingRecordCell.h"

#include "BubbleImageView.h"
#include "CardCellParts.h"

#include "Base/Model/AppMessage.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/BundleImageCache.h"

MsgMeetingRecordCell::MsgMeetingRecordCell(const QRect& frame, const QString& identifier,
                                           QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边短信、可靠通知、意见反馈"),
                     QStringLiteral("左边短信、可靠通知、意见反馈等"));
    const QColor meeting = getMeetingColor();
    m_videoImageView = new AppImageView(msgView());
    m_videoImageView->setImage(BundleImageCache::image(QStringLiteral("短信")));
    m_videoLabel = CardCellParts::label(msgView(), 12, meeting);
    m_videoLabel->setText(QStringLiteral("视频会议"));
    m_lineView = CardCellParts::rule(msgView(), meeting);
    const QString titles[] = {QStringLiteral("主题"), QStringLiteral("时长"),
                              QStringLiteral("人员")};
    // Title and value of a row share an index, and the header's accessors rely on this order: 0 is
    // the theme, 1 the time, 2 the members. The value labels get no text.
    for (int i = 0; i < 3; ++i) {
        m_titles[i] = CardCellParts::label(msgView(), 12, meeting);
        m_titles[i]->setText(titles[i]);
        m_contents[i] = CardCellParts::label(msgView(), 12);
    }
}

MsgMeetingRecordCell* MsgMeetingRecordCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                                          const QString& identifier, QObject* owner)
{
    if (auto* cell = reusedCell<MsgMeetingRecordCell>(tableView, identifier, owner))
        return cell;
    return new MsgMeetingRecordCell(frame, identifier);
}

QColor MsgMeetingRecordCell::getMeetingColor()
{
    return QColor(0, 177, 248);
}

QSizeF MsgMeetingRecordCell::sizeWithContentText(const AppMessagePtr&)
{
    return QSizeF(100, 270);
}

void MsgMeetingRecordCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    // The row is the record's fixed height; the bubble fills it as in every other kind.
    setMsgViewHeight(int(sizeWithContentText(message).height()));
    layoutContent();
}

void MsgMeetingRecordCell::layoutContent()
{
    // The last label the constructor creates; when it is set, the picture, the rule and the other
    // labels exist as well.
    if (!m_contents[2])
        return;
    const QRect bubble = bubbleBg()->geometry();
    // The wider margin changes sides with the sender: left for a received record, right for one's
    // own. The widths below stop at 0, so a narrow bubble does not give a negative size.
    const int side = bMe() ? 10 : 20;
    const int far = bMe() ? 20 : 10;
    const int left = bubble.x() + side;
    const int right = bubble.x() + bubble.width() - far;
    const int top = bubble.y() + 10;
    m_videoImageView->setGeometry(left, top, 35, 35);
    const int labelLeft = left + 35 + int(2.5);
    m_videoLabel->setGeometry(labelLeft, top, std::max(0, right - labelLeft), 35);
    const int lineTop = top + 35 + 10;
    m_lineView->setGeometry(left, lineTop, std::max(0, right - left), 1);
    // With the bubble's top at 0, the picture starts at 10, the rule lies at 55 (10 + 35 + 10),
    // and the rows start at 66, 96 and 126, 30 apart.
    int rowTop = lineTop + 1 + 10;
    for (int i = 0; i < 3; ++i) {
        m_titles[i]->setGeometry(left, rowTop, 60, 20);
        const int contentLeft = left + 60 + 10;
        m_contents[i]->setGeometry(contentLeft, rowTop, std::max(0, right - contentLeft), 20);
        rowTop += 20 + 10;
    }
}
