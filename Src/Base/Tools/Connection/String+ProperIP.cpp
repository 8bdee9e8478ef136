#include "Base/Tools/Connection/String+ProperIP.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

namespace StringProperIP {

QString NB_getProperIPWithAddressWithport(const QString& host, quint16)
{
    // A numeric address resolves to itself; skip the lookup.
    if (host.isEmpty() || !QHostAddress(host).isNull())
        return host;
    const QHostInfo info = QHostInfo::fromName(host);
    QString last;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            last = address.toString();
    }
    return last.isEmpty() ? host : last;
}

} // namespace StringProperIP
