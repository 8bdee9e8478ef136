#pragma once

#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"

#include <QtCore/QString>

class NBInteractionMsg;

// A request the little helper relays (a friend request, an application to an organisation, a
// custom-group invitation or application): the requester's avatar, name, mobile and request text
// over a rule, and below it "通过" and "拒绝" or the answer's result.
class HelperApplicationCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 260;

    HelperApplicationCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static HelperApplicationCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                                const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    void agreeBtnDown(AppButton* sender);
    void refuseBtnDown(AppButton* sender);
    // The views of a request state: 0 accepted, 1 refused, 2 awaiting, 3 failed, 4 error.
    void refrenshApplicationCell(qint64 state);
    void handleFailStatus();

    AppImageView* applyHeadImage() const { return m_applyHeadImage; }
    AppLabel* applyNameLabel() const { return m_applyNameLabel; }
    AppLabel* applyPhoneLabel() const { return m_applyPhoneLabel; }
    AppLabel* applyDetailLabel() const { return m_applyDetailLabel; }
    AppView* lineView() const { return m_lineView; }
    AppButton* agreeButton() const { return m_agreeButton; }
    AppButton* refuseButton() const { return m_refuseButton; }
    AppLabel* resultLabel() const { return m_resultLabel; }
    std::shared_ptr<NBInteractionMsg> interactionMsg() const { return m_interactionMsg; }

protected:
    void layoutContent() override;

private:
    void answer(bool agree);
    void showAvatar();
    void setButtonsShown(bool shown);

    AppImageView* m_applyHeadImage = nullptr;
    AppLabel* m_applyNameLabel = nullptr;
    AppLabel* m_applyPhoneLabel = nullptr;
    AppLabel* m_applyDetailLabel = nullptr;
    AppView* m_lineView = nullptr;
    AppButton* m_agreeButton = nullptr;
    AppView* m_refuseFrame = nullptr;
    AppButton* m_refuseButton = nullptr;
    AppLabel* m_resultLabel = nullptr;
    std::shared_ptr<NBInteractionMsg> m_interactionMsg;
};
