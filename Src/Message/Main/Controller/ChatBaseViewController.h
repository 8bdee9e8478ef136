#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppUser;
class ChatBaseMessageViewController;
class ChatFrameSplitView;
class NBSessionItem;
class QLabel;

// A conversation page as the message tab uses it: made once, hidden and shown, told each
// conversation of its kind with loadData(). Until a kind has its own page, this one stands for
// it: a title with the peer's name above the page's split frame (none for the notice page).
class ChatBaseViewController : public QWidget
{
    Q_OBJECT
public:
    // `identifier` is the page's name: "singeChat", "groupChat", "helperChat", "serviceChat" or
    // "noticeChat".
    explicit ChatBaseViewController(const QString& identifier, QWidget* parent = nullptr);

    // Replaces whatever the page showed before.
    virtual void loadData(const std::shared_ptr<AppUser>& user);
    // The group page is given its conversation before each loadData().
    virtual void setSeesionItem(const std::shared_ptr<NBSessionItem>& item);

    std::shared_ptr<AppUser> chatUser() const { return m_user; }
    std::shared_ptr<NBSessionItem> seesionItem() const { return m_item; }
    int loadCount() const { return m_loadCount; }
    ChatFrameSplitView* splitFrame() const { return m_frame; }
    QLabel* titleLabel() const { return m_title; }
    // The message list in the frame of the one-to-one and group pages; none for the others.
    ChatBaseMessageViewController* messageList() const { return m_messageList; }

    // The split frame a page of `identifier` embeds; none for the notice page.
    static ChatFrameSplitView* makeSplitFrame(const QString& identifier, QWidget* parent);

protected:
    // For a page that lays itself out: it makes no title or frame of its own and hands the
    // page's own in with setPageParts().
    struct OwnLayout
    {
    };
    ChatBaseViewController(const QString& identifier, QWidget* parent, OwnLayout);
    void setPageParts(QLabel* title, ChatFrameSplitView* frame);

private:
    std::shared_ptr<AppUser> m_user;
    std::shared_ptr<NBSessionItem> m_item;
    int m_loadCount = 0;
    QLabel* m_title = nullptr;
    ChatFrameSplitView* m_frame = nullptr;
    ChatBaseMessageViewController* m_messageList = nullptr;
};
