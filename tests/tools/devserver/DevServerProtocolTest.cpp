// ctest-label: net
#include "Platform/XMLElement.h"
#include "Platform/XMLStreamParser.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QUuid>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The client's half of the RSA work, written here against OpenSSL so the server is checked by
// code that does not share its implementation.
KeyPtr makeClientKey()
{
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024)), &EVP_PKEY_free);
}

QByteArray spki(EVP_PKEY* key)
{
    QByteArray der(i2d_PUBKEY(key, nullptr), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_PUBKEY(key, &out);
    return der;
}

QByteArray rsaBlocks(EVP_PKEY* key, const QByteArray& in, bool encrypt)
{
    ContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    if (encrypt ? EVP_PKEY_encrypt_init(context.get()) <= 0
                : EVP_PKEY_decrypt_init(context.get()) <= 0)
        return {};
    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
    const int step = encrypt ? 117 : 128;
    QByteArray result;
    for (qsizetype offset = 0; offset < in.size(); offset += step) {
        const QByteArray part = in.mid(offset, step);
        unsigned char out[128];
        size_t length = sizeof out;
        const auto* from = reinterpret_cast<const unsigned char*>(part.constData());
        const int rc = encrypt ? EVP_PKEY_encrypt(context.get(), out, &length, from, part.size())
                               : EVP_PKEY_decrypt(context.get(), out, &length, from, part.size());
        if (rc <= 0)
            return {};
        result.append(reinterpret_cast<const char*>(out), qsizetype(length));
    }
    return result;
}

QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QString text(const XMLElementPtr& element, const char* child)
{
    const XMLElementPtr found =
        element ? element->elementForName(QString::fromLatin1(child)) : nullptr;
    return found ? found->stringValue() : QString();
}

// A bare-element TCP client: what it reads is kept both raw and parsed.
class RawStream
{
public:
    explicit RawStream(const DevServer& server, int portIndex = 0)
    {
        m_parser.onElement = [this](XMLElementPtr element) { m_elements << element; };
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = m_socket.readAll();
            m_raw += bytes;
            m_parser.feed(bytes);
        });
        m_socket.connectToHost(QHostAddress(server.address()), server.tcpPorts().at(portIndex));
        m_socket.waitForConnected(3000);
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next element, or null once the stream is closed or nothing came in time.
    XMLElementPtr next(int timeoutMs = 5000)
    {
        TestSupport::waitUntil([this] { return !m_elements.isEmpty() || !connected(); }, timeoutMs);
        return m_elements.isEmpty() ? nullptr : m_elements.takeFirst();
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        return TestSupport::waitUntil(
            [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    const QByteArray& raw() const { return m_raw; }

private:
    QTcpSocket m_socket;
    XMLStreamParser m_parser;
    QList<XMLElementPtr> m_elements;
    QByteArray m_raw;
};

struct Session
{
    QString token;
    QString jid;
    QString sequence;
};

QByteArray tAuth(const Session& session, const QByteArray& signOverride = {})
{
    const QByteArray body =
        "<device-token>0F3C2A4B-0000-4000-8000-000000000001</device-token><jid>" +
        session.jid.toUtf8() + "</jid><sequence-id>" + session.sequence.toUtf8() +
        "</sequence-id><version-info><version>1.2.1</version><channel-id>"
        "appStore</channel-id></version-info>";
    const QByteArray sign = signOverride.isEmpty()
                                ? md5Hex(body + "<token>" + session.token.toUtf8() + "</token>")
                                : signOverride;
    return "<t-auth>" + body + "<sign>" + sign + "</sign></t-auth>";
}

QByteArray tokenGet(EVP_PKEY* clientKey)
{
    return "<token-get><c-pkey>" + spki(clientKey).toBase64() +
           "</c-pkey><t-type>1</t-type></token-get>";
}

struct Login
{
    Login(QString phone, QString password, QString resource = QStringLiteral("mac"),
          QStringList order = {})
        : phone(std::move(phone)), password(std::move(password)), resource(std::move(resource)),
          order(std::move(order))
    {}

    QString phone;
    QString password;
    QString resource;
    // The order of the params; empty: the order the challenge asks for, as a client must.
    QStringList order;
};

// The token-response to a challenge, or nothing when the challenge carries no usable key.
QByteArray tokenResponse(const XMLElementPtr& challenge, const Login& login)
{
    if (!challenge || challenge->name() != QLatin1String("token-challenge"))
        return {};
    const QByteArray serverDer = QByteArray::fromBase64(text(challenge, "s-pkey").toLatin1());
    const auto* data = reinterpret_cast<const unsigned char*>(serverDer.constData());
    KeyPtr serverKey(d2i_PUBKEY(nullptr, &data, long(serverDer.size())), &EVP_PKEY_free);
    if (!serverKey)
        return {};
    EXPECT_EQ(EVP_PKEY_get_bits(serverKey.get()), 1024);

    const QStringList order = login.order.isEmpty()
                                  ? text(challenge, "need-params").split(QLatin1Char(','))
                                  : login.order;
    QByteArray params;
    for (const QString& name : order) {
        const QString value = name == QLatin1String("tel")   ? login.phone
                              : name == QLatin1String("pwd") ? login.password
                              : name == QLatin1String("res") ? login.resource
                                                             : QString();
        if (!value.isEmpty())
            params += '<' + name.toUtf8() + '>' + value.toUtf8() + "</" + name.toUtf8() + '>';
    }
    const QByteArray plain = "<t-type>" + text(challenge, "t-type").toUtf8() + "</t-type><params>" +
                             params + "</params>";
    return "<token-response>" + rsaBlocks(serverKey.get(), plain, true).toBase64() +
           "</token-response>";
}

// The token, JID and sequence id of a successful token result.
std::optional<Session> sessionOf(EVP_PKEY* clientKey, const XMLElementPtr& result)
{
    if (!result || result->name() != QLatin1String("token-result") ||
        result->attribute(QStringLiteral("type")) == QLatin1String("error"))
        return std::nullopt;
    const QByteArray plain =
        rsaBlocks(clientKey, QByteArray::fromBase64(result->stringValue().toLatin1()), false);
    const XMLElementPtr fields = XMLElement::parse("<r>" + plain + "</r>");
    if (!fields)
        return std::nullopt;
    return Session{text(fields, "token"), text(fields, "jid"), text(fields, "sequence-id")};
}

QByteArray ping(const char* id)
{
    return QByteArray("<iq type='get' to='q' id='") + id + "'><ping xmlns='urn:xmpp:ping'/></iq>";
}

// The fixture's seed with a "server" section added, written under the test's home.
QString seedWithSettings(const QJsonObject& settings)
{
    QFile fixture(TestSupport::fixturePath(QStringLiteral("devserver/seed.json")));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(fixture.readAll()).object();
    seed.insert(QStringLiteral("server"), settings);
    const QString path =
        TestSupport::freshDir(QStringLiteral("devserver-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

XMLElementPtr challengeOf(RawStream& stream, EVP_PKEY* clientKey)
{
    stream.send(tokenGet(clientKey));
    return stream.next();
}

// The token exchange up to the token result; returns the result element.
XMLElementPtr requestToken(RawStream& stream, EVP_PKEY* clientKey, const Login& login)
{
    const QByteArray response = tokenResponse(challengeOf(stream, clientKey), login);
    if (response.isEmpty())
        return nullptr;
    stream.send(response);
    return stream.next();
}

XMLElementPtr requestToken(RawStream& stream, EVP_PKEY* clientKey, const QString& phone,
                           const QString& password)
{
    return requestToken(stream, clientKey, Login{phone, password});
}

std::optional<Session> signIn(RawStream& stream, const Login& login)
{
    KeyPtr clientKey = makeClientKey();
    std::optional<Session> session =
        sessionOf(clientKey.get(), requestToken(stream, clientKey.get(), login));
    if (!session)
        return std::nullopt;
    stream.send(tAuth(*session));
    const XMLElementPtr answer = stream.next();
    if (!answer || answer->elementForName(QStringLiteral("error")))
        return std::nullopt;
    EXPECT_FALSE(text(answer, "sequence-id").isEmpty());
    EXPECT_NE(text(answer, "sequence-id"), session->sequence);
    session->sequence = text(answer, "sequence-id");
    return session;
}

std::optional<Session> signIn(RawStream& stream, const QString& phone, const QString& password)
{
    return signIn(stream, Login{phone, password});
}

class DevServerProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.setUdpPort(0);
        m_server.setTcpPorts({0, 0});
        m_logPath =
            TestSupport::freshDir(QStringLiteral("devserver")) + QStringLiteral("/events.log");
        m_server.setExtraArguments({QStringLiteral("--log"), m_logPath});
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
    }

    DevServer m_server;
    QString m_logPath;
};

QByteArray withDigest(const QByteArray& json)
{
    return json + md5Hex(json) + "\n";
}

QByteArray serverListJson(const QString& sessionId, const QByteArray& areaNumber = "1")
{
    return "{\"sessionid\":" + sessionId.toUtf8() +
           ",\"action\":\"cgetServer\",\"areanum\":" + areaNumber +
           ",\"version\":\"1.0\",\"app\":\"ios\"}";
}

QByteArray serverListRequest(const QString& sessionId)
{
    return withDigest(serverListJson(sessionId));
}

TEST_F(DevServerProtocolTest, ServerListAnswersOnlyTheClientsExactForm)
{
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress(m_server.address()), 0));
    const auto ask = [&](const QByteArray& datagram) {
        socket.writeDatagram(datagram, QHostAddress(m_server.address()), m_server.udpPort());
    };
    const QString port = QString::number(socket.localPort());

    const QByteArray json = serverListJson(QStringLiteral("abc123"));
    struct Refused
    {
        const char* what;
        QByteArray datagram;
        const char* reason;
    };
    const Refused refused[] = {
        {"wrong digest", json + md5Hex(json + "x") + "\n", "bad-digest"},
        {"no digest", json + "\n", "bad-digest"},
        {"upper-case digest", json + md5Hex(json).toUpper() + "\n", "bad-digest"},
        {"no line feed", json + md5Hex(json), "no-line-feed"},
        {"line feed before the digest", withDigest(json + "\n"), "bad-form"},
        {"carriage return", json + md5Hex(json) + "\r\n", "bad-digest"},
        {"bytes after the line feed", json + md5Hex(json) + "\nx", "no-line-feed"},
        {"quoted session id", withDigest(serverListJson(QStringLiteral("\"abc123\""))), "bad-form"},
        {"empty session id", withDigest(serverListJson(QString())), "bad-form"},
        {"keys in another order",
         withDigest("{\"action\":\"cgetServer\",\"sessionid\":abc123,\"areanum\":1,"
                    "\"version\":\"1.0\",\"app\":\"ios\"}"),
         "bad-form"},
        {"blank after a colon",
         withDigest("{\"sessionid\": abc123,\"action\":\"cgetServer\",\"areanum\":1,"
                    "\"version\":\"1.0\",\"app\":\"ios\"}"),
         "bad-form"},
        {"blank between keys",
         withDigest("{\"sessionid\":abc123, \"action\":\"cgetServer\",\"areanum\":1,"
                    "\"version\":\"1.0\",\"app\":\"ios\"}"),
         "bad-form"},
        {"area 0", withDigest(serverListJson(QStringLiteral("abc123"), "0")), "bad-form"},
        {"area with a leading zero", withDigest(serverListJson(QStringLiteral("abc123"), "01")),
         "bad-form"},
        {"quoted area", withDigest(serverListJson(QStringLiteral("abc123"), "\"1\"")), "bad-form"},
        {"other app", withDigest(QByteArray(json).replace("\"app\":\"ios\"", "\"app\":\"mac\"")),
         "bad-form"},
        {"other version", withDigest(QByteArray(json).replace("\"1.0\"", "\"1.1\"")), "bad-form"},
        {"other action", withDigest(QByteArray(json).replace("cgetServer", "getServer")),
         "bad-form"},
        {"key missing", withDigest(QByteArray(json).replace(",\"version\":\"1.0\"", "")),
         "bad-form"},
        {"extra key", withDigest(QByteArray(json).replace("}", ",\"x\":1}")), "bad-form"},
        {"not UTF-8", withDigest(serverListJson(QStringLiteral("abc")).replace("abc", "a\xff")),
         "bad-form"},
    };
    // Requests that must go unanswered come first; the answer that arrives belongs to the last.
    for (const Refused& r : refused)
        ask(r.datagram);
    ASSERT_EQ(m_server.command(QStringLiteral("udp off")), QStringLiteral("OK"));
    ask(serverListRequest(QStringLiteral("whileoff")));
    ASSERT_TRUE(m_server.waitForReport(QStringLiteral("whileoff"))
                    .startsWith(QStringLiteral("udp port=") + port + QLatin1Char(' ')));
    ASSERT_EQ(m_server.command(QStringLiteral("udp on")), QStringLiteral("OK"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    ask(serverListRequest(id));

    ASSERT_TRUE(TestSupport::waitUntil([&] { return socket.hasPendingDatagrams(); }));
    QNetworkDatagram answer = socket.receiveDatagram();
    EXPECT_EQ(answer.senderAddress(), QHostAddress(m_server.address()));
    EXPECT_EQ(answer.senderPort(), m_server.udpPort());
    const QJsonObject list = QJsonDocument::fromJson(answer.data()).object();
    EXPECT_EQ(list.value(QLatin1String("sessionid")).toString(), id);
    const QJsonArray login = list.value(QLatin1String("loginserver")).toArray();
    ASSERT_EQ(login.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(login.at(i)[QLatin1String("ip")].toString(), m_server.address());
        EXPECT_EQ(login.at(i)[QLatin1String("port")].toInt(), m_server.tcpPorts().at(i));
    }
    EXPECT_EQ(list.value(QLatin1String("fileserver"))[QLatin1String("port")].toInt(),
              m_server.filePort());
    EXPECT_FALSE(socket.hasPendingDatagrams());

    // Every datagram is reported with its source port; each refused one says why.
    const QStringList received = m_server.reportLines(QStringLiteral("udp port="));
    EXPECT_EQ(received.size(), qsizetype(std::size(refused)) + 2);
    for (const QString& line : received)
        EXPECT_TRUE(line.startsWith(QStringLiteral("udp port=") + port + QLatin1Char(' ')));
    const QStringList ignored = m_server.reportLines(QStringLiteral("udp-ignored "));
    ASSERT_EQ(ignored.size(), qsizetype(std::size(refused)));
    for (qsizetype i = 0; i < ignored.size(); ++i)
        EXPECT_EQ(
            ignored.at(i),
            QStringLiteral("udp-ignored port=%1 %2").arg(port, QLatin1String(refused[i].reason)))
            << refused[i].what;

    // A canned answer replaces the next one only.
    ASSERT_EQ(m_server.command(QStringLiteral("udp-raw not json\\n")), QStringLiteral("OK"));
    for (const char* expected : {"not json\n", "\"sessionid\":\"again\""}) {
        ask(serverListRequest(QStringLiteral("again")));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return socket.hasPendingDatagrams(); }));
        answer = socket.receiveDatagram();
        EXPECT_TRUE(answer.data().contains(expected)) << answer.data().toStdString();
    }
}

TEST_F(DevServerProtocolTest, FullLoginPingAndPresence)
{
    RawStream stream(m_server);
    ASSERT_TRUE(stream.connected());
    const std::optional<Session> session =
        signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->jid, QStringLiteral("200001@q/mac"));

    stream.send("<iq type='get' to='q' id='PING-1'><ping xmlns='urn:xmpp:ping'/></iq>");
    const XMLElementPtr pong = stream.next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->attribute(QStringLiteral("type")), QStringLiteral("result"));
    EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("PING-1"));
    EXPECT_EQ(pong->attribute(QStringLiteral("from")), QStringLiteral("q"));

    stream.send("<iq type='get' to='group.q' id='IQ-2'><operate xmlns='jabber:iq:group'/></iq>");
    const XMLElementPtr unhandled = stream.next();
    ASSERT_TRUE(unhandled);
    EXPECT_EQ(unhandled->attribute(QStringLiteral("type")), QStringLiteral("error"));
    EXPECT_EQ(unhandled->attribute(QStringLiteral("id")), QStringLiteral("IQ-2"));

    stream.send("<presence><notice>1</notice></presence> ");
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("<notice>1</notice>")).isEmpty());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("space c1")).isEmpty());
    stream.send(" ");
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("space c1")).isEmpty());
    const QStringList streams = m_server.streams();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_TRUE(streams.first().contains(QLatin1String("account=13800000001 state=signed-in")));
    EXPECT_TRUE(streams.first().contains(QLatin1String("presence=<presence><notice>1</notice>")));
    EXPECT_EQ(m_server.reportLines(QStringLiteral("signed-in ")).size(), 1);

    // The report keeps the sign for tests; the log file masks it.
    const QStringList tAuthLines = m_server.reportLines(QStringLiteral("<t-auth>"));
    ASSERT_EQ(tAuthLines.size(), 1);
    const QString sign = tAuthLines.first().section(QStringLiteral("<sign>"), 1).left(32);
    QFile log(m_logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("<sign>***</sign>"));
    EXPECT_FALSE(logged.contains(sign.toLatin1()));
}

TEST_F(DevServerProtocolTest, RefusalsKeepTheConnectionOpen)
{
    struct Case
    {
        const char* phone;
        const char* password;
        const char* refuseNext;
        const char* code;
    };
    const Case cases[] = {
        {"13800000001", "wrong", nullptr, "0210103"},
        {"13999999999", "secret-one", nullptr, "0210101"},
        {"13800000009", "secret-nine", nullptr, "0210104"},
        {"13800000001", "secret-one", "0210101", "0210101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        if (c.refuseNext)
            m_server.command(QStringLiteral("refuse-next-login ") + QLatin1String(c.refuseNext));
        RawStream stream(m_server);
        KeyPtr key = makeClientKey();
        const XMLElementPtr result =
            requestToken(stream, key.get(), QLatin1String(c.phone), QLatin1String(c.password));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->attribute(QStringLiteral("type")), QStringLiteral("error"));
        const XMLElementPtr error = result->elementForName(QStringLiteral("error"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->attribute(QStringLiteral("code")), QLatin1String(c.code));

        stream.send("<iq type='get' to='q' id='after'><ping xmlns='urn:xmpp:ping'/></iq>");
        const XMLElementPtr pong = stream.next();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("after"));
    }
    // The refusal switch is spent after one use.
    RawStream stream(m_server);
    EXPECT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
}

TEST_F(DevServerProtocolTest, FastPathChecksSignAndSequence)
{
    RawStream first(m_server);
    std::optional<Session> session =
        signIn(first, QStringLiteral("13800000002"), QStringLiteral("secret-two"));
    ASSERT_TRUE(session);
    first.send("<presence/>");
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("<presence/>")).isEmpty());

    RawStream second(m_server, 1);
    struct Case
    {
        const char* what;
        Session session;
        QByteArray sign;
    };
    const Case rejected[] = {
        {"bad-sign", *session, QByteArray(32, 'a')},
        {"bad-sequence", {session->token, session->jid, QStringLiteral("999999")}, {}},
        {"unknown-token", {session->token, QStringLiteral("nobody@q/mac"), session->sequence}, {}},
    };
    for (const Case& c : rejected) {
        SCOPED_TRACE(c.what);
        second.send(tAuth(c.session, c.sign));
        const XMLElementPtr answer = second.next();
        ASSERT_TRUE(answer);
        const XMLElementPtr error = answer->elementForName(QStringLiteral("error"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->attribute(QStringLiteral("reason")), QLatin1String(c.what));
    }

    // The right t-auth on a second connection signs in without a token exchange and
    // replaces the first stream with a conflict.
    second.send(tAuth(*session));
    const XMLElementPtr answer = second.next();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->elementForName(QStringLiteral("error")));
    EXPECT_FALSE(text(answer, "sequence-id").isEmpty());
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("13800000002 fast")).isEmpty());

    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(first.raw().contains(
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"));
    EXPECT_TRUE(second.connected());
    const QStringList streams = m_server.streams();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_TRUE(streams.first().contains(QLatin1String("state=signed-in")));

    // A used sequence id does not sign in twice.
    RawStream third(m_server);
    third.send(tAuth(*session));
    const XMLElementPtr replay = third.next();
    ASSERT_TRUE(replay);
    EXPECT_TRUE(replay->elementForName(QStringLiteral("error")));
}

TEST_F(DevServerProtocolTest, ConflictOnlyForTheSameFullJid)
{
    const QString phone = QStringLiteral("13800000002");
    const QString password = QStringLiteral("secret-two");
    RawStream desktop(m_server);
    ASSERT_TRUE(signIn(desktop, phone, password));
    RawStream otherDesktop(m_server, 1);
    const std::optional<Session> windows =
        signIn(otherDesktop, Login{phone, password, QStringLiteral("pc_win")});
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->jid, QStringLiteral("200002@q/pc_win"));
    RawStream phoneTerminal(m_server);
    ASSERT_TRUE(signIn(phoneTerminal, Login{phone, password, QStringLiteral("iPhone")}));

    // Further terminals leave the first stream signed in.
    for (RawStream* stream : {&desktop, &otherDesktop, &phoneTerminal}) {
        stream->send(ping("still-here"));
        const XMLElementPtr pong = stream->next();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("still-here"));
    }
    QStringList jids;
    for (const QString& line : m_server.streams()) {
        EXPECT_TRUE(line.contains(QLatin1String("state=signed-in"))) << line.toStdString();
        jids << line.section(QStringLiteral(" jid="), 1).section(QLatin1Char(' '), 0, 0);
    }
    jids.sort();
    EXPECT_EQ(jids, (QStringList{QStringLiteral("200002@q/iPhone"), QStringLiteral("200002@q/mac"),
                                 QStringLiteral("200002@q/pc_win")}));

    // The same resource again replaces only the stream of that resource.
    RawStream again(m_server, 1);
    ASSERT_TRUE(signIn(again, phone, password));
    EXPECT_TRUE(desktop.waitClosed());
    EXPECT_TRUE(desktop.raw().contains(
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"));
    for (RawStream* stream : {&otherDesktop, &phoneTerminal}) {
        stream->send(ping("after"));
        const XMLElementPtr pong = stream->next();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("after"));
        EXPECT_FALSE(stream->raw().contains("conflict"));
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.streams().size() == 3; }));
}

TEST_F(DevServerProtocolTest, NothingButTheExchangeIsAnsweredDuringIt)
{
    RawStream stream(m_server);
    KeyPtr key = makeClientKey();
    const Login login{QStringLiteral("13800000001"), QStringLiteral("secret-one")};
    const QByteArray unserved = "<iq type='get' to='group.q' id='during-3'>"
                                "<operate xmlns='jabber:iq:group'/></iq>";

    // An IQ right behind token-get, one behind token-response, one before t-auth: the client
    // would take any answer to them for the exchange's next step.
    stream.send(tokenGet(key.get()) + ping("during-1"));
    const XMLElementPtr challenge = stream.next();
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->name(), QStringLiteral("token-challenge"));
    stream.send(tokenResponse(challenge, login) + ping("during-2"));
    const XMLElementPtr result = stream.next();
    ASSERT_TRUE(result);
    const std::optional<Session> session = sessionOf(key.get(), result);
    ASSERT_TRUE(session);
    stream.send(unserved);
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("iq-unanswered c1 during-3")).isEmpty());
    stream.send(tAuth(*session) + ping("signed-in"));
    const XMLElementPtr answer = stream.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name(), QStringLiteral("t-auth-result"));
    EXPECT_FALSE(answer->elementForName(QStringLiteral("error")));

    // Once signed in, IQs are answered again, and nothing held back comes late.
    const XMLElementPtr pong = stream.next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("signed-in"));
    EXPECT_EQ(m_server.reportLines(QStringLiteral("iq-unanswered c1 ")),
              (QStringList{QStringLiteral("iq-unanswered c1 during-1"),
                           QStringLiteral("iq-unanswered c1 during-2"),
                           QStringLiteral("iq-unanswered c1 during-3")}));

    // A refused t-auth ends the exchange too: the stream is answered until the next token-get.
    RawStream rejected(m_server);
    rejected.send(tAuth(*session, QByteArray(32, 'a')) + ping("after-reject"));
    for (const char* name : {"t-auth-result", "iq"}) {
        const XMLElementPtr next = rejected.next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->name(), QLatin1String(name));
    }
}

TEST_F(DevServerProtocolTest, UnservedIqsGetThePlatformErrorOrTheCancelForm)
{
    RawStream stream(m_server);
    ASSERT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
    struct Case
    {
        const char* command;
        const char* type;
        bool cancelForm;
    };
    const Case cases[] = {
        {nullptr, "get", false},
        {nullptr, "set", false},
        {"unserved-iq cancel", "get", true},
        {nullptr, "set", true},
        {"unserved-iq platform", "set", false},
        {"unserved-iq cancel", "get", true},
        {"reset", "get", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray id = "IQ-" + QByteArray::number(++n);
        SCOPED_TRACE(id.toStdString());
        if (c.command) {
            ASSERT_EQ(m_server.command(QLatin1String(c.command)), QStringLiteral("OK"));
        }
        stream.send("<iq type='" + QByteArray(c.type) +
                    "' to='unserved.q' from='200001@q/mac' id='" + id +
                    "'><operate xmlns='jabber:iq:group' app='org' oper='get-org'/></iq>");
        const XMLElementPtr reply = stream.next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->attribute(QStringLiteral("type")), QStringLiteral("error"));
        EXPECT_EQ(reply->attribute(QStringLiteral("id")), QString::fromLatin1(id));
        EXPECT_EQ(reply->attribute(QStringLiteral("from")), QStringLiteral("unserved.q"));
        EXPECT_EQ(reply->attribute(QStringLiteral("to")), QStringLiteral("200001@q/mac"));
        const XMLElementPtr error = reply->elementForName(QStringLiteral("error"));
        ASSERT_TRUE(error);
        const QString code = error->attribute(QStringLiteral("code"));
        const XMLElementPtr condition =
            error->children().isEmpty() ? nullptr : error->children().first();
        if (c.cancelForm) {
            EXPECT_EQ(error->attribute(QStringLiteral("type")), QStringLiteral("cancel"));
            ASSERT_TRUE(condition);
            EXPECT_EQ(condition->name(), QStringLiteral("feature-not-implemented"));
            EXPECT_EQ(condition->xmlns(), QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"));
        } else {
            // Nothing a client may read as a cancelled stanza: a seven-digit code and a text.
            EXPECT_EQ(code.size(), 7);
            EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); }))
                << code.toStdString();
            EXPECT_NE(error->attribute(QStringLiteral("type")), QStringLiteral("cancel"));
            EXPECT_FALSE(condition);
            EXPECT_FALSE(error->attribute(QStringLiteral("desp")).isEmpty());
        }
    }
    EXPECT_TRUE(
        m_server.command(QStringLiteral("unserved-iq 501")).startsWith(QLatin1String("ERR ")));
}

TEST(DevServerSeedSettings, ChooseTheUnservedIqFormAndTheOrderOfParams)
{
    DevServer server(
        seedWithSettings({{QStringLiteral("unservedIq"), QStringLiteral("cancel")},
                          {QStringLiteral("needParams"), QStringLiteral("pwd,lang,tel,res,res")}}));
    server.setUdpPort(0);
    server.setTcpPorts({0});
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QString phone = QStringLiteral("13800000001");
    const QString password = QStringLiteral("secret-one");

    struct Case
    {
        QStringList order;
        const char* code;
    };
    const Case cases[] = {
        // The challenge's order, the unknown name left out and the repeated one repeated.
        {{}, nullptr},
        {{QStringLiteral("tel"), QStringLiteral("pwd"), QStringLiteral("res")}, "0210101"},
        {{QStringLiteral("pwd"), QStringLiteral("tel"), QStringLiteral("res")}, "0210101"},
        {{QStringLiteral("pwd"), QStringLiteral("tel"), QStringLiteral("res"),
          QStringLiteral("res"), QStringLiteral("res")},
         "0210101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.join(QLatin1Char(',')).toStdString());
        RawStream stream(server);
        KeyPtr key = makeClientKey();
        const XMLElementPtr challenge = challengeOf(stream, key.get());
        ASSERT_TRUE(challenge);
        EXPECT_EQ(text(challenge, "need-params"), QStringLiteral("pwd,lang,tel,res,res"));
        stream.send(
            tokenResponse(challenge, Login{phone, password, QStringLiteral("mac"), c.order}));
        const XMLElementPtr result = stream.next();
        ASSERT_TRUE(result);
        const XMLElementPtr error = result->elementForName(QStringLiteral("error"));
        if (!c.code) {
            EXPECT_TRUE(sessionOf(key.get(), result));
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->attribute(QStringLiteral("code")), QLatin1String(c.code));
    }
    EXPECT_EQ(server.reportLines(QStringLiteral(" params=pwd,tel,res,res ok")).size(), 1);
    EXPECT_EQ(
        server.reportLines(QStringLiteral("do not follow need-params pwd,tel,res,res")).size(), 3);

    RawStream stream(server);
    KeyPtr key = makeClientKey();
    std::optional<Session> session =
        sessionOf(key.get(), requestToken(stream, key.get(), Login{phone, password}));
    ASSERT_TRUE(session);
    stream.send(tAuth(*session) + "<iq type='get' to='group.q' id='u'><operate/></iq>");
    stream.next();
    const XMLElementPtr reply = stream.next();
    ASSERT_TRUE(reply);
    const XMLElementPtr error = reply->elementForName(QStringLiteral("error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->attribute(QStringLiteral("type")), QStringLiteral("cancel"));
}

TEST(DevServerSeedSettings, DefaultChallengeAsksForTelPwdRes)
{
    DevServer server;
    server.setUdpPort(0);
    server.setTcpPorts({0});
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    RawStream stream(server);
    KeyPtr key = makeClientKey();
    const XMLElementPtr challenge = challengeOf(stream, key.get());
    ASSERT_TRUE(challenge);
    EXPECT_EQ(text(challenge, "need-params"), QStringLiteral("tel,pwd,res"));
    EXPECT_EQ(text(challenge, "t-type"), QStringLiteral("1"));
}

TEST_F(DevServerProtocolTest, ControlCommandsSteerStreams)
{
    RawStream stream(m_server);
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("open c1")).isEmpty());
    EXPECT_EQ(m_server.command(QStringLiteral("send c1 <message id='x'>\\xE4\\xBD\\xA0</message>")),
              QStringLiteral("OK 29"));
    const XMLElementPtr message = stream.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->stringValue(), QString::fromUtf8("\xE4\xBD\xA0"));
    EXPECT_TRUE(m_server.command(QStringLiteral("send c9 x")).startsWith(QLatin1String("ERR ")));
    EXPECT_TRUE(
        m_server.command(QStringLiteral("no-such-command")).startsWith(QLatin1String("ERR ")));

    EXPECT_EQ(m_server.command(QStringLiteral("send-oversize c1 1000")), QStringLiteral("OK 1015"));
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return stream.raw().endsWith(QByteArray(1000, 'a')); }));
    EXPECT_EQ(m_server.command(QStringLiteral("close c1")), QStringLiteral("OK"));
    EXPECT_TRUE(stream.waitClosed());

    m_server.command(QStringLiteral("close-before-auth on"));
    RawStream closing(m_server);
    KeyPtr key = makeClientKey();
    EXPECT_FALSE(requestToken(closing, key.get(), QStringLiteral("13800000001"),
                              QStringLiteral("secret-one")));
    EXPECT_TRUE(closing.waitClosed());
    m_server.command(QStringLiteral("close-before-auth off"));

    const quint16 port = m_server.tcpPorts().first();
    EXPECT_EQ(m_server.command(QStringLiteral("refuse-connect %1").arg(port)),
              QStringLiteral("OK"));
    RawStream refused(m_server);
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(m_server.command(QStringLiteral("accept-connect %1").arg(port)),
              QStringLiteral("OK"));
    RawStream again(m_server);
    EXPECT_TRUE(again.connected());
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("open c3")).isEmpty());
    EXPECT_EQ(m_server.command(QStringLiteral("close-streams")), QStringLiteral("OK 1"));
    EXPECT_TRUE(again.waitClosed());

    m_server.command(QStringLiteral("refuse-next-login"));
    m_server.command(QStringLiteral("close-before-auth on"));
    m_server.command(QStringLiteral("refuse-connect %1").arg(port));
    EXPECT_EQ(m_server.command(QStringLiteral("reset")), QStringLiteral("OK"));
    RawStream afterReset(m_server);
    EXPECT_TRUE(signIn(afterReset, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
}

TEST_F(DevServerProtocolTest, BadInputClosesTheStream)
{
    const QByteArray inputs[] = {
        "<iq><<<>",
        "<!DOCTYPE iq [<!ENTITY big 'xxxxxxxx'>]><iq>&big;</iq>",
        "<iq id='1'></message>",
        "\xFF\xFE<iq/>",
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const qsizetype errorsBefore = m_server.reportLines(QStringLiteral("error c")).size();
        RawStream stream(m_server);
        stream.send(input);
        EXPECT_TRUE(stream.waitClosed());
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return m_server.reportLines(QStringLiteral("error c")).size() == errorsBefore + 1;
        }));
    }
    // The server goes on serving.
    RawStream stream(m_server);
    EXPECT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
}

int runServer(const QStringList& arguments, QString* errorText)
{
    QProcess process;
    process.start(QStringLiteral(TESSEL_DEVSERVER_PATH), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *errorText = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

TEST_F(DevServerProtocolTest, CommandLineRefusesForeignAddressesAndBusyPorts)
{
    QString error;
    EXPECT_EQ(runServer({QStringLiteral("192.0.2.1")}, &error), 2);
    EXPECT_TRUE(error.contains(QLatin1String("not a loopback address"))) << error.toStdString();

    const QString busy = QString::number(m_server.tcpPorts().first());
    EXPECT_EQ(runServer({m_server.address(), QStringLiteral("--udp-port"), QStringLiteral("0"),
                         QStringLiteral("--tcp-ports"), busy},
                        &error),
              3);
    EXPECT_TRUE(error.contains(QLatin1String("port taken:"))) << error.toStdString();
}

TEST(DevServerFixture, SecondServerWithTheSamePortsMovesToAnotherAddress)
{
    DevServer first;
    DevServer second;
    ASSERT_TRUE(first.start()) << first.lastError().toStdString();
    ASSERT_TRUE(second.start()) << second.lastError().toStdString();
    EXPECT_NE(first.address(), second.address());
    EXPECT_EQ(first.udpPort(), 50000);
    EXPECT_EQ(second.tcpPorts(), (QList<quint16>{5222, 5223}));
    EXPECT_TRUE(second.command(QStringLiteral("accounts")).contains(QLatin1String("13800000001")));
    second.stop();
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(first.isRunning());
}

} // namespace
