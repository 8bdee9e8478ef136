/*
 * Puts the helper conversation's page together from its split frame, message list and input pane.
 * The base class holds the three parts, and the typed accessors cast them back to the classes
 * passed to its constructor.
 */
#include "Message/helper/HelperChatViewController.h"

#include "Message/helper/HelperInputViewController.h"
#include "Message/helper/HelperMessageViewController.h"
#include "Message/helper/HelperSplitViewController.h"

HelperChatViewController::HelperChatViewController(QWidget* parent)
    : SplitConversationPage(QStringLiteral("helperChat"), new HelperSplitViewController,
                            new HelperMessageViewController, new HelperInputViewController, parent)
{
    // Called here because the overrides below are not yet in effect while the base constructor
    // runs.
    buildPage();
}

HelperSplitViewController* HelperChatViewController::splitVC() const
{
    return static_cast<HelperSplitViewController*>(splitFrame());
}

HelperMessageViewController* HelperChatViewController::msgVC1() const
{
    return static_cast<HelperMessageViewController*>(listController());
}

HelperInputViewController* HelperChatViewController::inputVC1() const
{
    return static_cast<HelperInputViewController*>(inputController());
}

QString HelperChatViewController::nameItem(int width) const
{
    return QStringLiteral("label;11;24;%1;17;;default;14;72,72,72,1;left").arg(width);
}

QRect HelperChatViewController::nameLabelFrame(int width) const
{
    // 11 from the left, 24 up from the bar's bottom edge, 17 high.
    return QRect(11, kHeaderHeight - 24 - 17, std::max(0, width - 11), 17);
}

void HelperChatViewController::shareViewModel()
{
    // Both panes then share one model, so this has to run after the list has made its own.
    inputVC1()->setHelperMsgModel(msgVC1()->helperMsgModel());
}
