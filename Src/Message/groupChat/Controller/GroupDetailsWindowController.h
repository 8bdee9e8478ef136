#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class GroupDetailsViewController;

// The group details window of the group chats, one for the process: the chat-side group page of
// the group asked for last. It opens group pages for the whole program (the details button, the
// conversation list's 查看资料).
class GroupDetailsWindowController : public QWidget
{
    Q_OBJECT
public:
    static GroupDetailsWindowController& shareInsdtance();
    // Registers the window as the program's group page, at start-up.
    static void install();
    // The window, shown and brought to the front with the group of that JID.
    static void openGroupPage(const QString& groupJid);

    ~GroupDetailsWindowController() override;

    // Shows the stored group of that JID; false when the store holds no such group.
    bool loadGroupInfo(const QString& groupJid);
    GroupDetailsViewController* contentViewController() const { return m_content; }

private:
    GroupDetailsWindowController();

    GroupDetailsViewController* m_content = nullptr;
};
