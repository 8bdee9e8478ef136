#pragma once

#include "Contact/Group/Controller/SetViewContrller.h"

// The member settings of the group chat's details window: the contacts side's page without the
// name field, closing its window once the user left the group.
class GroupSettingViewController : public SetViewContrller
{
    Q_OBJECT
public:
    explicit GroupSettingViewController(QWidget* parent = nullptr);
};
