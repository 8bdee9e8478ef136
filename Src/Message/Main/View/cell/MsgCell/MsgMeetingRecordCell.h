#pragma once

#include "ChatBaseCell.h"

#include <QtGui/QColor>

class NBMeetingRecordMsg;

// A meeting record. The client does not read its body, so the bubble holds a fixed frame: the
// "视频会议" caption and a rule over the rows "主题", "时长" and "人员" with empty values.
class MsgMeetingRecordCell : public ChatBaseCell
{
    Q_OBJECT
public:
    MsgMeetingRecordCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static MsgMeetingRecordCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                               const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    // Always 100 wide and 270 high; never kept on the message.
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    // RGB 0,177,248.
    static QColor getMeetingColor();

    AppImageView* videoImageView() const { return m_videoImageView; }
    AppLabel* videoLabel() const { return m_videoLabel; }
    AppView* lineView() const { return m_lineView; }
    AppLabel* themeTitleLabel() const { return m_titles[0]; }
    AppLabel* timeTitleLabel() const { return m_titles[1]; }
    AppLabel* memberTitleLabel() const { return m_titles[2]; }
    AppLabel* themeContentLabel() const { return m_contents[0]; }
    AppLabel* timeContentLabel() const { return m_contents[1]; }
    AppLabel* memberContentLabel() const { return m_contents[2]; }

protected:
    void layoutContent() override;

private:
    AppImageView* m_videoImageView = nullptr;
    AppLabel* m_videoLabel = nullptr;
    AppView* m_lineView = nullptr;
    AppLabel* m_titles[3] = {};
    AppLabel* m_contents[3] = {};
};
