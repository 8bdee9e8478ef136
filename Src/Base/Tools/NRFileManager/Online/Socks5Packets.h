#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

// The SOCKS5 blocks of a XEP-0065 bytestream, read from the bytes a socket holds so far. Each
// reader says whether the block is complete, how many bytes it took and, for a block that can
// never be right, why. No I/O of its own.
namespace Socks5Packets {

struct Read
{
    enum Status { NeedMore, Ok, Bad };
    Status status = NeedMore;
    qsizetype consumed = 0; // with Ok
    QString reason;         // with Bad
};

// Client side: the server's method choice, which must be "no authentication".
Read readMethodChoice(QByteArrayView bytes);
// Client side: the head of the server's reply to CONNECT (version, success, domain name
// address). `addressLength` gets the bytes of address and port that follow it.
Read readReplyHead(QByteArrayView bytes, int* addressLength);

// Server side: the client's greeting; "no authentication" must be among its methods (`noAuth`).
// A greeting without it is complete (Ok) but is to be refused.
Read readGreeting(QByteArrayView bytes, bool* noAuth);
// Server side: the client's CONNECT to a domain name, which must be `hash` with port 0.
Read readConnectRequest(QByteArrayView bytes, const QByteArray& hash);

} // namespace Socks5Packets
