#pragma once

#include "Base/Tools/Connection/RsaCrypto.h"
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Platform/XMLElement.h"
#include "Platform/XMLStreamParser.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <functional>

// A bare terminal on a devserver stream: signs in with the token login and then reads and writes
// raw elements, for checking what the server hands to a peer.
class RawTerminal
{
public:
    explicit RawTerminal(const DevServer& server)
    {
        m_parser.onElement = [this](XMLElementPtr element) { m_elements << element; };
        QObject::connect(&m_socket, &QTcpSocket::readyRead,
                         [this] { m_parser.feed(m_socket.readAll()); });
        m_socket.connectToHost(QHostAddress(server.address()), server.tcpPorts().at(0));
        m_socket.waitForConnected(3000);
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    void send(const QString& text) { send(text.toUtf8()); }

    // The next element, or null once the stream is closed or nothing came in time.
    XMLElementPtr next(int timeoutMs = 5000)
    {
        TestSupport::waitUntil([this] { return !m_elements.isEmpty() || !connected(); }, timeoutMs);
        return m_elements.isEmpty() ? nullptr : m_elements.takeFirst();
    }
    // Waits until `count` elements arrived; returns and removes them.
    QList<XMLElementPtr> take(int count, int timeoutMs = 5000)
    {
        TestSupport::waitUntil([&] { return m_elements.size() >= count || !connected(); },
                               timeoutMs);
        QList<XMLElementPtr> taken = m_elements.mid(0, count);
        m_elements.remove(0, taken.size());
        return taken;
    }
    qsizetype pending() const { return m_elements.size(); }
    // The type of the answer to this terminal's IQ of that id: "result" or "error", empty when
    // none came. What arrived before it is read and dropped.
    QString answerTo(const QString& id)
    {
        for (int i = 0; i < 50; ++i) {
            const XMLElementPtr element = next(5000);
            if (!element)
                return {};
            if (element->name() == QLatin1String("iq") &&
                element->attribute(QStringLiteral("id")) == id)
                return element->attribute(QStringLiteral("type"));
        }
        return {};
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        return TestSupport::waitUntil(
            [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    void close() { m_socket.abort(); }

    // The full token exchange and t-auth; the JID handed out on success, empty on failure.
    QString signIn(const QString& phone, const QString& password,
                   const QString& resource = QStringLiteral("mac"))
    {
        const RsaCrypto key = RsaCrypto::generate(1024);
        QByteArray publicKey =
            RsaCrypto::pemBody(key.pem(RsaCrypto::Form::SubjectPublicKeyInfo)).replace('\n', "");
        send(TokenLoginPackets::tokenGet(QString::fromLatin1(publicKey)));
        const auto challenge = TokenLoginPackets::parseChallenge(next());
        if (!challenge)
            return {};
        const RsaCrypto serverKey = RsaCrypto::fromSubjectPublicKeyInfoDer(
            QByteArray::fromBase64(challenge->serverKey.toLatin1()));
        const QString plain = TokenLoginPackets::tokenResponsePlain(
            challenge->needParams, challenge->tokenType, phone, password, resource);
        send(TokenLoginPackets::tokenResponse(
            QString::fromLatin1(serverKey.encryptCut(plain.toUtf8(), false))));
        const XMLElementPtr result = next();
        if (!result || TokenLoginPackets::refusalCode(result))
            return {};
        const auto grant = TokenLoginPackets::parseGrant(
            QString::fromLatin1(key.decryptCut(result->stringValue().toLatin1(), true)));
        if (!grant)
            return {};
        const QString body =
            TokenLoginPackets::authBody(QStringLiteral("0F3C2A4B-0000-4000-8000-00000000000A"),
                                        grant->jid, grant->sequenceId, QStringLiteral("1.0"));
        send(TokenLoginPackets::tAuth(body, TokenLoginPackets::authSign(body, grant->token)));
        if (!TokenLoginPackets::authAnswerSequence(next()))
            return {};
        m_jid = grant->jid;
        return m_jid;
    }
    QString jid() const { return m_jid; }

private:
    QTcpSocket m_socket;
    XMLStreamParser m_parser;
    QList<XMLElementPtr> m_elements;
    QString m_jid;
};
