#pragma once

#include "Contact/Group/Controller/MemberViewController.h"

// The member grid of a group chat's details window: the contacts-side grid with the chat side's
// admin notifications, and after a confirmed transfer it takes the member's controls at once.
class GroupMemberInfoViewController : public MemberViewController
{
    Q_OBJECT
public:
    explicit GroupMemberInfoViewController(QWidget* parent = nullptr);

protected:
    void transferFinished() override;
};
