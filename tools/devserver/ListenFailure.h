#pragma once

#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

// Describes a socket that could not bind; the text starts with "port taken: " when the port was
// busy, which callers report with their own exit code.
void describeListenFailure(const QString& kind, const QHostAddress& address, quint16 port,
                           QAbstractSocket::SocketError socketError, const QString& reason,
                           QString* error, bool* portTaken);
