/*
 * Builds the message tab and switches its pages. The list pane calls in through ChatUserVCDelegate
 * with a user or a session item; each switch hides all pages first, then shows and loads the
 * matching one and records the peer's JID in XMPPManager as the open conversation. The pages are
 * created once and reused, so a switch changes visibility and data, not widgets.
 */
#include "Message/Main/Controller/MainSplitViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Views/AppView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Controller/ChatBaseViewController.h"
#include "Message/Main/Controller/ChatUserViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/chat/MyChatViewController.h"
#include "Message/groupChat/GroupChatViewController.h"
#include "Message/helper/HelperChatViewController.h"
#include "Message/serviceCenter/NoticeChatViewController.h"
#include "Message/serviceCenter/ServiceChatViewController.h"

#include <QtCore/QEvent>

MainSplitViewController::MainSplitViewController(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("MsgSplitVC"));
    viewDidLoad();
}

MainSplitViewController::~MainSplitViewController()
{
    // Ends the observation before the base class destroys the child widgets, so no notification
    // can reach pages already gone.
    delete m_observers;
}

void MainSplitViewController::viewDidLoad()
{
    setChildrenCollapsible(false);
    setHandleWidth(1);
    m_chatUserItem = new ChatUserViewController(this);
    m_showInfoItem = new AppView(this);
    m_showInfoItem->setObjectName(QStringLiteral("showInfoItem"));
    addWidget(m_chatUserItem);
    addWidget(m_showInfoItem);
    m_chatUserItem->setDelegate(this);
    // The newer sizing: the pane has a fixed width, the page host takes the rest.
    m_chatUserItem->setFixedWidth(kPaneWidth);
    m_showInfoItem->setMinimumWidth(kPageHostMinimum);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);

    m_showInfoItem->setBackgroundColor(QColor(Qt::white));
    m_showInfoItem->setCanDrag(true);
    m_showInfoItem->installEventFilter(this);

    // The order is fixed by the accessors, which read m_pages by index: groupChatVC(), for one, is
    // index 1.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        ChatBaseViewController* page = nullptr;
        if (i == 0)
            page = new MyChatViewController(m_showInfoItem);
        else if (i == 1)
            page = new GroupChatViewController(m_showInfoItem);
        else if (i == 2)
            page = new HelperChatViewController(m_showInfoItem);
        else if (i == 3)
            page = new ServiceChatViewController(m_showInfoItem);
        else
            page = new NoticeChatViewController(m_showInfoItem);
        page->setGeometry(m_showInfoItem->rect());
        // Hidden explicitly, or Qt would show the page together with its host.
        page->hide();
        m_pages[i] = page;
    }

    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("emptySessionItem"),
                         [this](const Notification&) { showBaseInfo(); });
}

bool MainSplitViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The pages grow and shrink with the host.
    if (watched == m_showInfoItem && event->type() == QEvent::Resize) {
        for (ChatBaseViewController* page : m_pages)
            page->setGeometry(m_showInfoItem->rect());
    }
    // The event is only watched, not consumed; the host still handles its own resize.
    return QSplitter::eventFilter(watched, event);
}

void MainSplitViewController::hideAllPages()
{
    for (ChatBaseViewController* page : m_pages)
        page->hide();
}

ChatBaseViewController* MainSplitViewController::visiblePage() const
{
    for (ChatBaseViewController* page : m_pages) {
        // isHidden tells whether the page itself was hidden, so an open page is found even while
        // the whole tab is off screen, when isVisible would be false.
        if (!page->isHidden())
            return page;
    }
    return nullptr;
}

void MainSplitViewController::changeViewControllerUser(const AppUserPtr& user,
                                                       const NBSessionItemPtr& sessionItem)
{
    // Done before the null check, so a null user leaves the host empty.
    hideAllPages();
    if (!user)
        return;
    ChatBaseViewController* page = nullptr;
    // Types without a case, such as 3, show no page, yet the JID below is still recorded.
    switch (user->infoType) {
    case 0:
        page = myChatVC();
        break;
    case 1:
        page = groupChatVC();
        break;
    case 2:
        page = noticeChatVC();
        break;
    case 4:
        page = helperChatVC();
        break;
    default:
        break;
    }
    if (page) {
        page->show();
        // The item must be in place before loadData, since the group's list decides on its mention
        // banner while loading.
        if (page == groupChatVC())
            page->setSeesionItem(sessionItem);
        page->loadData(user);
    }
    // MessageTableViewController compares file messages with this JID to decide whether to post
    // their transfer notifications.
    XMPPManager::sharedInstance().nowChatUserJID = user->Jid;
}

void MainSplitViewController::changeViewControllerItem(const NBSessionItemPtr& item)
{
    hideAllPages();
    if (!item)
        return;
    // An item without a peer still shows the service page, loaded with null, and clears the open
    // JID, so file reports match no conversation.
    const AppUserPtr peer = item->toUser();
    serviceChatVC()->show();
    serviceChatVC()->loadData(peer);
    XMPPManager::sharedInstance().nowChatUserJID = peer ? peer->Jid : QString();
}

void MainSplitViewController::showBaseInfo()
{
    hideAllPages();
}
