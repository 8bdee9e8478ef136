/*
 * Feeds a service account's messages into the inherited list. loadData subscribes one shared
 * handler to two agent signals, and the handler admits messages whose sender or receiver is the
 * open account. Separately, a "pullToRefresh" notification resets the header cell and starts a
 * delay, after which continueLoad ends the loading state.
 */
#include "Message/serviceCenter/ServiceMessageViewController.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

ServiceMessageViewController::ServiceMessageViewController(QWidget* parent)
    : ChatBaseMessageViewController(parent)
{
    setObjectName(QStringLiteral("ServiceMessageViewController"));
    clipView()->setType(MessageClipView::Service);
    QPointer<ServiceMessageViewController> self(this);
    m_pullObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("pullToRefresh"), [self](const Notification& note) {
            // A note posted off the main thread is dropped, not forwarded, because the handler
            // touches widgets.
            if (self && DispatchQueue::main().isCurrent())
                self->updataInsertData(note);
        });
}

ServiceMessageViewController::~ServiceMessageViewController()
{
    m_serviceMessages.dispose();
    m_serviceCopies.dispose();
    NotificationCenter::defaultCenter().removeObserver(m_pullObserver);
}

void ServiceMessageViewController::loadData(const AppUserPtr& user)
{
    // The old subscriptions end before the base switches user; a null user or empty Jid then
    // leaves the list with none.
    m_serviceMessages.dispose();
    m_serviceCopies.dispose();
    ChatBaseMessageViewController::loadData(user);
    if (!user || user->Jid.isEmpty())
        return;
    QPointer<ServiceMessageViewController> self(this);
    const QString peer = user->Jid;
    NBUserAgent& agent = NBUserAgent::sharedInstance();
    const auto show = [self, peer](const AppMessagePtr& message) {
        // The peer captured at subscription must still be the list's user, so a late delivery for
        // an earlier account is dropped.
        if (!self || !message || !self->chatMsgModel() || !self->baseUser() ||
            self->baseUser()->Jid != peer)
            return;
        // The part after the slash is ignored: "a@b/pc" matches the peer "a@b".
        if (message->fromUser.section(u'/', 0, 0) == peer ||
            message->toUser.section(u'/', 0, 0) == peer)
            self->chatMsgModel()->addMessage(message);
    };
    m_serviceMessages = agent.serviceMsgSingal().subscribeOnMain(show);
    // Copies of what this account sent: from another terminal, or late after a send gave up.
    m_serviceCopies = agent.servicePcSyncMsgSingal().subscribeOnMain(show);
}

void ServiceMessageViewController::updataInsertData(const Notification& note)
{
    if (note.userInfo.value(QStringLiteral("info")).toString() != QLatin1String("service"))
        return;
    if (cell())
        cell()->loadInfo(nullptr);
    QTimer::singleShot(scaledDelay(kContinueLoadMs), this, [this] { continueLoad(); });
}

void ServiceMessageViewController::continueLoad()
{
    clipView()->setIsLoading(false);
}
