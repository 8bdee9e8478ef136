// ctest-label: net
// ctest-timeout: 60
// A peer of a relayed online transfer that vanishes while the proxy writes to it: the server
// goes on (its relay sees a write fail, nothing more) and answers its control socket.
#include "DemoServerTest.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>

namespace {

class RelayPeerGoneNetTest : public DemoServerTest
{
protected:
    // A SOCKS5 CONNECT to the proxy for that address; false when it was not granted.
    static bool socksConnect(QTcpSocket& socket, const QString& host, quint16 port,
                             const QByteArray& address)
    {
        socket.connectToHost(host, port);
        if (!socket.waitForConnected(3000))
            return false;
        socket.write(QByteArray("\x05\x01\x00", 3));
        QByteArray connect("\x05\x01\x00\x03", 4);
        connect.append(char(address.size()));
        connect.append(address);
        connect.append("\x00\x00", 2);
        socket.write(connect);
        const qsizetype expected = 2 + 5 + address.size() + 2;
        TestSupport::waitUntil([&] { return socket.bytesAvailable() >= expected; }, 5000);
        const QByteArray reply = socket.read(expected);
        return reply.size() == expected && reply.startsWith(QByteArray("\x05\x00\x05\x00", 4));
    }
};

TEST_F(RelayPeerGoneNetTest, AVanishedTargetLeavesTheServerAnswering)
{
    const QString started = server->command(QStringLiteral("bytestream-proxy"));
    ASSERT_TRUE(started.startsWith(QStringLiteral("OK "))) << started.toStdString();
    const quint16 port = started.mid(3).toUShort();
    RawTerminal initiator(*server);
    const QString from = initiator.signIn(QStringLiteral("13900000001"), QStringLiteral("demo1234"),
                                          QStringLiteral("pc_win"));
    ASSERT_FALSE(from.isEmpty());
    const QString to = QStringLiteral("100002@q/pc_win");
    const QString sid = QStringLiteral("gone-1");
    const QByteArray hash =
        QCryptographicHash::hash((sid + from + to).toUtf8(), QCryptographicHash::Sha1).toHex();

    QTcpSocket target, source;
    ASSERT_TRUE(socksConnect(target, server->address(), port, hash));
    ASSERT_TRUE(socksConnect(source, server->address(), port, hash));
    const XMLElementPtr activated =
        ask(initiator, QStringLiteral("act"),
            QStringLiteral("<iq type='set' id='act' to='proxy.q'><query "
                           "xmlns='http://jabber.org/protocol/bytestreams' sid='%1'><activate>%2"
                           "</activate></query></iq>")
                .arg(sid, to));
    ASSERT_TRUE(activated);
    ASSERT_EQ(activated->attribute(QStringLiteral("type")), QStringLiteral("result"));

    // The target reads nothing while the source writes, then goes away with bytes unread.
    const QByteArray chunk(1 << 20, 'x');
    for (int i = 0; i < 16; ++i)
        source.write(chunk);
    TestSupport::waitUntil([&] { return source.bytesToWrite() < 8 * chunk.size(); }, 5000);
    target.abort();
    TestSupport::waitUntil([&] { return source.bytesToWrite() == 0; }, 2000);
    for (int i = 0; i < 4; ++i)
        source.write(chunk);
    TestSupport::waitUntil([&] { return source.state() != QAbstractSocket::ConnectedState; },
                           10000);

    EXPECT_TRUE(server->isRunning()) << "the server ended";
    EXPECT_FALSE(server->command(QStringLiteral("accounts"), 5000).isEmpty());
    EXPECT_FALSE(server->waitForReport(QStringLiteral("proxy-relayed"), 5000).isEmpty());
}

} // namespace
