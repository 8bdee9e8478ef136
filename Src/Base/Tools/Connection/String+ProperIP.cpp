/*
 * Turns a host name into address text, preferring IPv6, in a blocking and a callback form that
 * share one filter over the lookup's results; neither uses the port number.
 */
#include "Base/Tools/Connection/String+ProperIP.h"

#include <QtCore/QMetaObject>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

namespace StringProperIP {

namespace {

QString lastIPv6(const QHostInfo& info)
{
    QString last;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            last = address.toString();
    }
    return last;
}

} // namespace

QString NB_getProperIPWithAddressWithport(const QString& host, quint16)
{
    // A numeric address resolves to itself; skip the lookup.
    if (host.isEmpty() || !QHostAddress(host).isNull())
        return host;
    const QString last = lastIPv6(QHostInfo::fromName(host));
    return last.isEmpty() ? host : last;
}

void NB_getProperIPWithAddressWithport(const QString& host, quint16, QObject* context,
                                       std::function<void(const QString& address)> done)
{
    if (!context || !done)
        return;
    if (host.isEmpty() || !QHostAddress(host).isNull()) {
        // Queued even though the answer is known, so a caller can finish its own setup before done
        // runs, as with a real lookup.
        QMetaObject::invokeMethod(
            context, [done, host] { done(host); }, Qt::QueuedConnection);
        return;
    }
    QHostInfo::lookupHost(host, context, [done, host](const QHostInfo& info) {
        QString address = lastIPv6(info);
        // A host with IPv4 results alone gets its first address here, while the blocking form
        // hands the host name back.
        if (address.isEmpty() && !info.addresses().isEmpty())
            address = info.addresses().first().toString();
        done(address.isEmpty() ? host : address);
    });
}

} // namespace StringProperIP
