#pragma once

#include "Contact/Group/Controller/GroupInfoPage.h"

class AppView;
class NBChatMsgViewModel;

// The group page of the contacts tab (the group list's pane and the search's detail panel): the
// shared page with a send-message button and, where a recipient picker exists, the share-card
// button.
class GroupInfoViewController : public GroupInfoPage
{
    Q_OBJECT
public:
    static constexpr int kBottomBarHeight = 50;

    explicit GroupInfoViewController(QWidget* parent = nullptr);
    ~GroupInfoViewController() override;

    void refresh(const std::shared_ptr<AppGroup>& group);
    std::shared_ptr<AppGroup> group() const { return m_group; }
    const QList<std::shared_ptr<AppUser>>& groupMembers() const { return m_groupMembers; }

    QPushButton* sendMsgBtn() const { return m_sendMsgBtn; }
    QPushButton* shareBtn() const { return m_shareBtn; }
    AppView* clickBackView() const { return m_clickBackView; }

    void sendMessage();
    void shareAction();
    // One confirmation of the picker: the card goes to the first recipient.
    void handleShareGroup(const QList<std::shared_ptr<AppUser>>& recipients);

protected:
    void showGroup(const std::shared_ptr<AppGroup>& group) override { refresh(group); }
    void groupGone() override;
    void setShareVisible(bool shown) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<std::shared_ptr<AppUser>> m_groupMembers;
    AppView* m_clickBackView = nullptr;
    QPushButton* m_sendMsgBtn = nullptr;
    QPushButton* m_shareBtn = nullptr;
    std::shared_ptr<NBChatMsgViewModel> m_chatMsgModel;
};
