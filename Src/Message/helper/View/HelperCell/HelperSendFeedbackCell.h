/*
 * Declares the cell for a feedback the user sent; the static sizeWithContentText measures a
 * message without a cell, and configWithModel fills a new or reused one.
 */
#pragma once

#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"

class NBFeedbackMsg;

// A feedback the user sent to the little helper: the header "意见反馈", a rule and the text.
// Always on the user's own side.
class HelperSendFeedbackCell : public ChatBaseCell
{
    Q_OBJECT
public:
    HelperSendFeedbackCell(const QRect& frame, const QString& identifier,
                           QWidget* parent = nullptr);

    static HelperSendFeedbackCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                                 const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    AppImageView* feedBackImage() const { return m_feedBackImage; }
    AppLabel* feedBackLabel() const { return m_feedBackLabel; }
    AppView* lineImageView() const { return m_lineImageView; }
    AppLabel* feedbackMessageLabel() const { return m_feedbackMessageLabel; }
    std::shared_ptr<NBFeedbackMsg> feedbackMsg() const { return m_feedbackMsg; }

protected:
    // Places the parts from the bubble's current geometry and m_textHeight, so it can run again
    // without the message.
    void layoutContent() override;

private:
    AppImageView* m_feedBackImage = nullptr;
    AppLabel* m_feedBackLabel = nullptr;
    AppView* m_lineImageView = nullptr;
    AppLabel* m_feedbackMessageLabel = nullptr;
    // Shared with whoever else holds the message; null when the configured message is not a
    // feedback.
    std::shared_ptr<NBFeedbackMsg> m_feedbackMsg;
    // Height of the text, rounded up by configWithModel before it lays out the cell.
    int m_textHeight = 20;
};
