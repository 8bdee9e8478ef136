// ctest-label: net
// ctest-timeout: 120
#include "Base/Tools/Connection/ConnectionTestGuard.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/RsaCrypto.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "support/TestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The devserver cannot misbehave on purpose in these ways, so a scripted login server stands in.
const QString Address = QStringLiteral("127.0.0.251");

// Plays the server side of a sign-in: it collects what the client sends, cuts it into packets and
// answers each kind with a function the test supplies. Its slots run on the thread that created
// it, so it answers only while that thread processes events.
struct ScriptedServer
{
    using Answer = std::function<QByteArray(ScriptedServer&)>;

    QTcpServer server;
    // An empty function means silence: the packet is taken and counted, but nothing is written
    // back.
    Answer onTokenGet, onTokenResponse, onTAuth;
    // Shared by all connections and cleared for each new one, so it works for one connection at a
    // time.
    QByteArray buffer;
    // The base64 text from the client's last token-get. grant() needs it, so a token result can
    // only be built after that packet has arrived.
    QByteArray clientKey;
    int tokenGets = 0;
    int tokenResponses = 0;
    int closedByClient = 0;
    RsaCrypto key = RsaCrypto::generate(1024);

    // Port 0 lets the system choose a free port; the test reads it back with serverPort().
    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                buffer.clear();
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                    // TCP keeps no packet borders, so a read may bring half a packet or several.
                    // Everything is appended and answer() looks for complete ones.
                    buffer += peer->readAll();
                    answer(peer);
                });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, [this, peer] {
                    ++closedByClient;
                    // Deferred, because the socket is still emitting the signal that led here.
                    peer->deleteLater();
                });
            }
        });
        return server.listen(QHostAddress(Address), 0);
    }

    // Handles every complete packet in the buffer, earliest first, and leaves an unfinished tail
    // for the next read.
    void answer(QTcpSocket* peer)
    {
        static const QList<QByteArray> ends{"</token-get>", "</token-response>", "</t-auth>"};
        for (;;) {
            qsizetype cut = -1;
            int which = -1;
            for (int i = 0; i < ends.size(); ++i) {
                const qsizetype at = buffer.indexOf(ends[i]);
                // The cut is the offset just behind a closing tag. A tag found later in the list
                // replaces it only if it starts before that point, so with a t-auth ahead of a
                // token-get the t-auth is taken first.
                if (at >= 0 && (cut < 0 || at < cut)) {
                    cut = at + ends[i].size();
                    which = i;
                }
            }
            if (which < 0)
                return;
            const QByteArray packet = buffer.left(cut);
            buffer.remove(0, cut);
            Answer* reply = nullptr;
            if (which == 0) {
                ++tokenGets;
                static const QRegularExpression pkey(QStringLiteral("<c-pkey>([^<]*)</c-pkey>"));
                clientKey = pkey.match(QString::fromUtf8(packet)).captured(1).toLatin1();
                reply = &onTokenGet;
            } else if (which == 1) {
                ++tokenResponses;
                reply = &onTokenResponse;
            } else {
                reply = &onTAuth;
            }
            if (*reply)
                peer->write((*reply)(*this));
        }
    }

    // Static and with the key as a parameter, so a case can send key text that does not belong to
    // this server.
    static QByteArray challenge(const QByteArray& serverKey)
    {
        return "<token-challenge><s-pkey>" + serverKey +
               "</s-pkey><t-type>1</t-type><need-params>tel,pwd,res</need-params>"
               "</token-challenge>";
    }
    QByteArray validChallenge() const
    {
        // The line breaks of the PEM body are removed so that the key travels as one unbroken run
        // of base64.
        return challenge(RsaCrypto::pemBody(key.pem(RsaCrypto::Form::SubjectPublicKeyInfo))
                             .replace('\n', QByteArray()));
    }
    // A token result encrypted to the key the client sent.
    QByteArray grant(const QByteArray& token) const
    {
        const RsaCrypto client =
            RsaCrypto::fromSubjectPublicKeyInfoDer(QByteArray::fromBase64(clientKey));
        const QByteArray plain =
            "<token>" + token + "</token><sequence-id>S1</sequence-id><jid>200001@q/mac</jid>";
        return "<token-result>" + client.encryptCut(plain, false) + "</token-result>";
    }
};

// One scripted fault and its expected end: the error code, a text that must appear in the log, and
// how many packets of the first two kinds the server saw.
struct Case
{
    const char* name;
    ScriptedServer::Answer onTokenGet, onTokenResponse, onTAuth;
    qint64 code;
    const char* logLine;
    int tokenGets;
    int tokenResponses;
    // The case that falls silent after half an element lowers this to 300 so that its read
    // time-out comes quickly; the others should end for their own reason well before 5000.
    int loginReadMs = 5000;
    // The server's own code, expected in the error's userInfo. It is compared only for refusals.
    const char* refusalCode = "";
};

QByteArray fixed(const QByteArray& text)
{
    return text;
}

} // namespace

// Runs one sign-in per fault and checks that the caller hears exactly once, with the right error,
// and that the connection is gone before the next case starts.
TEST(LoginFaultTest, EveryBadAnswerEndsTheWaitingSignInOnce)
{
    ConnectionTestGuard guard;
    XMPPManager& manager = XMPPManager::sharedInstance();
    XMPPStream* stream = manager.XmppStream();
    // Any fresh discovery stays on this address and hears nothing.
    QUdpSocket silentDiscovery;
    // Held open for the whole test, so the port given to discovery stays taken by a socket that
    // does not reply.
    ASSERT_TRUE(silentDiscovery.bind(QHostAddress(Address), 0));
    stream->srvLoadBalancing().setServerIPs({Address});
    stream->srvLoadBalancing().setServerPorts({silentDiscovery.localPort()});
    stream->srvLoadBalancing().setTickIntervalMsForTesting(50);

    // More than 8 MiB with no closing tag. Its case expects "stream closed" and not "read
    // time-out", so the size has to end it, not the waiting.
    const QByteArray oversize = "<token-challenge><s-pkey>" + QByteArray(8 * 1024 * 1024 + 16, 'A');
    const auto challenge = [](ScriptedServer& s) { return s.validChallenge(); };
    // The bytes are captured by value, because the function is called long after the temporary
    // passed in is gone.
    const auto text = [](const QByteArray& bytes) {
        return [bytes](ScriptedServer&) { return fixed(bytes); };
    };
    // Broken or unfinished XML ends as LoginLost; an answer that can be read but not accepted ends
    // as LoginRefused. The last case expects two token-gets and two token-responses: a rejected
    // t-auth starts the exchange over once before the client gives up.
    const QList<Case> cases{
        {"garbage",
         text("<<&&>> not xml at all"),
         {},
         {},
         XMPPManager::LoginLost,
         "stream closed",
         1,
         0},
        {"doctype with an entity",
         text("<!DOCTYPE token-challenge [<!ENTITY k \"v\">]><token-challenge>&k;"
              "</token-challenge>"),
         {},
         {},
         XMPPManager::LoginLost,
         "stream closed",
         1,
         0},
        {"entity declaration",
         text("<!ENTITY k SYSTEM \"file:///etc/passwd\">"),
         {},
         {},
         XMPPManager::LoginLost,
         "stream closed",
         1,
         0},
        {"element over the parser's limit",
         text(oversize),
         {},
         {},
         XMPPManager::LoginLost,
         "stream closed",
         1,
         0},
        {"half an element, then silence",
         text("<token-challenge><s-pkey>MIGf"),
         {},
         {},
         XMPPManager::LoginLost,
         "read time-out",
         1,
         0,
         300},
        {"server key that cannot be used",
         text(ScriptedServer::challenge("bm90IGEga2V5")),
         {},
         {},
         XMPPManager::LoginRefused,
         "server key cannot be used",
         1,
         0},
        {"refusal with an unknown code",
         challenge,
         text("<token-result type='error'><error code='0299999'/></token-result>"),
         {},
         XMPPManager::LoginRefused,
         "handleTokenData error",
         1,
         1,
         5000,
         "0299999"},
        {"token result that cannot be decrypted",
         challenge,
         text("<token-result>AAAA</token-result>"),
         {},
         XMPPManager::LoginRefused,
         "token result cannot be read",
         1,
         1},
        {"token result with an empty token",
         challenge,
         [](ScriptedServer& s) { return s.grant(QByteArray()); },
         {},
         XMPPManager::LoginRefused,
         "token result cannot be read",
         1,
         1},
        {"t-auth rejected again and again", challenge,
         [](ScriptedServer& s) { return s.grant("T1"); },
         text("<t-auth-result><error reason='bad-sign'/></t-auth-result>"),
         XMPPManager::LoginRefused, "gave up", 2, 2},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer fake;
        fake.onTokenGet = c.onTokenGet;
        fake.onTokenResponse = c.onTokenResponse;
        fake.onTAuth = c.onTAuth;
        ASSERT_TRUE(fake.listen());
        auto info = std::make_shared<NBServerInfo>();
        info->loginserver.append(NBServerItem{Address, fake.server.serverPort()});
        stream->setServerInfo(info);
        stream->setTimeoutsForTesting(5000, c.loginReadMs);
        // Forgets what an earlier case stored about the user, so that each sign-in begins with a
        // token-get, as the expected counts assume.
        manager.clearStreamUserCache();
        // Created anew for each case, so a matching line from an earlier one cannot satisfy the
        // log check.
        LogCapture log;

        int calls = 0;
        Error error;
        manager.connectWithUserName(QStringLiteral("13800000001"), QStringLiteral("secret-one"),
                                    [&](bool ok, const Error& e) {
                                        EXPECT_FALSE(ok);
                                        error = e;
                                        ++calls;
                                    });
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 20000));
        // The wait above ends at the first callback. Letting the stream's queued work finish gives
        // a wrong second callback the chance to be counted before the check.
        drain(stream);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(error.domain, XMPPManager::ErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_GE(log.count(QLatin1String(c.logLine)), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(fake.tokenGets, c.tokenGets);
        EXPECT_EQ(fake.tokenResponses, c.tokenResponses);
        if (c.code == XMPPManager::LoginRefused) {
            // A refusal ends its connection: the client closes it.
            EXPECT_TRUE(waitUntil([&] { return fake.closedByClient == 1; }, 10000));
            EXPECT_TRUE(manager.isDisconnected());
            drain(stream);
            // Still one close after the queue has run dry, so no further connection was opened and
            // dropped. For the repeated t-auth case this also means that both rounds used the same
            // connection.
            EXPECT_EQ(fake.closedByClient, 1);
            EXPECT_EQ(error.userInfo.value(QStringLiteral("code")).toString(),
                      QLatin1String(c.refusalCode));
        }

        manager.disconnect();
        // The next case changes the stream's server and time-outs, so the test stops here if the
        // old connection does not go down.
        ASSERT_TRUE(waitUntil([&] { return manager.isDisconnected(); }));
    }
    EXPECT_EQ(stream->state(), XMPPStream::StateDisconnected);
}
