/*
 * Clears the owner flag after a transfer before rebuilding the grid from the cache.
 */
#include "Message/groupChat/Controller/GroupMemberInfoViewController.h"

GroupMemberInfoViewController::GroupMemberInfoViewController(QWidget* parent)
    : MemberViewController(Side::Chat, parent)
{}

void GroupMemberInfoViewController::transferFinished()
{
    setIsOwner(false);
    refreshFromCache();
}
