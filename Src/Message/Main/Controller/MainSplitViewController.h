#pragma once

#include "Message/Main/Controller/ChatUserVCDelegate.h"

#include <QtWidgets/QSplitter>
#include <array>

class AppView;
class ChatBaseViewController;
class ChatUserViewController;
class NotificationObservers;

// The message tab: the conversation list pane on the left (250 wide), and the page host on the
// right with the five conversation pages stacked in it, at most one of them visible.
class MainSplitViewController : public QSplitter, public ChatUserVCDelegate
{
    Q_OBJECT
public:
    static constexpr int kPaneWidth = 250;
    static constexpr int kPageHostMinimum = 600;

    explicit MainSplitViewController(QWidget* parent = nullptr);
    ~MainSplitViewController() override;

    void changeViewControllerUser(const std::shared_ptr<AppUser>& user,
                                  const std::shared_ptr<NBSessionItem>& sessionItem) override;
    void changeViewControllerItem(const std::shared_ptr<NBSessionItem>& item) override;
    // Hides every page ("emptySessionItem").
    void showBaseInfo();

    ChatUserViewController* chatUserItem() const { return m_chatUserItem; }
    AppView* showInfoItem() const { return m_showInfoItem; }
    ChatBaseViewController* myChatVC() const { return m_pages[0]; }
    ChatBaseViewController* groupChatVC() const { return m_pages[1]; }
    ChatBaseViewController* helperChatVC() const { return m_pages[2]; }
    ChatBaseViewController* serviceChatVC() const { return m_pages[3]; }
    ChatBaseViewController* noticeChatVC() const { return m_pages[4]; }
    // The page shown now, none while no conversation is open.
    ChatBaseViewController* visiblePage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void hideAllPages();

    ChatUserViewController* m_chatUserItem = nullptr;
    AppView* m_showInfoItem = nullptr;
    // "singeChat", "groupChat", "helperChat", "serviceChat", "noticeChat".
    std::array<ChatBaseViewController*, 5> m_pages{};
    NotificationObservers* m_observers = nullptr;
};
