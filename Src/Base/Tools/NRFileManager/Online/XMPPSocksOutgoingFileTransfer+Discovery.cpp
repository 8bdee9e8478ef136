/*
 * Finds out by discovery queries what a SOCKS5 file transfer can use. One branch asks the
 * recipient for its features and makes the SI offer if both required ones are there. The other
 * walks from the server's item list to an identity check per item, then to the address of an item
 * that is a bytestreams proxy, with each answer starting the next query. Addresses found gather in
 * m_streamHosts, which is then offered to the recipient. The proxy steps share one helper for
 * timeouts and errors, so their own code sees only answers without an error.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/Socks5ServerSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <cmath>
#include <limits>

namespace NS = XMPPFileNamespaces;

namespace {

XMLElementPtr element(const QString& name, const QString& xmlns = {})
{
    return XMLElement::create(name, xmlns);
}

} // namespace

// Builds a get request whose query child is empty apart from its namespace; the namespace alone
// says what is asked. The id is new on each call, so that an answer can be matched with one
// request.
XMLElementPtr XMPPSocksOutgoingFileTransfer::discoRequest(const QString& to, const QString& xmlns)
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("get"));
    iq->setAttribute(QStringLiteral("to"), to);
    iq->setAttribute(QStringLiteral("id"), newStreamId());
    iq->addChild(element(QStringLiteral("query"), xmlns));
    return iq;
}

// Expects a non-null error element. A code attribute that is not a number becomes 0, which is what
// toLongLong gives on a failed conversion. The reason text stays empty because the error object
// already carries the message.
void XMPPSocksOutgoingFileTransfer::failWithErrorElement(const XMLElementPtr& error)
{
    failWithReason({},
                   localErrorWithMessage(XMPPFileNegotiation::errorText(error),
                                         error->attribute(QStringLiteral("code")).toLongLong()));
}

void XMPPSocksOutgoingFileTransfer::queryRecipientDiscoInfo()
{
    perform([this] {
        // Only a weak reference goes into the callback, so a request still waiting for its answer
        // does not keep the transfer alive. An answer that comes after the transfer is gone is
        // dropped.
        const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
        sendTracked(
            discoRequest(m_recipient, NS::discoInfo()), limits().requestMs,
            [weak](const XMLElementPtr& answer) {
                const auto self = weak.lock();
                if (!self)
                    return;
                if (!answer) {
                    self->failWithReason(
                        QStringLiteral("Timeout waiting for recipient `disco#info` response."));
                    return;
                }
                if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
                    self->failWithErrorElement(error);
                    return;
                }
                // An answer without a matching query gives an empty list below. Both flags then
                // stay false, and the outcome is the same as for a recipient that lacks the
                // features.
                const XMLElementPtr query =
                    answer->elementForName(QStringLiteral("query"), NS::discoInfo());
                bool si = false;
                bool profile = false;
                for (const XMLElementPtr& feature :
                     query ? query->elementsForName(QStringLiteral("feature"))
                           : QList<XMLElementPtr>()) {
                    const QString var = feature->attribute(QStringLiteral("var"));
                    // The flags can only go from false to true, so the order of the features and
                    // any duplicates make no difference.
                    si = si || var == NS::si();
                    profile = profile || var == NS::fileTransfer();
                }
                if (si && profile) {
                    self->querySIOffer();
                    self->m_streamMethods |= MethodSOCKS5;
                    return;
                }
                // Told directly; the transfer itself stays as it is.
                const auto me = self->self();
                const Error error = localErrorWithMessage(QStringLiteral(
                    "Unable to send SI offer; the recipient doesn't have the required "
                    "features."));
                self->m_delegates.invoke(
                    [me, error](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                        delegate->xmppSocksOutgoingFileTransferDidFail(me, error);
                    });
            });
    });
}

// Runs next only for an answer without an error child; a timeout or an error ends in
// failWithReason with the caller's text. The query handed to next is null when the answer has no
// query in the requested namespace, so each step has to test it.
void XMPPSocksOutgoingFileTransfer::sendProxyDiscovery(const QString& jid, const QString& xmlns,
                                                       const QString& timeoutText,
                                                       const QString& errorText,
                                                       ProxyDiscoveryStep next)
{
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(
        discoRequest(jid, xmlns), limits().requestMs,
        [weak, xmlns, timeoutText, errorText, next = std::move(next)](const XMLElementPtr& answer) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!answer) {
                self->failWithReason(timeoutText);
                return;
            }
            if (answer->elementForName(QStringLiteral("error"))) {
                self->failWithReason(errorText);
                return;
            }
            // The strong reference in self keeps the transfer alive during this call only. A step
            // that starts later work must not hold on to the reference it is given.
            next(*self, answer, answer->elementForName(QStringLiteral("query"), xmlns));
        });
}

void XMPPSocksOutgoingFileTransfer::queryProxyDiscoItems()
{
    perform([this] {
        QString domain = ownJID();
        domain = domain.mid(domain.indexOf(QLatin1Char('@')) + 1);
        domain =
            domain.left(domain.indexOf(QLatin1Char('/')) < 0 ? domain.size()
                                                             : domain.indexOf(QLatin1Char('/')));
        sendProxyDiscovery(domain, NS::discoItems(),
                           QStringLiteral("Timeout waiting for proxy `disco#items` response."),
                           QStringLiteral("There was an error with the disco#items request."),
                           [](XMPPSocksOutgoingFileTransfer& self, const XMLElementPtr&,
                              const XMLElementPtr& query) {
                               if (!query)
                                   return;
                               // One info query is started per item without waiting for the one
                               // before, so the answers can come back in any order.
                               for (const XMLElementPtr& item :
                                    query->elementsForName(QStringLiteral("item"))) {
                                   const QString jid = item->attribute(QStringLiteral("jid"));
                                   if (!jid.isEmpty() && !jid.startsWith(QLatin1String("null")))
                                       self.queryProxyDiscoInfoWithJID(jid);
                               }
                           });
    });
}

// Asks one item what it is and goes on to its address if it is a bytestreams proxy. Other kinds of
// service end here quietly, since a server's item list normally holds more than proxies.
void XMPPSocksOutgoingFileTransfer::queryProxyDiscoInfoWithJID(const QString& jid)
{
    perform([this, jid] {
        sendProxyDiscovery(
            jid, NS::discoInfo(),
            QStringLiteral("Timeout waiting for proxy `disco#info` response."),
            QStringLiteral("There was an error with the disco#info request."),
            [](XMPPSocksOutgoingFileTransfer& self, const XMLElementPtr& answer,
               const XMLElementPtr& query) {
                if (!query)
                    return;
                for (const XMLElementPtr& identity :
                     query->elementsForName(QStringLiteral("identity"))) {
                    // Category and type must match on the same identity element. The address query
                    // goes to the sender named in the answer, not to the JID captured when asking.
                    if (identity->attribute(QStringLiteral("category")) == QLatin1String("proxy") &&
                        identity->attribute(QStringLiteral("type")) == QLatin1String("bytestreams"))
                        self.queryProxyAddressWithJID(answer->attribute(QStringLiteral("from")));
                }
            });
    });
}

void XMPPSocksOutgoingFileTransfer::queryProxyAddressWithJID(const QString& jid)
{
    perform([this, jid] {
        sendProxyDiscovery(
            jid, NS::proxyList(),
            QStringLiteral("Timeout waiting for proxy address discovery response."),
            QStringLiteral("There was an issue with the proxy address query."),
            [](XMPPSocksOutgoingFileTransfer& self, const XMLElementPtr&,
               const XMLElementPtr& query) {
                // A missing query and a query without a streamhost both end up as a null host, and
                // here that fails the transfer, whereas the two earlier steps simply stop on a
                // missing query.
                const XMLElementPtr host =
                    query ? query->elementForName(QStringLiteral("streamhost")) : nullptr;
                if (!host) {
                    self.failWithReason(QStringLiteral("There must be at least one streamhost."));
                    return;
                }
                // A new element with just these three attributes keeps the list independent of the
                // received answer. That matters because entries in m_streamHosts may have their
                // port rewritten later.
                XMLElementPtr copy = element(QStringLiteral("streamhost"));
                for (const QString& name :
                     {QStringLiteral("jid"), QStringLiteral("host"), QStringLiteral("port")})
                    copy->setAttribute(name, host->attribute(name));
                // The offer goes out as soon as an address is known and holds the whole list so
                // far. A second proxy therefore leads to a second offer that also names the first.
                self.m_streamHosts << copy;
                self.sendStreamHostsAndWaitForConnection();
            });
    });
}
