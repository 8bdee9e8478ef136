#pragma once

#include <QtCore/QVariant>
#include <memory>

class AppGroup;
class QWidget;

// The panels that the contacts tab's information pane borrows from other windows: the person
// card and the group page. The profile and group windows register theirs once at start-up; while
// none is registered the pane stays empty.
class ContactPanels
{
public:
    virtual ~ContactPanels();

    // The person card's view, placed into the pane (the card stays the card's own).
    virtual QWidget* personCard() = 0;
    // `user` holds an AppUser or an AppPhoneUser pointer, or nothing.
    virtual void refreshUserInfo(const QVariant& user) = 0;
    // A new group page inside `parent`.
    virtual QWidget* makeGroupPage(QWidget* parent) = 0;
    virtual void refreshGroup(QWidget* page, const std::shared_ptr<AppGroup>& group) = 0;

    // Not owned. Main thread only.
    static ContactPanels* shared();
    static void setShared(ContactPanels* panels);
};
