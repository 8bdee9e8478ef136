/*
 * Sets up the helper conversation's split frame by giving ChatFrameSplitView its name and those of
 * the two panes.
 */
#include "Message/helper/HelperSplitViewController.h"

HelperSplitViewController::HelperSplitViewController(QWidget* parent)
    : ChatFrameSplitView(QStringLiteral("helperChatSplit"),
                         QStringLiteral("HelperMessageViewController"),
                         QStringLiteral("HelperInputViewController"), parent)
{}
