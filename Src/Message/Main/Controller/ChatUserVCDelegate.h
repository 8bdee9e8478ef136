#pragma once

#include <memory>

class AppUser;
class NBSessionItem;

// What the conversation list pane asks of the message tab.
class ChatUserVCDelegate
{
public:
    virtual ~ChatUserVCDelegate() = default;
    // A conversation of the main list was opened.
    virtual void changeViewControllerUser(const std::shared_ptr<AppUser>& user,
                                          const std::shared_ptr<NBSessionItem>& sessionItem) = 0;
    // A service account of the service-centre sub-list was opened.
    virtual void changeViewControllerItem(const std::shared_ptr<NBSessionItem>& item) = 0;
};
