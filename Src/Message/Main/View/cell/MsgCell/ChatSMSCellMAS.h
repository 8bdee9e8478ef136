#pragma once

#include "ChatBaseCell.h"

class MessageTextView;
class NBChatSmsMsg;

// A free text message to a phone: the SMS icon, the caption "免费短信", a rule and the text.
class ChatSMSCellMAS : public ChatBaseCell
{
    Q_OBJECT
public:
    // Texts measuring more than this on one line wrap at it.
    static constexpr double kOneLineLimit = 427;

    ChatSMSCellMAS(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static ChatSMSCellMAS* cellWithFrame(const QRect& frame, TableView* tableView,
                                         const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    // The SMS text of a stored body: the "content" of its "sms" child, empty when the body is
    // not such an element.
    static QString smsTextOfBody(const QString& body);

    AppImageView* smsImage() const { return m_smsImage; }
    AppLabel* smsLabel() const { return m_smsLabel; }
    AppView* lineView() const { return m_lineView; }
    MessageTextView* smsText() const { return m_smsText; }
    QWidget* smsBackView() const { return m_smsBackView; }
    std::shared_ptr<NBChatSmsMsg> chatSmsMsg() const { return m_chatSmsMsg; }

protected:
    void layoutContent() override;

private:
    AppImageView* m_smsImage = nullptr;
    AppLabel* m_smsLabel = nullptr;
    AppView* m_lineView = nullptr;
    MessageTextView* m_smsText = nullptr;
    QWidget* m_smsBackView = nullptr;
    std::shared_ptr<NBChatSmsMsg> m_chatSmsMsg;
};
