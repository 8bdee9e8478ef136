/*
 * Tests the negotiation that precedes a file transfer between two players: recognising the XMPP
 * stanzas, checking the offered size, hashing the stream identity, and running the SOCKS5
 * handshake from either end. The first tests pass XML text or plain values to static functions and
 * check what comes back. The two fixtures instead open real loopback connections, with the session
 * under test on one end and a raw socket sending hand-built bytes on the other. Session results
 * arrive through callbacks that write into an Outcome struct, so these tests wait on a condition
 * before checking it.
 */
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/Socks5ServerSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksFileTransfer.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using TestSupport::waitUntil;

namespace {

const QHostAddress Loopback(QStringLiteral("127.0.0.1"));

XMLElementPtr xml(const char* text)
{
    return XMLElement::parse(QByteArray(text));
}

// The %1 in the size attribute is filled in by offerWithSize(). The file element comes before the
// feature element, the order that isSIOfferIQ() asks for.
const char* const Offer =
    "<iq type='set' id='-17' from='200001@q/mac' to='200002@q/mac'>"
    "<si xmlns='http://jabber.org/protocol/si' id='-42' "
    "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
    "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='a.txt' size='%1'>"
    "<desc>Baal's Soulstone, obviously.</desc></file>"
    "<feature xmlns='http://jabber.org/protocol/feature-neg'/></si></iq>";

// The size goes in as text, not as a number, so that malformed values such as "12abc" or an empty
// attribute can reach the parser.
XMLElementPtr offerWithSize(const QString& size)
{
    return XMLElement::parse(QString::fromLatin1(Offer).arg(size));
}

} // namespace

TEST(OnlineNegotiationTest, RecognisesOffersAndStreamHostListsByTheirShape)
{
    struct Case
    {
        const char* name;
        const char* iq;
        bool offer;
        bool hosts;
    };
    // Each negative row differs from a matching stanza in one respect, so a failure names the rule
    // that broke. An offer needs type set and file followed by feature. A host list needs type
    // set, a sid attribute and a streamhost child; the sid may be empty, and the row without a
    // namespace still counts.
    const Case cases[] = {
        {"offer",
         "<iq type='set'><si xmlns='http://jabber.org/protocol/si'>"
         "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer'/>"
         "<feature xmlns='http://jabber.org/protocol/feature-neg'/></si></iq>",
         true, false},
        {"offer of type get",
         "<iq type='get'><si xmlns='http://jabber.org/protocol/si'>"
         "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer'/>"
         "<feature xmlns='http://jabber.org/protocol/feature-neg'/></si></iq>",
         false, false},
        {"feature before file",
         "<iq type='set'><si xmlns='http://jabber.org/protocol/si'>"
         "<feature xmlns='http://jabber.org/protocol/feature-neg'/>"
         "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer'/>"
         "</si></iq>",
         false, false},
        {"si without feature",
         "<iq type='set'><si xmlns='http://jabber.org/protocol/si'>"
         "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer'/>"
         "</si></iq>",
         false, false},
        {"host list",
         "<iq type='set'><query xmlns='http://jabber.org/protocol/bytestreams' sid='7'>"
         "<streamhost jid='a@q/mac' host='1.2.3.4' port='5'/></query></iq>",
         false, true},
        {"host list, empty sid", "<iq type='set'><query sid=''><streamhost/></query></iq>", false,
         true},
        {"sid without hosts", "<iq type='set'><query sid='7'/></iq>", false, false},
        {"hosts without sid", "<iq type='set'><query><streamhost/></query></iq>", false, false},
        {"host list as result", "<iq type='result'><query sid='7'><streamhost/></query></iq>",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XMLElementPtr iq = xml(c.iq);
        // Stops here if the stanza did not parse, since a null element would make the negative
        // rows pass for the wrong reason. Null input is checked separately after the loop.
        ASSERT_TRUE(iq);
        EXPECT_EQ(XMPPFileNegotiation::isSIOfferIQ(iq), c.offer);
        EXPECT_EQ(XMPPFileNegotiation::isStreamhostsListIQ(iq), c.hosts);
        // The in-band tests are one and the same.
        EXPECT_EQ(XMPPSocksIncomingFileTransfer::isIBBOpenRequestIQ(iq),
                  XMPPSocksIncomingFileTransfer::isIBBDataIQ(iq));
    }
    EXPECT_FALSE(XMPPFileNegotiation::isSIOfferIQ(nullptr));
    EXPECT_FALSE(XMPPFileNegotiation::isStreamhostsListIQ(nullptr));
}

// A refusal needs both error type cancel and a forbidden child; the two negative stanzas each
// break one of these. A bytestreams query counts as a TCP request when mode is missing or is TCP,
// but not when it is udp.
TEST(OnlineNegotiationTest, RefusalAndTcpRequestRecognisers)
{
    EXPECT_TRUE(NRFileManager::isRejectSocket(
        xml("<iq type='error' id='-5'><error code='404' type='cancel'>"
            "<forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
    EXPECT_FALSE(NRFileManager::isRejectSocket(
        xml("<iq type='error'><error type='modify'>"
            "<forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
    EXPECT_FALSE(NRFileManager::isRejectSocket(
        xml("<iq type='error'><error type='cancel'><item-not-found "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
    EXPECT_TRUE(NRFileManager::isTURNRequest(
        xml("<iq><query xmlns='http://jabber.org/protocol/bytestreams'/></iq>")));
    EXPECT_TRUE(NRFileManager::isTURNRequest(
        xml("<iq><query xmlns='http://jabber.org/protocol/bytestreams' mode='TCP'/></iq>")));
    EXPECT_FALSE(NRFileManager::isTURNRequest(
        xml("<iq><query xmlns='http://jabber.org/protocol/bytestreams' mode='udp'/></iq>")));
}

TEST(OnlineNegotiationTest, HashIsTheSha1OfSidInitiatorAndTarget)
{
    const QString hash = XMPPSocksFileTransfer::sha1Hash(
        QStringLiteral("-42"), QStringLiteral("200001@q/mac"), QStringLiteral("200002@q/pc_win"));
    // The three strings are joined in the order sid, initiator, target with no separator. Both
    // peers must build the same text, because the SOCKS5 server compares the hash it receives with
    // its own.
    EXPECT_EQ(hash, QString::fromLatin1(QCryptographicHash::hash("-42200001@q/mac200002@q/pc_win",
                                                                 QCryptographicHash::Sha1)
                                            .toHex()));
    // SHA-1 gives 20 bytes, hence 40 hex digits. They must be lower case to equal the output of
    // toHex().
    EXPECT_EQ(hash.size(), 40);
    EXPECT_EQ(hash, hash.toLower());
}

TEST(OnlineNegotiationTest, OfferSizesOutsideTheOnlineLimitAreRefused)
{
    struct Case
    {
        const char* size;
        bool accepted;
        qint64 value;
    };
    // The limit is inclusive: 2147483648 (2 to the power 31) passes and one more is refused. Zero
    // is a valid size, while an empty string, a leading space, trailing letters and a number too
    // big for 64 bits are not.
    const Case cases[] = {
        {"0", true, 0},           {"1", true, 1},    {"2147483648", true, 2147483648LL},
        {"2147483649", false, 0}, {"-1", false, 0},  {"", false, 0},
        {"12abc", false, 0},      {" 12", false, 0}, {"99999999999999999999999", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Starts at a value no accepted row expects, so a call that returns true without storing a
        // size is caught.
        qint64 size = -7;
        EXPECT_EQ(XMPPSocksIncomingFileTransfer::offerSize(
                      offerWithSize(QString::fromLatin1(c.size)), &size),
                  c.accepted);
        if (c.accepted) {
            EXPECT_EQ(size, c.value);
        }
    }
}

TEST(OnlineNegotiationTest, RandomPortsStayInTheirRange)
{
    for (int i = 0; i < 2000; ++i) {
        const quint16 port = XMPPSocksOutgoingFileTransfer::getRandomPort();
        ASSERT_GE(port, 1024);
        // The upper bound is exclusive, so the highest port allowed is 0xBFFE, or 49150.
        ASSERT_LT(port, 0xBFFF);
    }
}

// The sender's direct listener against a raw client.
class Socks5ServerSessionTest : public ::testing::Test
{
protected:
    struct Outcome
    {
        bool authenticated = false;
        QString rejected;
    };

    // Port 0 lets the system pick a free port, which the tests then read back with serverPort().
    // This avoids clashes with other programs or parallel runs.
    void SetUp() override { ASSERT_TRUE(m_listener.listen(Loopback, 0)); }
    // The callbacks capture the fixture, so the session is deleted here, while m_outcome still
    // exists.
    void TearDown() override { delete m_session; }

    // Connects a client, writes `bytes` and starts a session on the accepted socket.
    std::unique_ptr<QTcpSocket> connectAndSend(const QByteArray& bytes, int stepMs = 5000)
    {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(Loopback, m_listener.serverPort());
        EXPECT_TRUE(waitUntil([&] { return m_listener.hasPendingConnections(); }));
        QTcpSocket* accepted = m_listener.nextPendingConnection();
        // A socket from nextPendingConnection() is a child of the listener, which would delete it
        // on destruction. Detaching it leaves its lifetime to the session side.
        accepted->setParent(nullptr);
        client->write(bytes);
        Socks5ServerSession::Callbacks callbacks;
        callbacks.authenticated = [this](Socks5ServerSession*) { m_outcome.authenticated = true; };
        callbacks.rejected = [this](Socks5ServerSession*, const QString& reason) {
            m_outcome.rejected = reason;
        };
        m_session = new Socks5ServerSession(accepted, m_hash, QStringLiteral("10.0.0.1"), stepMs,
                                            callbacks);
        // The caller must hold on to the client: destroying it closes the connection, and the
        // session would then see a disconnect instead of the case being tested.
        return client;
    }

    // Builds a CONNECT request with a domain-name address: version 5, command 1, reserved 0,
    // address type 3, a length byte, the address and a two-byte port. A 40-character hash gives 4
    // + 1 + 40 + 2 = 47 bytes. Lengths are passed explicitly because the data contains zero bytes,
    // at which a plain C string would end.
    static QByteArray request(const QByteArray& address, const QByteArray& port = {"\0\0", 2})
    {
        QByteArray bytes("\x05\x01\x00\x03", 4);
        // The length is a single byte, so an address can have at most 255 characters.
        bytes.append(char(address.size()));
        bytes.append(address);
        bytes.append(port);
        return bytes;
    }

    QTcpServer m_listener;
    Socks5ServerSession* m_session = nullptr;
    Outcome m_outcome;
    QString m_hash = QString(40, QLatin1Char('a'));
};

TEST_F(Socks5ServerSessionTest, TakesAGreetingWithSeveralMethodsAndTheRightHash)
{
    // Two methods offered, "no authentication" second.
    auto client = connectAndSend(QByteArray("\x05\x02\x02\x00", 4) + request(m_hash.toLatin1()));
    // Also ends on a rejection, so a failure shows its reason at once instead of running into the
    // wait limit.
    ASSERT_TRUE(
        waitUntil([&] { return m_outcome.authenticated || !m_outcome.rejected.isEmpty(); }));
    EXPECT_TRUE(m_outcome.authenticated) << m_outcome.rejected.toStdString();
    ASSERT_TRUE(waitUntil([&] { return client->bytesAvailable() >= 2 + 5 + 8 + 2; }));
    EXPECT_EQ(client->read(2), QByteArray("\x05\x00", 2));
    // The address is a separate literal because a hex escape takes in every hex digit after it:
    // "\x08" followed directly by "10" would be read as one escape.
    EXPECT_EQ(client->readAll(),
              QByteArray("\x05\x00\x00\x03\x08", 5) + "10.0.0.1" + QByteArray("\x00\x00", 2));
}

TEST_F(Socks5ServerSessionTest, RefusesWhatIsNotAConnectToTheHash)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const QByteArray greeting("\x05\x01\x00", 3);
    // The first four rows send a valid greeting and fail in the request; the last two fail in the
    // greeting itself. The reason texts are compared exactly, so rewording one in the session
    // breaks this test.
    const Case cases[] = {
        {"wrong hash", greeting + request(QByteArray(40, 'b')), "Addresses don't match."},
        {"port 1", greeting + request(m_hash.toLatin1(), QByteArray("\x00\x01", 2)),
         "Port isn't 0x00."},
        {"bind command", greeting + QByteArray("\x05\x02\x00\x03\x00\x00\x00", 7),
         "Incorrect SOCKS version or command is not 'CONNECT'."},
        {"IPv4 address", greeting + QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x00", 10),
         "ATYP value is invalid."},
        {"only user/password", QByteArray("\x05\x01\x02", 3),
         "No acceptable authentication method."},
        {"SOCKS4", QByteArray("\x04\x01\x00\x50", 4), "Incorrect SOCKS version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old session goes before the outcome is cleared, so a late callback from it cannot
        // leak into the next case.
        delete m_session;
        m_session = nullptr;
        m_outcome = {};
        auto client = connectAndSend(c.bytes);
        ASSERT_TRUE(waitUntil([&] { return !m_outcome.rejected.isEmpty(); }));
        EXPECT_FALSE(m_outcome.authenticated);
        EXPECT_EQ(m_outcome.rejected, QString::fromLatin1(c.reason));
        // The connection is closed, not left open for more tries.
        EXPECT_TRUE(
            waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
    }
}

TEST_F(Socks5ServerSessionTest, ASilentClientIsDroppedAfterTheStepLimit)
{
    // One byte is an unfinished greeting, so the session keeps waiting until its 50 ms step limit
    // runs out. The message reports how much had arrived.
    auto client = connectAndSend(QByteArray("\x05", 1), 50);
    ASSERT_TRUE(waitUntil([&] { return !m_outcome.rejected.isEmpty(); }));
    EXPECT_EQ(m_outcome.rejected, QStringLiteral("Read timeout. 1 bytes read."));
}

// The client side against a scripted server.
class Socks5ClientSessionTest : public ::testing::Test
{
protected:
    struct Outcome
    {
        bool connected = false;
        bool replied = false;
        bool ready = false;
        bool failed = false;
        // Starts as Connect, so a test that expects Protocol passes only if the failed callback
        // has set it.
        Socks5ClientSession::Failure kind = Socks5ClientSession::Failure::Connect;
        QString message;
    };

    void SetUp() override { ASSERT_TRUE(m_listener.listen(Loopback, 0)); }
    void TearDown() override { delete m_session; }

    void start(quint16 port, int connectMs = 5000, int stepMs = 5000)
    {
        Socks5ClientSession::Callbacks callbacks;
        callbacks.connected = [this] { m_outcome.connected = true; };
        callbacks.replied = [this] { m_outcome.replied = true; };
        callbacks.ready = [this] { m_outcome.ready = true; };
        callbacks.failed = [this](Socks5ClientSession::Failure kind, const QString& message) {
            m_outcome.failed = true;
            m_outcome.kind = kind;
            m_outcome.message = message;
        };
        m_session = new Socks5ClientSession(QStringLiteral("127.0.0.1"), port, m_hash, connectMs,
                                            stepMs, callbacks);
        m_session->start();
    }

    // The returned socket stays a child of the listener, so tests must not delete it.
    QTcpSocket* acceptPeer()
    {
        EXPECT_TRUE(waitUntil([&] { return m_listener.hasPendingConnections(); }));
        return m_listener.nextPendingConnection();
    }

    QTcpServer m_listener;
    Socks5ClientSession* m_session = nullptr;
    Outcome m_outcome;
    QString m_hash = QString(40, QLatin1Char('c'));
};

TEST_F(Socks5ClientSessionTest, RunsTheExchangeAndLeavesTheDataOnTheSocket)
{
    start(m_listener.serverPort());
    QTcpSocket* peer = acceptPeer();
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 3; }));
    EXPECT_EQ(peer->read(3), QByteArray("\x05\x01\x00", 3));
    peer->write("\x05\x00", 2);
    // The request for a 40-character hash is 47 bytes long; its length byte 0x28 is 40.
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 47; }));
    EXPECT_EQ(peer->read(47), QByteArray("\x05\x01\x00\x03\x28", 5) + m_hash.toLatin1() +
                                  QByteArray("\x00\x00", 2));
    // Reply, bound address and the first file bytes in one write.
    peer->write(QByteArray("\x05\x00\x00\x03\x02", 5) + "ab" + QByteArray("\x00\x00", 2) + "FILE");
    ASSERT_TRUE(waitUntil([&] { return m_outcome.ready || m_outcome.failed; }));
    EXPECT_TRUE(m_outcome.connected);
    EXPECT_TRUE(m_outcome.replied);
    // The test owns the socket once it is taken. The four bytes of "FILE" came in the same write
    // as the reply, so the session must read exactly to the end of the reply and leave the rest.
    std::unique_ptr<QTcpSocket> socket(m_session->takeSocket());
    ASSERT_TRUE(socket);
    EXPECT_TRUE(waitUntil([&] { return socket->bytesAvailable() >= 4; }));
    EXPECT_EQ(socket->readAll(), QByteArray("FILE"));
}

TEST_F(Socks5ClientSessionTest, WrongAnswersFailWithTheirMessages)
{
    struct Case
    {
        const char* name;
        QByteArray method;
        QByteArray reply;
        const char* message;
    };
    // An empty reply marks a case that already fails at the method answer, so the loop does not
    // wait for a request that will not come.
    const Case cases[] = {
        {"authentication required",
         QByteArray("\x05\xFF", 2),
         {},
         "Proxy doesn't allow anonymous authentication."},
        {"refused connect", QByteArray("\x05\x00", 2), QByteArray("\x05\x05\x00\x03\x00", 5),
         "Invalid VER, REP, or ATYP."},
        {"IPv4 bound address", QByteArray("\x05\x00", 2), QByteArray("\x05\x00\x00\x01\x7f", 5),
         "Invalid VER, REP, or ATYP."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete m_session;
        m_session = nullptr;
        m_outcome = {};
        start(m_listener.serverPort());
        QTcpSocket* peer = acceptPeer();
        ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 3; }));
        // Empties the greeting from the buffer, so that the wait for 47 bytes below counts the
        // request alone.
        peer->readAll();
        peer->write(c.method);
        if (!c.reply.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 47; }));
            peer->write(c.reply);
        }
        ASSERT_TRUE(waitUntil([&] { return m_outcome.failed; }));
        EXPECT_EQ(m_outcome.kind, Socks5ClientSession::Failure::Protocol);
        EXPECT_EQ(m_outcome.message, QString::fromLatin1(c.message));
        EXPECT_FALSE(m_outcome.ready);
    }
}

TEST_F(Socks5ClientSessionTest, SilenceAndClosedPortsEndWithinTheirLimits)
{
    // A host that accepts and never answers the greeting.
    start(m_listener.serverPort(), 5000, 50);
    // The peer stays open under the listener, so the client meets silence and not a disconnect,
    // and its 50 ms step limit is what ends the exchange.
    acceptPeer();
    ASSERT_TRUE(waitUntil([&] { return m_outcome.failed; }));
    EXPECT_EQ(m_outcome.kind, Socks5ClientSession::Failure::Protocol);
    EXPECT_TRUE(m_outcome.message.startsWith(QStringLiteral("Read timeout.")));

    // A port nobody listens on.
    delete m_session;
    m_session = nullptr;
    m_outcome = {};
    // The port must be read before close(), after which serverPort() returns 0.
    const quint16 closed = m_listener.serverPort();
    m_listener.close();
    start(closed);
    ASSERT_TRUE(waitUntil([&] { return m_outcome.failed; }));
    // Connect means that no connection was made; a failure once the exchange has begun, as in the
    // silent case above, is reported as Protocol.
    EXPECT_EQ(m_outcome.kind, Socks5ClientSession::Failure::Connect);
}
