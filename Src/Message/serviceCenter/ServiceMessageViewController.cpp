#include "Message/serviceCenter/ServiceMessageViewController.h"

#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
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
            if (self && DispatchQueue::main().isCurrent())
                self->updataInsertData(note);
        });
}

ServiceMessageViewController::~ServiceMessageViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_pullObserver);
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
