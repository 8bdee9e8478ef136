#pragma once

#include "Base/Views/LayoutResponse.h"
#include "Message/Main/Controller/ChatBaseViewController.h"
#include "Message/Main/Controller/OpenConversationMark.h"
#include "Message/chat/InputDelegate.h"

class AppLabel;
class AppView;
class ChatBaseInputViewContrller;
class ChatBaseMessageViewController;

// What the little-helper and the service-account pages share: a 65-high header bar with the
// peer's name over the page's split of message list and input pane; the peer's draft restored
// on opening and stored on leaving; the conversation registered with the server while shown.
class SplitConversationPage : public ChatBaseViewController,
                              public InputDelegate,
                              public LayoutResponse
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 65;

    ~SplitConversationPage() override;

    void loadData(const std::shared_ptr<AppUser>& user) override;

    AppView* headerView() const { return m_header; }
    AppLabel* nameLabel() const { return m_nameLabel; }
    ChatBaseMessageViewController* listController() const { return m_list; }
    ChatBaseInputViewContrller* inputController() const { return m_input; }

    void registerConversation();
    void unRegisterConversation();

protected:
    // `nameItem` is the name label's layout item with the header's width and height still to
    // fill in; the page owns `frame`, `list` and `input` from here on.
    SplitConversationPage(const QString& identifier, ChatFrameSplitView* frame,
                          ChatBaseMessageViewController* list, ChatBaseInputViewContrller* input,
                          QWidget* parent);
    // Where the name label goes in a header of `width`.
    virtual QRect nameLabelFrame(int width) const = 0;
    virtual QString nameItem(int width) const = 0;
    // Hands the list's view model to the input pane, after the list loaded the peer.
    virtual void shareViewModel() = 0;
    void buildPage();

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void storeDraft();
    void layoutPage();

    AppView* m_header = nullptr;
    AppLabel* m_nameLabel = nullptr;
    ChatFrameSplitView* m_frame = nullptr;
    ChatBaseMessageViewController* m_list = nullptr;
    ChatBaseInputViewContrller* m_input = nullptr;
    OpenConversationMark m_openMark;
};
