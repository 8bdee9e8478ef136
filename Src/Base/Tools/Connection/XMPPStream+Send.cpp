// The send pipeline: elements to the socket, or the failure report when the state forbids it.
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPStream+Private.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtNetwork/QTcpSocket>

using namespace XMPPStreamInternal;

void XMPPStream::Private::send(const XMLElementPtr& element)
{
    if (!element)
        return;
    const QString& name = element->name();
    const bool stanza = name == QLatin1String("iq") || name == QLatin1String("message") ||
                        name == QLatin1String("presence");
    const qint64 needed =
        stanza && stanzasNeedAuthentication ? StateAuthenticated : StateSocketConnected;
    if (state < needed || !socket) {
        failToSend(element);
        return;
    }
    TLOG_VERBOSE(QStringLiteral("send %1").arg(StanzaRedactor::format(element)));
    if (!write(element->compactXMLData())) {
        failToSend(element);
        return;
    }
    if (name == QLatin1String("iq")) {
        notify([s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidSendIQ(s, element); });
    } else if (name == QLatin1String("message")) {
        notify(
            [s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidSendMessage(s, element); });
    } else if (name == QLatin1String("presence")) {
        const QString type = element->attribute(QStringLiteral("type"));
        if ((type.isEmpty() || type == QLatin1String("available") ||
             type == QLatin1String("unavailable")) &&
            !element->hasAttribute(QStringLiteral("to")))
            myPresence = element;
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidSendPresence(s, element);
        });
    } else if (customElementNames.contains(name)) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidSendCustomElement(s, element);
        });
    }
}

void XMPPStream::Private::failToSend(const XMLElementPtr& element)
{
    const Error error = streamError(1, QString());
    const QString& name = element->name();
    if (name == QLatin1String("iq")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendIQ(s, element, error);
        });
    } else if (name == QLatin1String("message")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendMessage(s, element, error);
        });
    } else if (name == QLatin1String("presence")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendPresence(s, element, error);
        });
    }
}

bool XMPPStream::Private::write(const QByteArray& bytes)
{
    if (!socket || socket->write(bytes) != bytes.size())
        return false;
    bytesSent += quint64(bytes.size());
    lastSendReceiveTime = Clock::now();
    return true;
}

void XMPPStream::resendMyPresence()
{
    d->post([this] {
        const XMLElementPtr presence = d->myPresence;
        if (!presence)
            return;
        const QString type = presence->attribute(QStringLiteral("type"));
        if (type.isEmpty() || type == QLatin1String("available"))
            d->send(presence);
    });
}

void XMPPStream::sendElement(const XMLElementPtr& element)
{
    if (!element)
        return;
    if (d->queue.isCurrent())
        d->send(element);
    else
        d->post([this, element] { d->send(element); });
}
