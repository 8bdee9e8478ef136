#pragma once

#include "Message/Main/Controller/ChatBaseMessageViewController.h"

class NBHelperViewModel;

// The message list of the little-helper conversation: the helper's own view model, pulls past
// its top as "helperUser", and its own way of following new records (every single insertion
// is a new message; the unread bar by the bounds 6 and count - 6).
class HelperMessageViewController : public ChatBaseMessageViewController
{
    Q_OBJECT
public:
    static constexpr int kContinueLoadMs = 3000;
    // The unread bar shows only while the rows in sight end this far from either end.
    static constexpr int kUnreadMargin = 6;

    explicit HelperMessageViewController(QWidget* parent = nullptr);
    ~HelperMessageViewController() override;

    void loadData(const AppUserPtr& user) override;
    void setupMsgModel() override;
    void updataInsertData(const Notification& note);
    void continueLoad();

    AppUserPtr chatUser() const { return m_chatUser; }
    std::shared_ptr<NBHelperViewModel> helperMsgModel() const { return m_helperMsgModel; }
    // The unread bar's text for a message: "未读消息:" and its preview.
    static QString unreadText(const AppMessagePtr& message);

protected:
    void handleRecordsChange(const MsgRecordsChange& change) override;

private:
    void showHelperUnreadBar(const AppMessagePtr& message);

    AppUserPtr m_chatUser;
    std::shared_ptr<NBHelperViewModel> m_helperMsgModel;
    quint64 m_pullObserver = 0;
    int m_unReadNum = 0;
};
