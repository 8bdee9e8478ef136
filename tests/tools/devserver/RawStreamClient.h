/*
 * Plays the client's side of the server's protocol by hand, so tests can look at and distort each
 * step. A sign-in sends a fresh public key, answers the challenge with credentials encrypted under
 * the server's key, decrypts the result with its own key into a Session, and then proves knowledge
 * of the token with a signed t-auth. RawStream carries the elements in both directions and needs
 * Qt events to run, which its waits see to. The fixture at the end starts a server for each test,
 * and the last helpers build the JSON requests that end in a digest.
 */
#pragma once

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

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The client's half of the RSA work, written here against OpenSSL so the server is checked by
// code that does not share its implementation.
inline KeyPtr makeClientKey()
{
    // rsaBlocks works in blocks of 128 bytes, which fits only a key of 1024 bits.
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024)), &EVP_PKEY_free);
}

inline QByteArray spki(EVP_PKEY* key)
{
    // The first call, given no buffer, only returns the length. The second writes the bytes and
    // moves the pointer it is given past them, which is why it gets a separate variable.
    QByteArray der(i2d_PUBKEY(key, nullptr), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_PUBKEY(key, &out);
    return der;
}

inline QByteArray rsaBlocks(EVP_PKEY* key, const QByteArray& in, bool encrypt)
{
    ContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    if (encrypt ? EVP_PKEY_encrypt_init(context.get()) <= 0
                : EVP_PKEY_decrypt_init(context.get()) <= 0)
        return {};
    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
    // A 1024-bit key works on 128-byte blocks, and PKCS#1 padding takes at least 11 of them,
    // leaving 117 for text. So 200 bytes are encrypted as 117 and 83 and become 256 bytes, which
    // are decrypted as two blocks of 128.
    const int step = encrypt ? 117 : 128;
    QByteArray result;
    for (qsizetype offset = 0; offset < in.size(); offset += step) {
        const QByteArray part = in.mid(offset, step);
        unsigned char out[128];
        // Set again for each block: it goes in as the room in the buffer and comes back as the
        // number of bytes written.
        size_t length = sizeof out;
        const auto* from = reinterpret_cast<const unsigned char*>(part.constData());
        const int rc = encrypt ? EVP_PKEY_encrypt(context.get(), out, &length, from, part.size())
                               : EVP_PKEY_decrypt(context.get(), out, &length, from, part.size());
        // One bad block discards the whole result, so callers never get part of a text.
        if (rc <= 0)
            return {};
        result.append(reinterpret_cast<const char*>(out), qsizetype(length));
    }
    return result;
}

inline QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A null element, a missing child and an empty child all give an empty string, so callers can
// chain lookups without checking each one.
inline QString text(const XMLElementPtr& element, const char* child)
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
        // Both handlers are in place before the connection is made, so the first bytes cannot be
        // missed. They refer to this object, and run only while events are processed.
        m_parser.onElement = [this](XMLElementPtr element) { m_elements << element; };
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = m_socket.readAll();
            m_raw += bytes;
            m_parser.feed(bytes);
        });
        m_socket.connectToHost(QHostAddress(server.address()), server.tcpPorts().at(portIndex));
        // A failed connection is not reported here; connected() tells.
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
        // Elements that came before the stream closed are still handed out, one per call in order
        // of arrival; null follows only when the queue is empty.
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

// What a sign-in yields and a later t-auth needs. The sequence changes with each accepted t-auth,
// while token and jid are kept.
struct Session
{
    QString token;
    QString jid;
    QString sequence;
};

inline QByteArray tAuth(const Session& session, const QByteArray& signOverride = {})
{
    const QByteArray body =
        "<device-token>0F3C2A4B-0000-4000-8000-000000000001</device-token><jid>" +
        session.jid.toUtf8() + "</jid><sequence-id>" + session.sequence.toUtf8() +
        "</sequence-id><version-info><version>1.2.1</version><channel-id>"
        "appStore</channel-id></version-info>";
    // The signature is the MD5 of the body followed by the token element. The token itself is not
    // sent, so the server has to add its own copy to check the sum. An override replaces the
    // signature to try a wrong one.
    const QByteArray sign = signOverride.isEmpty()
                                ? md5Hex(body + "<token>" + session.token.toUtf8() + "</token>")
                                : signOverride;
    return "<t-auth>" + body + "<sign>" + sign + "</sign></t-auth>";
}

inline QByteArray tokenGet(EVP_PKEY* clientKey)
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
inline QByteArray tokenResponse(const XMLElementPtr& challenge, const Login& login)
{
    // A null or different element, such as an error in place of the challenge, ends the exchange
    // here with an empty result.
    if (!challenge || challenge->name() != QLatin1String("token-challenge"))
        return {};
    const QByteArray serverDer = QByteArray::fromBase64(text(challenge, "s-pkey").toLatin1());
    // d2i_PUBKEY moves the pointer it is given, so it gets a copy and not the array's own.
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
        // A name that is not known here, or whose value is empty, is left out of the params.
        // "pwd,tel" gives the pwd element first and then the tel element. Values go in unescaped,
        // so they must not contain markup characters.
        const QString value = name == QLatin1String("tel")   ? login.phone
                              : name == QLatin1String("pwd") ? login.password
                              : name == QLatin1String("res") ? login.resource
                                                             : QString();
        if (!value.isEmpty())
            params += '<' + name.toUtf8() + '>' + value.toUtf8() + "</" + name.toUtf8() + '>';
    }
    // The t-type is repeated from the challenge and encrypted together with the params.
    const QByteArray plain = "<t-type>" + text(challenge, "t-type").toUtf8() + "</t-type><params>" +
                             params + "</params>";
    return "<token-response>" + rsaBlocks(serverKey.get(), plain, true).toBase64() +
           "</token-response>";
}

// The token, JID and sequence id of a successful token result.
inline std::optional<Session> sessionOf(EVP_PKEY* clientKey, const XMLElementPtr& result)
{
    if (!result || result->name() != QLatin1String("token-result") ||
        result->attribute(QStringLiteral("type")) == QLatin1String("error"))
        return std::nullopt;
    // Only the holder of the private key whose public half went out in token-get can read the
    // result.
    const QByteArray plain =
        rsaBlocks(clientKey, QByteArray::fromBase64(result->stringValue().toLatin1()), false);
    // The decrypted text is a run of sibling elements; the added root makes it one document that
    // can be parsed. A field that is missing comes out as an empty string, not as a failure.
    const XMLElementPtr fields = XMLElement::parse("<r>" + plain + "</r>");
    if (!fields)
        return std::nullopt;
    return Session{text(fields, "token"), text(fields, "jid"), text(fields, "sequence-id")};
}

inline QByteArray ping(const char* id)
{
    return QByteArray("<iq type='get' to='q' id='") + id + "'><ping xmlns='urn:xmpp:ping'/></iq>";
}

// The fixture's seed with a "server" section added, written under the test's home.
inline QString seedWithSettings(const QJsonObject& settings)
{
    QFile fixture(TestSupport::fixturePath(QStringLiteral("devserver/seed.json")));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(fixture.readAll()).object();
    // Replaces a "server" section the fixture may already have; the rest of the seed stays as it
    // is. A file that cannot be read or written gives an empty path.
    seed.insert(QStringLiteral("server"), settings);
    const QString path =
        TestSupport::freshDir(QStringLiteral("devserver-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

inline XMLElementPtr challengeOf(RawStream& stream, EVP_PKEY* clientKey)
{
    stream.send(tokenGet(clientKey));
    return stream.next();
}

// The token exchange up to the token result; returns the result element.
inline XMLElementPtr requestToken(RawStream& stream, EVP_PKEY* clientKey, const Login& login)
{
    // When no response can be built, nothing more is sent and null is returned, which sessionOf
    // turns into "no session".
    const QByteArray response = tokenResponse(challengeOf(stream, clientKey), login);
    if (response.isEmpty())
        return nullptr;
    stream.send(response);
    return stream.next();
}

inline XMLElementPtr requestToken(RawStream& stream, EVP_PKEY* clientKey, const QString& phone,
                                  const QString& password)
{
    return requestToken(stream, clientKey, Login{phone, password});
}

inline std::optional<Session> signIn(RawStream& stream, const Login& login)
{
    // The key lives for this one sign-in: it is needed until the token result has been decrypted,
    // and t-auth no longer uses it.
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
    // The server answers with a new sequence id. It must replace the one from the token result, so
    // that a later t-auth with this session carries the latest.
    session->sequence = text(answer, "sequence-id");
    return session;
}

inline std::optional<Session> signIn(RawStream& stream, const QString& phone,
                                     const QString& password)
{
    return signIn(stream, Login{phone, password});
}

class DevServerProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose free ports, so tests can run side by side. The two TCP
        // entries are what RawStream's portIndex chooses between. Ports and arguments have to be
        // set before start().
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

inline QByteArray withDigest(const QByteArray& json)
{
    // The digest covers the JSON alone: 32 hex digits follow it directly, and then the newline.
    return json + md5Hex(json) + "\n";
}

inline QByteArray serverListJson(const QString& sessionId, const QByteArray& areaNumber = "1")
{
    // The session id and area number are inserted without quotes, so they must be valid JSON
    // values themselves, such as 1. The digest is left to withDigest, which lets a test alter the
    // text before or after it is summed.
    return "{\"sessionid\":" + sessionId.toUtf8() +
           ",\"action\":\"cgetServer\",\"areanum\":" + areaNumber +
           ",\"version\":\"1.0\",\"app\":\"ios\"}";
}

inline QByteArray serverListRequest(const QString& sessionId)
{
    return withDigest(serverListJson(sessionId));
}
