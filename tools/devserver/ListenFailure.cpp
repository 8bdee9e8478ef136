/*
 * Sets both outputs on every call, so neither pointer may be null; a busy port gives text shaped
 * like "port taken: kind address:port: reason".
 */
#include "ListenFailure.h"

void describeListenFailure(const QString& kind, const QHostAddress& address, quint16 port,
                           QAbstractSocket::SocketError socketError, const QString& reason,
                           QString* error, bool* portTaken)
{
    *portTaken = socketError == QAbstractSocket::AddressInUseError;
    *error =
        QStringLiteral("%1%2 %3:%4: %5")
            .arg(*portTaken ? QStringLiteral("port taken: ") : QString(), kind, address.toString())
            .arg(port)
            .arg(reason);
}
