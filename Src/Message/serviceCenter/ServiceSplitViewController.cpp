/*
 * Passes the split's own name and the names of its two panes to ChatFrameSplitView.
 */
#include "Message/serviceCenter/ServiceSplitViewController.h"

ServiceSplitViewController::ServiceSplitViewController(QWidget* parent)
    : ChatFrameSplitView(QStringLiteral("serviceChatSplit"),
                         QStringLiteral("ServiceMessageViewController"),
                         QStringLiteral("ServiceInputViewController"), parent)
{}
