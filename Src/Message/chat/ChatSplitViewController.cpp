/*
 * Gives the ChatFrameSplitView base its three fixed names and adds no other construction steps.
 */
#include "Message/chat/ChatSplitViewController.h"

ChatSplitViewController::ChatSplitViewController(QWidget* parent)
    : ChatFrameSplitView(QStringLiteral("ChatSplitVC"),
                         QStringLiteral("MessageTableViewController"),
                         QStringLiteral("InputViewController"), parent)
{}
