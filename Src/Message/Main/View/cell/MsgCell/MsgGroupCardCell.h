#pragma once

#include "ChatBaseCell.h"

class NBRichTextMsg;

// A group card: the group's avatar and name, the fixed invitation, a rule, the source, and
// "点击查看", which opens the group-card window for that group.
class MsgGroupCardCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 280;

    MsgGroupCardCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static MsgGroupCardCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                           const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    // A group of the platform's group service ("…@conference.<domain>"), nothing else.
    static bool isPlatformGroup(const QString& roomJid);

    void showGroupCardDown(AppButton* sender);

    AppImageView* groupImage() const { return m_groupImage; }
    AppLabel* groupName() const { return m_groupName; }
    AppLabel* groupDetail() const { return m_groupDetail; }
    AppView* lineView() const { return m_lineView; }
    AppImageView* fromImage() const { return m_fromImage; }
    AppLabel* fromName() const { return m_fromName; }
    AppButton* showCardButton() const { return m_showCardButton; }
    std::shared_ptr<NBRichTextMsg> chatGroupMsg() const { return m_chatGroupMsg; }

protected:
    void layoutContent() override;

private:
    AppImageView* m_groupImage = nullptr;
    AppLabel* m_groupName = nullptr;
    AppLabel* m_groupDetail = nullptr;
    AppView* m_lineView = nullptr;
    AppImageView* m_fromImage = nullptr;
    AppLabel* m_fromName = nullptr;
    AppButton* m_showCardButton = nullptr;
    std::shared_ptr<NBRichTextMsg> m_chatGroupMsg;
};
