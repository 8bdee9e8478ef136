/*
 * Assembles the conversation page for a service account by handing a split view, a message list
 * and an input pane to the shared page base. The typed accessors cast the base's generic pointers
 * back to those classes, and shareViewModel uses two of them to give the input pane the list's
 * view model.
 */
#include "Message/serviceCenter/ServiceChatViewController.h"

#include "Message/serviceCenter/ServiceInputViewController.h"
#include "Message/serviceCenter/ServiceMessageViewController.h"
#include "Message/serviceCenter/ServiceSplitViewController.h"

ServiceChatViewController::ServiceChatViewController(QWidget* parent)
    : SplitConversationPage(QStringLiteral("serviceChat"), new ServiceSplitViewController,
                            new ServiceMessageViewController, new ServiceInputViewController,
                            parent)
{
    buildPage();
}

ServiceSplitViewController* ServiceChatViewController::splitVC() const
{
    // The cast is unchecked, so the constructor must go on passing a ServiceSplitViewController.
    return static_cast<ServiceSplitViewController*>(splitFrame());
}

ServiceMessageViewController* ServiceChatViewController::msgVC() const
{
    return static_cast<ServiceMessageViewController*>(listController());
}

ServiceInputViewController* ServiceChatViewController::inputVC() const
{
    return static_cast<ServiceInputViewController*>(inputController());
}

QString ServiceChatViewController::nameItem(int width) const
{
    return QStringLiteral("label;0;%1;%2;30;;default;20;72,72,72,1;mid")
        .arg(kHeaderHeight - 40)
        .arg(width);
}

// kHeaderHeight cancels out, so the top is 40 - 30 = 10 at any header height.
QRect ServiceChatViewController::nameLabelFrame(int width) const
{
    // The whole width, 25 up from the bar's bottom edge, 30 high, centred.
    return QRect(0, kHeaderHeight - (kHeaderHeight - 40) - 30, width, 30);
}

void ServiceChatViewController::shareViewModel()
{
    inputVC()->setChatMsgModel(msgVC()->chatMsgModel());
}
