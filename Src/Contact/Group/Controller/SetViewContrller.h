#pragma once

#include "Contact/Group/Controller/SetViewBase.h"

#include <memory>

class NotificationObservers;
class QLineEdit;

// The settings tab of a group page for an ordinary member: the group's message alerts and the
// quit button. The contacts side also shows the group's name and follows renames.
class SetViewContrller : public SetViewBase
{
    Q_OBJECT
public:
    explicit SetViewContrller(QWidget* parent = nullptr);
    ~SetViewContrller() override;

    void setMyGroup(const AppGroupPtr& group);
    // The quit button's action.
    void quiteRoom();
    // Contacts side: the group read again from the store after a rename.
    void refresh();

    // Contacts side only; none on the chat side.
    QLineEdit* groupNameTextField() const { return m_groupNameTextField; }

protected:
    SetViewContrller(Side side, QWidget* parent);
    QString leaveFailureText() const override;

private:
    std::unique_ptr<NotificationObservers> m_observers;
    QLineEdit* m_groupNameTextField = nullptr;
};
