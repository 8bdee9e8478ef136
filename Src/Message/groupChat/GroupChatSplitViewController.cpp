/*
 * Hands ChatFrameSplitView the three strings that set this frame apart from others, and writes a
 * debug line when the frame is destroyed.
 */
#include "Message/groupChat/GroupChatSplitViewController.h"

#include "Platform/Log.h"

GroupChatSplitViewController::GroupChatSplitViewController(QWidget* parent)
    : ChatFrameSplitView(QStringLiteral("groupChatSplit"),
                         QStringLiteral("GroupMessageTableViewController"),
                         QStringLiteral("GroupInputViewController"), parent)
{}

GroupChatSplitViewController::~GroupChatSplitViewController()
{
    TLOG_DEBUG(QStringLiteral("-----------"));
}
