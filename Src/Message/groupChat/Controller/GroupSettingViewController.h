#pragma once

#include "Contact/Group/Controller/SetViewContrller.h"

// The member settings of the group chat's details window: the contacts side's page, closing its
// window where that one announces the group gone.
class GroupSettingViewController : public SetViewContrller
{
    Q_OBJECT
public:
    explicit GroupSettingViewController(QWidget* parent = nullptr);
};
