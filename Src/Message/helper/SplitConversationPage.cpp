/*
 * Runs a conversation page made of a header bar over a split of message list and input pane. A
 * derived class supplies the parts and calls buildPage(), which has to come before loadData()
 * because that uses the name label unchecked. Loading another peer or hiding the page stores the
 * draft and closes the open mark; loading a peer, or showing the page again for the app's current
 * session, opens it.
 */
#include "Message/helper/SplitConversationPage.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Message/Main/Controller/ChatBaseMessageViewController.h"
#include "Message/Main/Controller/ChatFrameSplitView.h"
#include "Message/chat/ChatBaseInputViewContrller.h"
#include "Message/chat/MyTextView.h"

#include <utility>

// buildPage() is not called here: it needs the pure virtual nameItem() and nameLabelFrame(), which
// a derived class answers only once its own constructor runs.
SplitConversationPage::SplitConversationPage(const QString& identifier, ChatFrameSplitView* frame,
                                             ChatBaseMessageViewController* list,
                                             ChatBaseInputViewContrller* input, QWidget* parent)
    : ChatBaseViewController(identifier, parent, OwnLayout{}), m_frame(frame), m_list(list),
      m_input(input)
{}

SplitConversationPage::~SplitConversationPage()
{
    // The input pane points back at this page, and child widgets are deleted later, in the QWidget
    // destructor, when this part of the object is already gone.
    m_input->setDelegate(nullptr);
}

void SplitConversationPage::buildPage()
{
    m_header = new AppView(this);
    m_header->setObjectName(QStringLiteral("chatHeader"));
    m_header->setBackgroundColor(QColor(247, 247, 247));
    m_header->setGeometry(0, 0, std::max(width(), 600), kHeaderHeight);
    QList<QWidget*> controls;
    LayoutItemBuilder::createControls(m_header, controls, {nameItem(m_header->width())}, this);
    m_nameLabel = qobject_cast<AppLabel*>(controls.value(0));
    // An empty list or a control of another class gives null here, so a plain label stands in.
    if (!m_nameLabel)
        m_nameLabel = new AppLabel(m_header);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));

    m_frame->setParent(this);
    m_frame->setRecordView(m_list);
    m_frame->setInputView(m_input);
    m_input->setDelegate(this);
    setPageParts(m_nameLabel, m_frame);
    layoutPage();
}

void SplitConversationPage::resizeEvent(QResizeEvent* event)
{
    ChatBaseViewController::resizeEvent(event);
    layoutPage();
}

void SplitConversationPage::layoutPage()
{
    // A resize can arrive before buildPage() has made the parts.
    if (!m_header)
        return;
    const int w = width(), h = height();
    // The bar keeps its height and distance from the top and takes the page's width.
    m_header->setGeometry(0, 0, w, kHeaderHeight);
    m_nameLabel->setGeometry(nameLabelFrame(w));
    // A page 600 high leaves 535 for the split; one lower than the header leaves 0, not a negative
    // height.
    m_frame->setGeometry(0, kHeaderHeight, w, std::max(0, h - kHeaderHeight));
}

void SplitConversationPage::storeDraft()
{
    // A peer without a JID has no draft to keep: the input pane skips it.
    if (const AppUserPtr peer = chatUser())
        m_input->storeDraftForJid(peer->Jid);
}

void SplitConversationPage::loadData(const std::shared_ptr<AppUser>& user)
{
    if (!user)
        return;
    // The page serves every conversation of its kind: the one being left keeps its unsent
    // text and is no longer the open one.
    const AppUserPtr previous = chatUser();
    if (previous && !previous->Jid.isEmpty() && previous->Jid != user->Jid) {
        // Both calls come before the base class takes the new user, while chatUser() still gives
        // the peer being left.
        storeDraft();
        unRegisterConversation();
    }
    m_nameLabel->setText(user->nickName);
    m_list->unReadView()->hide();
    m_list->loadData(user);
    MyTextView* text = m_input->myTextView();
    if (isVisible())
        text->setFocus();
    shareViewModel();
    // The same peer again keeps what is being typed.
    if (!previous || previous->Jid != user->Jid) {
        text->clear();
        m_input->restoreDraftForJid(user->Jid);
        text->ensureCursorVisible();
    }
    m_input->loadData(user);
    ChatBaseViewController::loadData(user);
    registerConversation();
}

void SplitConversationPage::showEvent(QShowEvent* event)
{
    ChatBaseViewController::showEvent(event);
    const AppUserPtr peer = chatUser();
    // Being shown is not enough: unless the app's current session is this peer, the conversation
    // stays unregistered.
    if (peer && !peer->Jid.isEmpty() && AppCenter::sharedInstance().currenSessionJid() == peer->Jid)
        registerConversation();
}

void SplitConversationPage::hideEvent(QHideEvent* event)
{
    ChatBaseViewController::hideEvent(event);
    unRegisterConversation();
    storeDraft();
}

void SplitConversationPage::registerConversation()
{
    m_openMark.open(chatUser(), OpenConversationMark::Repeat::OnChange);
}

void SplitConversationPage::unRegisterConversation()
{
    m_openMark.close();
}
