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

SplitConversationPage::SplitConversationPage(const QString& identifier, ChatFrameSplitView* frame,
                                             ChatBaseMessageViewController* list,
                                             ChatBaseInputViewContrller* input, QWidget* parent)
    : ChatBaseViewController(identifier, parent, OwnLayout{}), m_frame(frame), m_list(list),
      m_input(input)
{}

SplitConversationPage::~SplitConversationPage()
{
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
    if (!m_header)
        return;
    const int w = width(), h = height();
    // The bar keeps its height and distance from the top and takes the page's width.
    m_header->setGeometry(0, 0, w, kHeaderHeight);
    m_nameLabel->setGeometry(nameLabelFrame(w));
    m_frame->setGeometry(0, kHeaderHeight, w, std::max(0, h - kHeaderHeight));
}

void SplitConversationPage::storeDraft()
{
    const AppUserPtr peer = chatUser();
    if (peer && !peer->Jid.isEmpty())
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
    const AppUserPtr peer = chatUser();
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!peer || peer->Jid.isEmpty() || !me || me->profileId.isEmpty())
        return;
    // Already the open conversation on this terminal: nothing new to tell the server.
    if (m_registeredJid == peer->Jid && m_registeredProfile == me->profileId)
        return;
    m_registeredJid = peer->Jid;
    m_registeredProfile = me->profileId;
    // The request goes out on the stream's own queue; nothing here waits for it.
    XMPPManager::sharedInstance().registerConversation(m_registeredJid, 1);
}

void SplitConversationPage::unRegisterConversation()
{
    const QString jid = std::exchange(m_registeredJid, QString());
    const QString profile = std::exchange(m_registeredProfile, QString());
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Signed out since: the sign-out told the server.
    if (jid.isEmpty() || !me || me->profileId != profile)
        return;
    XMPPManager::sharedInstance().registerConversation(jid, 0);
}
