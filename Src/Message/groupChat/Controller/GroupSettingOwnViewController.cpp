/*
 * Runs the contacts side's owner settings page as Side::Chat.
 */
#include "Message/groupChat/Controller/GroupSettingOwnViewController.h"

GroupSettingOwnViewController::GroupSettingOwnViewController(QWidget* parent)
    : SetOwnerViewController(Side::Chat, parent)
{}
