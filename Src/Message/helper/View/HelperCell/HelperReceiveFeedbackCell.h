/*
 * Declares the cell for an answered feedback; sizeWithContentText is static, so a message can be
 * measured without a cell, while configWithModel fills one.
 */
#pragma once

#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"

class NBFeedbackMsg;
class NBReplFeedbackMsg;

// The reply to a feedback: the header "回复您的意见", a rule, the reply and, in grey under it,
// the feedback it answers. Always on the other side.
class HelperReceiveFeedbackCell : public ChatBaseCell
{
    Q_OBJECT
public:
    HelperReceiveFeedbackCell(const QRect& frame, const QString& identifier,
                              QWidget* parent = nullptr);

    // Returns a cell to reuse if the table has one, else a new one without a parent; either way
    // configWithModel must still fill it.
    static HelperReceiveFeedbackCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                                    const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    AppImageView* feedBackImage() const { return m_feedBackImage; }
    AppLabel* feedBackLabel() const { return m_feedBackLabel; }
    AppView* lineView() const { return m_lineView; }
    AppLabel* feedBackText() const { return m_feedBackText; }
    AppLabel* replyFeedBackText() const { return m_replyFeedBackText; }
    std::shared_ptr<NBReplFeedbackMsg> replFeedbackMsg() const { return m_replFeedbackMsg; }

protected:
    void layoutContent() override;

private:
    AppImageView* m_feedBackImage = nullptr;
    AppLabel* m_feedBackLabel = nullptr;
    AppView* m_lineView = nullptr;
    AppLabel* m_feedBackText = nullptr;
    AppLabel* m_replyFeedBackText = nullptr;
    // Null until configWithModel has been given a reply, and null again after a message of another
    // type.
    std::shared_ptr<NBReplFeedbackMsg> m_replFeedbackMsg;
    // Both heights are whole numbers set by configWithModel and read by layoutContent; 20 only
    // holds until then.
    int m_replyHeight = 20;
    int m_feedbackHeight = 20;
};
