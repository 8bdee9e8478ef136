/*
 * Runs the contacts side's member settings page as Side::Chat.
 */
#include "Message/groupChat/Controller/GroupSettingViewController.h"

GroupSettingViewController::GroupSettingViewController(QWidget* parent)
    : SetViewContrller(Side::Chat, parent)
{}
