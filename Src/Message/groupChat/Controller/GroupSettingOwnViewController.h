#pragma once

#include "Contact/Group/Controller/SetOwnerViewController.h"

// The owner and admin settings of the group chat's details window: the contacts side's page,
// closing its window once the user left or dismissed the group.
class GroupSettingOwnViewController : public SetOwnerViewController
{
    Q_OBJECT
public:
    explicit GroupSettingOwnViewController(QWidget* parent = nullptr);
};
