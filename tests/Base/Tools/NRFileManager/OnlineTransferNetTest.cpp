// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/sqliteDB/MessageStoreFixture.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileManagerDelegate.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtNetwork/QTcpSocket>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using TestSupport::waitUntil;
namespace NS = XMPPFileNamespaces;

namespace {

constexpr qint64 MiB = 1024 * 1024;
// More than loopback's socket buffers hold between a writer and a reader that stopped reading.
constexpr qint64 BeyondBuffers = 96 * MiB;

// Writes `size` bytes that differ along the file; returns their SHA-1.
QByteArray writePattern(const QString& path, qint64 size, quint32 seed)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray chunk(MiB, Qt::Uninitialized);
    quint32 x = 2463534242u ^ seed;
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin<qint64>(chunk.size(), size - done);
        for (qint64 i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            chunk[i] = char(x & 0xFF);
        }
        file.write(chunk.constData(), n);
        hash.addData(QByteArrayView(chunk.constData(), n));
        done += n;
    }
    return hash.result();
}

QByteArray sha1Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result();
}

// Every file under `folder`, hidden ones too, relative to it.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Holds a transfer's queue once `when` is true there: the peer that queue serves stops moving
// bytes, as one gone silent. Released by release() or at the end of the scope.
class QueueHold
{
public:
    QueueHold(DispatchQueue& queue, std::function<bool()> when) : m_state(std::make_shared<State>())
    {
        poll(queue, m_state, std::move(when));
    }
    ~QueueHold() { release(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
    bool held() const { return m_state->held; }
    void release() { m_state->released = true; }

private:
    struct State
    {
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
    };
    static void poll(DispatchQueue& queue, std::shared_ptr<State> state, std::function<bool()> when)
    {
        queue.after(1, [&queue, state, when = std::move(when)] {
            if (state->released)
                return;
            if (!when()) {
                poll(queue, state, when);
                return;
            }
            state->held = true;
            while (!state->released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    std::shared_ptr<State> m_state;
};

struct Watcher : XMPPStreamDelegate
{
    std::atomic<bool> socket{false}, authenticated{false};
    void xmppStreamSocketDidConnect(XMPPStream*) override { socket = true; }
    void xmppStreamDidAuthenticate(XMPPStream*) override { authenticated = true; }
};

// What a sending transfer told its delegate.
struct SendReport : XMPPSocksOutgoingFileTransferDelegate
{
    int successes = 0;
    int failures = 0;
    int progressTicks = 0;
    int closed = 0;
    Error error;
    void xmppSocksOutgoingFileTransferReadProgress(const XMPPSocksOutgoingFileTransferPtr&, double,
                                                   double) override
    {
        ++progressTicks;
    }
    void xmppSocksOutgoingFileTransferDidFail(const XMPPSocksOutgoingFileTransferPtr&,
                                              const Error& e) override
    {
        ++failures;
        error = e;
    }
    void xmppSocksOutgoingFileTransferDidSucceed(const XMPPSocksOutgoingFileTransferPtr&) override
    {
        ++successes;
    }
    void xmppSocksOutgoingFileTransferIBBClosed(const XMPPSocksOutgoingFileTransferPtr&) override
    {
        ++closed;
    }
    bool ended() const { return successes + failures > 0; }
};

// A receiving client made of the transfer classes, standing where a chat page would: it accepts
// or refuses every offer and hands the stream-host lists and in-band blocks to its transfer.
struct Peer : XMPPStreamDelegate, XMPPSocksIncomingFileTransferDelegate
{
    enum class Mode { Accept, AcceptInBand, Refuse, Ignore };
    // In-band: answers to the opens, in order ("" a result, else an error condition of type
    // "modify"); later opens get results.
    QStringList openAnswers;
    QStringList blockSizes;
    QStringList signalTexts;
    int discoQueries = 0;
    bool discoFeatures = true; // answer disco#info with the capability answer, else empty
    bool disableInAnswer = false;
    XMPPStream* stream = nullptr;
    Mode mode = Mode::Accept;
    QString folder;
    XMPPSocksFileTransfer::Limits limits;
    XMPPSocksIncomingFileTransferPtr transfer;
    XMLElementPtr offer;
    XMLElementPtr hostList;
    int offers = 0;
    int hostLists = 0;
    int successes = 0;
    int failures = 0;
    Error error;
    QString path;
    QString name;

    bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        if (XMPPFileNegotiation::isSIOfferIQ(iq)) {
            const XMLElementPtr file = iq->children().first()->children().first();
            const XMLElementPtr desc = file->elementForName(QStringLiteral("desc"));
            const QString text = desc ? desc->stringValue() : QString();
            if (text == QLatin1String("cancelsend") || text == QLatin1String("switchsend")) {
                signalTexts << text + QLatin1Char(' ') + file->attribute(QStringLiteral("name"));
                return true;
            }
            ++offers;
            offer = iq;
            transfer = XMPPSocksIncomingFileTransfer::create();
            transfer->setLimits(limits);
            transfer->setReceiveFolder(folder);
            transfer->addDelegate(this, &DispatchQueue::main());
            transfer->activate(stream);
            transfer->setSid(iq->children().first()->attribute(QStringLiteral("id")));
            if (mode == Mode::Accept) {
                transfer->acceptSIOffer(iq);
            } else if (mode == Mode::AcceptInBand) {
                transfer->setFileElement(iq);
                stream->sendElement(XMLElement::parse(
                    QStringLiteral("<iq type='result' to='%1' id='%2'><si xmlns='%3'><feature "
                                   "xmlns='%4'><x xmlns='jabber:x:data' type='submit'><field "
                                   "var='stream-method'><value>%5</value></field></x></feature>"
                                   "</si></iq>")
                        .arg(iq->attribute(QStringLiteral("from")),
                             iq->attribute(QStringLiteral("id")), NS::si(), NS::featureNeg(),
                             NS::ibb())));
            } else if (mode == Mode::Refuse) {
                transfer->rejectOffer(iq);
            }
            return true;
        }
        if (XMPPSocksIncomingFileTransfer::isDiscoInfoIQ(iq) &&
            iq->attribute(QStringLiteral("type")) == QLatin1String("get")) {
            ++discoQueries;
            if (discoFeatures) {
                auto answering = XMPPSocksIncomingFileTransfer::create();
                answering->setDisableSOCKS5(disableInAnswer);
                answering->setDisableIBB(disableInAnswer);
                answering->activate(stream);
                answering->sendIdentity(iq);
            } else {
                stream->sendElement(XMLElement::parse(
                    QStringLiteral("<iq type='result' to='%1' id='%2'><query xmlns='%3'/></iq>")
                        .arg(iq->attribute(QStringLiteral("from")),
                             iq->attribute(QStringLiteral("id")), NS::discoInfo())));
            }
            return true;
        }
        if (transfer && transfer->isStreamhostsListIQ(iq)) {
            ++hostLists;
            hostList = iq;
            transfer->attemptStreamhostsConnection(iq);
            return true;
        }
        if (transfer && XMPPSocksIncomingFileTransfer::isIBBDataIQ(iq)) {
            const QString kind = iq->children().first()->name();
            if (kind == QLatin1String("open")) {
                blockSizes << iq->children().first()->attribute(QStringLiteral("block-size"));
                const QString answer = openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
                if (answer.isEmpty()) {
                    transfer->sendIBBAcceptance(iq);
                } else {
                    stream->sendElement(XMLElement::parse(
                        QStringLiteral("<iq type='error' to='%1' id='%2'><error type='modify'>"
                                       "<%3 xmlns='%4'/></error></iq>")
                            .arg(iq->attribute(QStringLiteral("from")),
                                 iq->attribute(QStringLiteral("id")), answer, NS::stanzas())));
                }
            } else if (kind == QLatin1String("data")) {
                transfer->processReceivedIBBDataIQ(iq);
            } else {
                stream->sendElement(
                    XMLElement::parse(QStringLiteral("<iq type='result' to='%1' id='%2'/>")
                                          .arg(iq->attribute(QStringLiteral("from")),
                                               iq->attribute(QStringLiteral("id")))));
            }
            return true;
        }
        return false;
    }
    void XMPPSocksIncomingFileTransferDidSucceed(const XMPPSocksIncomingFileTransferPtr&,
                                                 const QString& p, const QString& n) override
    {
        ++successes;
        path = p;
        name = n;
    }
    void XMPPSocksIncomingFileTransferDidFail(const XMPPSocksIncomingFileTransferPtr&,
                                              const Error& e) override
    {
        ++failures;
        error = e;
    }
    bool ended() const { return successes + failures > 0; }
};

struct ManagerReport : NRFileManagerDelegate
{
    QList<NBChatFileMsgPtr> incoming;
    int cancels = 0;
    int switches = 0;
    int successes = 0;
    int failures = 0;
    int refusals = 0;
    NBChatFileMsgPtr last;
    void nrNewFileIncoming(const NBChatFileMsgPtr& m) override { incoming << m; }
    void nrReceiveCancelSendFile(const NBChatFileMsgPtr& m) override
    {
        ++cancels;
        last = m;
    }
    void nrReceiveSwitchSendFile(const NBChatFileMsgPtr& m) override
    {
        ++switches;
        last = m;
    }
    void nrInComingFileSuccess(const NBChatFileMsgPtr& m) override
    {
        ++successes;
        last = m;
    }
    void nrInComingFileFailure(const NBChatFileMsgPtr& m) override
    {
        ++failures;
        last = m;
    }
    void nrRecipentCancelSendFile(const NBChatFileMsgPtr& m) override
    {
        ++refusals;
        last = m;
    }
};

} // namespace

// Two (or three) clients signed in to one local server, files between them.
class OnlineTransferNetTest : public MessageStoreTest
{
protected:
    static void SetUpTestSuite()
    {
        // Three clients: sender, receiver and a stranger who knows the sid.
        s_server =
            new DevServer(TestSupport::fixturePath(QStringLiteral("devserver/transfer-seed.json")));
        ASSERT_TRUE(s_server->start()) << s_server->lastError().toStdString();
        const QString reply = s_server->command(QStringLiteral("bytestream-proxy"));
        ASSERT_TRUE(reply.startsWith(QStringLiteral("OK "))) << reply.toStdString();
        s_proxyPort = reply.mid(3).toUShort();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        MessageStoreTest::SetUp();
        // Made first: the session manager points the file manager at its own stream when it is
        // made, and the tests point it at theirs afterwards.
        XMPPManager::sharedInstance();
        ASSERT_TRUE(s_server && s_server->isRunning());
        ASSERT_EQ(s_server->command(QStringLiteral("bytestream-proxy-mode relay")),
                  QStringLiteral("OK"));
        m_sources = TestSupport::freshDir(QStringLiteral("sources"));
        m_received = TestSupport::freshDir(QStringLiteral("received"));
        AppCenter::sharedInstance().appUser()->fileSavePath = m_received;
        m_a = signIn(QStringLiteral("13800000001"), QStringLiteral("secret-one"));
        m_b = signIn(QStringLiteral("13800000002"), QStringLiteral("secret-two"));
        ASSERT_TRUE(m_a && m_b);
        m_peer.stream = m_b.get();
        m_peer.folder = m_received;
        m_peer.limits.connectMs = 1000;
        m_b->addDelegate(&m_peer, &DispatchQueue::main());
    }

    void TearDown() override
    {
        NRFileManager& manager = NRFileManager::shareInstance();
        manager.networkBroken();
        manager.setDelegate(nullptr);
        manager.setOnlineStream(XMPPManager::sharedInstance().XmppStream());
        manager.xmppSingleInFileMsgArray().clear();
        manager.getXmppInFileSocktsIQDic().clear();
        // Reports still queued for the main queue hold the transfers. Left there, the last of
        // them goes when the application is torn down at exit, and a transfer destroyed then can
        // no longer reach its queue to release its sockets and timers.
        const std::weak_ptr<XMPPSocksOutgoingFileTransfer> outgoing = m_outgoing;
        const std::weak_ptr<XMPPSocksIncomingFileTransfer> incoming = m_peer.transfer;
        if (m_outgoing)
            m_outgoing->removeDelegate(&m_sent);
        m_outgoing.reset();
        if (m_peer.transfer)
            m_peer.transfer->removeDelegate(&m_peer);
        m_peer.transfer.reset();
        m_b->removeDelegate(&m_peer);
        for (auto* stream : {m_a.get(), m_b.get(), m_c.get()}) {
            if (stream)
                stream->disconnect();
        }
        waitUntil([&] {
            for (auto* stream : {m_a.get(), m_b.get(), m_c.get()}) {
                if (stream && !stream->isDisconnected())
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(waitUntil([&] { return outgoing.expired() && incoming.expired(); }));
        m_a.reset();
        m_b.reset();
        m_c.reset();
        m_watchers.clear();
        MessageStoreTest::TearDown();
    }

    std::unique_ptr<XMPPStream> signIn(const QString& phone, const QString& password)
    {
        auto stream = std::make_unique<XMPPStream>();
        stream->srvLoadBalancing().setServerIPs({s_server->address()});
        stream->srvLoadBalancing().setServerPorts({s_server->udpPort()});
        stream->setUserName(phone);
        m_watchers.push_back(std::make_unique<Watcher>());
        Watcher* watcher = m_watchers.back().get();
        stream->addDelegate(watcher, &DispatchQueue::main());
        if (!stream->connectWithTimeout(30))
            return nullptr;
        if (!waitUntil([&] { return watcher->socket.load(); }, 10000))
            return nullptr;
        stream->authenticateWithPassword(password);
        if (!waitUntil([&] { return watcher->authenticated.load(); }, 10000))
            return nullptr;
        stream->removeDelegate(watcher);
        return stream;
    }

    QString source(const QString& name, qint64 size, quint32 seed, QByteArray* digest)
    {
        const QString path = m_sources + QLatin1Char('/') + name;
        *digest = writePattern(path, size, seed);
        return path;
    }

    // A sending transfer on A towards B, with the service's proxy offered after A's own host.
    XMPPSocksOutgoingFileTransferPtr sender(const QString& sid, const QString& localAddress)
    {
        m_outgoing = XMPPSocksOutgoingFileTransfer::create(nullptr, sid);
        m_outgoing->addDelegate(&m_sent, &DispatchQueue::main());
        m_outgoing->activate(m_a.get());
        m_outgoing->setMsgId(QStringLiteral("-%1").arg(sid));
        m_outgoing->setLocalAddress(localAddress);
        XMLElementPtr proxy = XMLElement::create(QStringLiteral("streamhost"));
        proxy->setAttribute(QStringLiteral("jid"), QStringLiteral("proxy.q"));
        proxy->setAttribute(QStringLiteral("host"), s_server->address());
        proxy->setAttribute(QStringLiteral("port"), QString::number(s_proxyPort));
        m_outgoing->setProxyStreamHosts({proxy});
        return m_outgoing;
    }

    bool send(const QString& path)
    {
        Error error;
        const bool started =
            m_outgoing->sendFile(path, QFileInfo(path).fileName(), m_b->myJID(),
                                 QStringLiteral("Baal's Soulstone, obviously."), &error);
        EXPECT_TRUE(started) << error.description.toStdString();
        return started;
    }

    static DevServer* s_server;
    static quint16 s_proxyPort;
    std::vector<std::unique_ptr<Watcher>> m_watchers;
    std::unique_ptr<XMPPStream> m_a, m_b, m_c;
    XMPPSocksOutgoingFileTransferPtr m_outgoing;
    SendReport m_sent;
    Peer m_peer;
    QString m_sources;
    QString m_received;
};

DevServer* OnlineTransferNetTest::s_server = nullptr;
quint16 OnlineTransferNetTest::s_proxyPort = 0;

TEST_F(OnlineTransferNetTest, FiftyMegabytesGoDirectlyThenThroughTheProxy)
{
    struct Case
    {
        const char* name;
        QString localAddress; // the sender's own stream host
        bool throughProxy;
    };
    // 192.0.2.1 is a documentation address nobody answers on.
    const Case cases[] = {{"direct", s_server->address(), false},
                          {"own host unreachable", QStringLiteral("192.0.2.1"), true}};
    int seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->command(QStringLiteral("clear-report"));
        m_sent = {};
        m_peer.successes = m_peer.failures = 0;
        QByteArray digest;
        const QString path =
            source(QStringLiteral("big-%1.bin").arg(seed), 50 * MiB, seed, &digest);
        sender(QStringLiteral("%1").arg(1000 + seed), c.localAddress);
        ++seed;
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended() && m_peer.ended(); }, 60000));
        EXPECT_EQ(m_sent.successes, 1) << m_sent.error.description.toStdString();
        ASSERT_EQ(m_peer.successes, 1)
            << m_peer.error.description.toStdString()
            << s_server->reportLines(QStringLiteral("proxy")).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(m_peer.name, QFileInfo(path).fileName());
        EXPECT_EQ(QFileInfo(m_peer.path).size(), 50 * MiB);
        EXPECT_EQ(sha1Of(m_peer.path), digest);
        const bool proxied = !s_server->reportLines(QStringLiteral("proxy-activate")).isEmpty();
        EXPECT_EQ(proxied, c.throughProxy);
        EXPECT_EQ(m_outgoing->state(), XMPPSocksOutgoingFileTransfer::Idle);
        QFile::remove(m_peer.path);
    }
}

TEST_F(OnlineTransferNetTest, InBandBlocksCarryTheFileWhenThePeerChoosesThem)
{
    m_peer.mode = Peer::Mode::AcceptInBand;
    // Sizes around the block: a last block with one and two padding characters, and none; and
    // a file of some 1700 blocks.
    for (const qint64 size :
         {qint64(0), qint64(3072 * 3 + 1), qint64(200 * 1024 + 2), qint64(5 * MiB)}) {
        SCOPED_TRACE(size);
        m_sent = {};
        m_peer.successes = m_peer.failures = 0;
        QByteArray digest;
        const QString path =
            source(QStringLiteral("ibb-%1.bin").arg(size), size, quint32(size), &digest);
        sender(QStringLiteral("%1").arg(2000 + size), s_server->address());
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_sent.closed > 0 && m_peer.ended(); }, 60000));
        EXPECT_EQ(m_sent.successes, 1);
        EXPECT_EQ(m_sent.failures, 0) << m_sent.error.description.toStdString();
        ASSERT_EQ(m_peer.successes, 1) << m_peer.error.description.toStdString();
        EXPECT_EQ(QFileInfo(m_peer.path).size(), size);
        EXPECT_EQ(sha1Of(m_peer.path), digest);
        QFile::remove(m_peer.path);
    }
}

TEST_F(OnlineTransferNetTest, InBandBlockSizeHalvesWhileThePeerIsShortOfResources)
{
    m_peer.mode = Peer::Mode::AcceptInBand;
    m_peer.openAnswers = {QStringLiteral("resource-constraint"),
                          QStringLiteral("resource-constraint")};
    QByteArray digest;
    const QString path = source(QStringLiteral("rc.bin"), 10000, 77, &digest);
    sender(QStringLiteral("2500"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_sent.closed > 0 && m_peer.ended(); }, 30000));
    EXPECT_EQ(m_peer.blockSizes, QStringList({QStringLiteral("4096"), QStringLiteral("2048"),
                                              QStringLiteral("1024")}));
    EXPECT_EQ(m_outgoing->blockSize(), 1024);
    ASSERT_EQ(m_peer.successes, 1) << m_peer.error.description.toStdString();
    EXPECT_EQ(sha1Of(m_peer.path), digest);
}

TEST_F(OnlineTransferNetTest, TheRecipientsFeaturesDecideWhetherTheOfferGoesOut)
{
    // Both of our answers name stream initiation and the file profile, with or without methods.
    struct Case
    {
        const char* name;
        bool features;
        bool disabled;
        int offers;
    };
    const Case cases[] = {{"capability answer", true, false, 2},
                          {"answer without methods", true, true, 2},
                          {"no features", false, false, 1}};
    QByteArray digest;
    const QString path = source(QStringLiteral("d.bin"), 100, 5, &digest);
    int sid = 9100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.mode = Peer::Mode::Ignore;
        m_peer.offers = 0;
        m_peer.discoQueries = 0;
        m_peer.discoFeatures = c.features;
        m_peer.disableInAnswer = c.disabled;
        m_sent = {};
        sender(QString::number(sid++), s_server->address());
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }));
        m_outgoing->queryRecipientDiscoInfo();
        ASSERT_TRUE(
            waitUntil([&] { return c.offers == 2 ? m_peer.offers == 2 : m_sent.failures > 0; }));
        EXPECT_EQ(m_peer.discoQueries, 1);
        EXPECT_EQ(m_peer.offers, c.offers);
        if (c.offers == 1) {
            EXPECT_EQ(m_sent.error.description,
                      QStringLiteral("Unable to send SI offer; the recipient doesn't have the "
                                     "required features."));
            // Told, but left as it was.
            EXPECT_EQ(m_outgoing->state(), XMPPSocksOutgoingFileTransfer::Started);
        } else {
            EXPECT_EQ(m_outgoing->streamMethods(), XMPPSocksFileTransfer::MethodSOCKS5);
        }
    }
}

TEST_F(OnlineTransferNetTest, RefusalsAndProxyFailuresEndTheSendAsFailures)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("small.bin"), 64 * 1024, 7, &digest);

    // The peer's user refuses the offer.
    m_peer.mode = Peer::Mode::Refuse;
    sender(QStringLiteral("3001"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 10000));
    EXPECT_EQ(m_sent.failures, 1);
    EXPECT_EQ(m_sent.error.description, QStringLiteral("There was an issue with the SI offer."));
    EXPECT_EQ(m_sent.error.code, 404);

    // The proxy refuses to relay: the file is not reported as delivered.
    struct Case
    {
        const char* mode;
        const char* message;
    };
    m_peer.mode = Peer::Mode::Accept;
    for (const Case c :
         {Case{"refuse-activation", "There was an issue with the proxy activation."}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(s_server->command(
                      QStringLiteral("bytestream-proxy-mode %1").arg(QLatin1String(c.mode))),
                  QStringLiteral("OK"));
        m_sent = {};
        m_peer.successes = m_peer.failures = 0;
        sender(QStringLiteral("3002"), QStringLiteral("192.0.2.1"));
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 20000));
        EXPECT_EQ(m_sent.successes, 0);
        EXPECT_EQ(m_sent.error.description, QString::fromLatin1(c.message));
        // The receiver's connection goes with the sender's and never completes.
        EXPECT_TRUE(waitUntil([&] { return m_peer.ended(); }, 10000));
        EXPECT_EQ(m_peer.successes, 0);
    }
}

TEST_F(OnlineTransferNetTest, AnInBandOpenIsTakenOnlyForAnOfferThatWasNotRefused)
{
    struct Case
    {
        const char* name;
        Peer::Mode mode;
        const char* size;
        bool taken;
    };
    const Case cases[] = {
        {"refused by the user", Peer::Mode::Refuse, "5", false},
        {"refused for its size", Peer::Mode::Accept, "2147483649", false},
        {"known and not refused", Peer::Mode::AcceptInBand, "0", true},
    };
    int sid = 3100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::number(sid++);
        m_peer.mode = c.mode;
        m_peer.successes = m_peer.failures = 0;
        m_peer.offers = 0;
        s_server->command(QStringLiteral("clear-report"));
        m_a->sendElement(XMLElement::parse(
            QStringLiteral("<iq type='set' to='%1' id='offer-%2'><si xmlns='%3' id='%2' "
                           "profile='%4'><file xmlns='%4' name='x.bin' size='%5'/><feature "
                           "xmlns='%6'/></si></iq>")
                .arg(m_b->myJID(), id, NS::si(), NS::fileTransfer(), QLatin1String(c.size),
                     NS::featureNeg())));
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }));
        // The offer's answer has gone out before the open comes.
        ASSERT_FALSE(s_server
                         ->waitForReport(c.taken ? QStringLiteral("result si")
                                                 : QStringLiteral("error error"))
                         .isEmpty());
        s_server->command(QStringLiteral("clear-report"));
        m_a->sendElement(XMLElement::parse(
            QStringLiteral("<iq type='set' to='%1' id='open-%2'><open xmlns='%3' sid='%2' "
                           "block-size='4096'/></iq>")
                .arg(m_b->myJID(), id, NS::ibb())));
        const QString answer = s_server->waitForReport(c.taken ? QStringLiteral("result -")
                                                               : QStringLiteral("error error"));
        EXPECT_FALSE(answer.isEmpty());
        if (c.taken) {
            EXPECT_TRUE(waitUntil([&] { return m_peer.successes == 1; }));
            QFile::remove(m_peer.path);
        } else {
            TestSupport::pumpFor(100);
            EXPECT_TRUE(s_server->reportLines(QStringLiteral("result -")).isEmpty());
            EXPECT_EQ(m_peer.successes, 0);
        }
        EXPECT_TRUE(filesUnder(m_received).isEmpty())
            << filesUnder(m_received).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(OnlineTransferNetTest, StartChecksRefuseWithoutSending)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("x.bin"), 10, 3, &digest);
    struct Case
    {
        const char* name;
        QString path;
        QString recipient;
        bool noSid;
        const char* message;
    };
    const Case cases[] = {
        {"no resource", path, QStringLiteral("200002@q"), false,
         "You must provide a recipient (including a resource)."},
        {"missing file", m_sources + QStringLiteral("/none"), QStringLiteral("200002@q/mac"), false,
         "You must provide data to be sent."},
        {"no sid", path, QStringLiteral("200002@q/mac"), true, "sid is nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto transfer = XMPPSocksOutgoingFileTransfer::create(
            nullptr, c.noSid ? QString() : QStringLiteral("9"));
        transfer->activate(m_a.get());
        transfer->setMsgId(QStringLiteral("-9"));
        Error error;
        EXPECT_FALSE(transfer->sendFile(c.path, {}, c.recipient, {}, &error));
        EXPECT_EQ(error.description, QString::fromLatin1(c.message));
        EXPECT_EQ(error.domain, XMPPSocksOutgoingFileTransfer::ErrorDomain);
        EXPECT_EQ(transfer->state(), XMPPSocksOutgoingFileTransfer::Idle);
    }
    // A running transfer refuses a second start and keeps going.
    m_peer.mode = Peer::Mode::Ignore;
    sender(QStringLiteral("4001"), s_server->address());
    ASSERT_TRUE(send(path));
    Error error;
    EXPECT_FALSE(m_outgoing->sendFile(path, {}, m_b->myJID(), {}, &error));
    EXPECT_EQ(error.description, QStringLiteral("Transfer already in progress."));
    EXPECT_TRUE(waitUntil([&] { return m_peer.offers == 1; }));
    EXPECT_EQ(m_outgoing->state(), XMPPSocksOutgoingFileTransfer::Started);
}

TEST_F(OnlineTransferNetTest, APeerSilentInTheDataPhaseIsFailedAfterTheInactivityLimit)
{
    struct Case
    {
        const char* name;
        bool senderSilent; // else the receiver stops reading
        const char* silentMessage;
    };
    const Case cases[] = {{"receiver silent", false, "Write timeout. "},
                          {"sender silent", true, "Read timeout. "}};
    QByteArray digest;
    const QString path = source(QStringLiteral("silent.bin"), BeyondBuffers, 31, &digest);
    int sid = 9300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sent = {};
        m_peer.offers = m_peer.successes = m_peer.failures = 0;
        // Only the side that waits for the silent one has the short limit.
        m_peer.limits.inactivityMs = c.senderSilent ? 1000 : 60000;
        sender(QString::number(sid++), s_server->address());
        XMPPSocksFileTransfer::Limits limits;
        limits.inactivityMs = c.senderSilent ? 60000 : 1000;
        m_outgoing->setLimits(limits);
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, 10000));
        const std::weak_ptr<XMPPSocksOutgoingFileTransfer> out = m_outgoing;
        const std::weak_ptr<XMPPSocksIncomingFileTransfer> in = m_peer.transfer;
        QueueHold hold(c.senderSilent ? m_outgoing->transferQueue()
                                      : m_peer.transfer->transferQueue(),
                       [c, out, in] {
                           if (c.senderSilent) {
                               const auto t = out.lock();
                               return t && t->getWriteProgress() > 0;
                           }
                           const auto t = in.lock();
                           return t && t->receivedSize() > 0;
                       });
        ASSERT_TRUE(waitUntil([&] { return hold.held(); }, 20000));
        QElapsedTimer silence;
        silence.start();
        // The other side ends alone, within its limit and long before the default one.
        const auto waiting = [&] { return c.senderSilent ? m_peer.ended() : m_sent.ended(); };
        ASSERT_TRUE(waitUntil(waiting, 20000));
        EXPECT_GE(silence.elapsed(), 900);
        const Error error = c.senderSilent ? m_peer.error : m_sent.error;
        EXPECT_TRUE(error.description.startsWith(QLatin1String(c.silentMessage)))
            << error.description.toStdString();
        hold.release();
        // Back, the silent side finds the connection gone.
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended() && m_peer.ended(); }, 20000));
        EXPECT_EQ(m_sent.successes, 0);
        EXPECT_EQ(m_sent.failures, 1);
        EXPECT_EQ(m_peer.successes, 0);
        EXPECT_EQ(m_peer.failures, 1);
        EXPECT_TRUE(waitUntil([&] { return filesUnder(m_received).isEmpty(); }))
            << filesUnder(m_received).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(OnlineTransferNetTest, TheSendersCancelInTheDataPhaseEndsTheReceiveWithoutAFile)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("cancelled.bin"), BeyondBuffers, 41, &digest);
    sender(QStringLiteral("9400"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, 10000));
    // The receiver is held with part of the file written, so the cancel finds the bytes moving.
    const std::weak_ptr<XMPPSocksIncomingFileTransfer> in = m_peer.transfer;
    QueueHold hold(m_peer.transfer->transferQueue(), [in] {
        const auto t = in.lock();
        return t && t->receivedSize() > 0;
    });
    ASSERT_TRUE(waitUntil([&] { return hold.held(); }, 20000));
    // The sender counts its bytes when its queue hears they were written.
    EXPECT_TRUE(waitUntil([&] { return m_outgoing->getWriteProgress() > 0; }));
    EXPECT_LT(m_outgoing->getWriteProgress(), 1);
    m_outgoing->cancel();
    ASSERT_TRUE(
        waitUntil([&] { return m_outgoing->state() == XMPPSocksOutgoingFileTransfer::Idle; }));
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return m_peer.ended(); }, 20000));
    EXPECT_EQ(m_peer.successes, 0);
    EXPECT_EQ(m_peer.failures, 1);
    EXPECT_EQ(m_peer.error.description,
              QStringLiteral("Socket disconnected before transfer complete."));
    EXPECT_TRUE(waitUntil([&] { return filesUnder(m_received).isEmpty(); }))
        << filesUnder(m_received).join(QLatin1Char(' ')).toStdString();
    // The sender's own cancel is not reported back to it.
    TestSupport::pumpFor(300);
    EXPECT_FALSE(m_sent.ended());
    EXPECT_EQ(m_outgoing->getWriteProgress(), 0);
}

TEST_F(OnlineTransferNetTest, ALaterConnectionWithTheSameHashDoesNotDisplaceTheAuthenticatedOne)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("kept.bin"), BeyondBuffers, 51, &digest);
    sender(QStringLiteral("9500"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, 10000));
    // The receiver is held once the sender took its connection, so the transfer stays open.
    const std::weak_ptr<XMPPSocksOutgoingFileTransfer> out = m_outgoing;
    QueueHold hold(m_peer.transfer->transferQueue(), [out] {
        const auto t = out.lock();
        return t && t->state() == XMPPSocksOutgoingFileTransfer::DirectReplied;
    });
    ASSERT_TRUE(waitUntil([&] { return hold.held(); }, 20000));
    ASSERT_TRUE(m_peer.hostList);
    const XMLElementPtr own =
        m_peer.hostList->children().first()->elementForName(QStringLiteral("streamhost"));
    ASSERT_EQ(own->attribute(QStringLiteral("jid")), m_a->myJID());

    // A second client that knows the hash completes the SOCKS5 exchange.
    const QByteArray hash =
        XMPPSocksFileTransfer::sha1Hash(QStringLiteral("9500"), m_a->myJID(), m_b->myJID())
            .toLatin1();
    QTcpSocket later;
    later.connectToHost(own->attribute(QStringLiteral("host")),
                        quint16(own->attribute(QStringLiteral("port")).toUInt()));
    ASSERT_TRUE(later.waitForConnected(5000));
    later.write(QByteArray("\x05\x01\x00\x05\x01\x00\x03", 7) + char(hash.size()) + hash +
                QByteArray("\x00\x00", 2));
    EXPECT_TRUE(
        waitUntil([&] { return later.state() == QAbstractSocket::UnconnectedState; }, 10000));
    // At most the SOCKS5 answers, never a byte of the file.
    EXPECT_LE(later.readAll().size(), 2 + 5 + s_server->address().size() + 2);

    hold.release();
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended() && m_peer.ended(); }, 60000));
    EXPECT_EQ(m_sent.successes, 1) << m_sent.error.description.toStdString();
    ASSERT_EQ(m_peer.successes, 1) << m_peer.error.description.toStdString();
    EXPECT_EQ(sha1Of(m_peer.path), digest);
}

// The manager on B's stream, with A and a third client C as peers.
class OnlineFileManagerNetTest : public OnlineTransferNetTest
{
protected:
    void SetUp() override
    {
        OnlineTransferNetTest::SetUp();
        m_b->removeDelegate(&m_peer);
        NRFileManager& manager = NRFileManager::shareInstance();
        manager.setOnlineStream(m_b.get());
        manager.setDelegate(&m_report);
        manager.setReceiveFolderForTesting(m_received);
    }

    // The manager's receiving transfer and remembered offer for the only listed file.
    XMPPSocksIncomingFileTransferPtr heldTransfer(const QString& sid)
    {
        return std::dynamic_pointer_cast<XMPPSocksIncomingFileTransfer>(
            NRFileManager::shareInstance().getXmppInFileTransferDic().value(sid));
    }

    // A cancel or switch signal about `sid`, as a peer's manager writes it.
    static XMLElementPtr signal(const QString& to, const QString& sid, const QString& text)
    {
        return XMLElement::parse(
            QStringLiteral("<iq to='%1' id='s%2' type='set'><si xmlns='%3' id='t%2' profile='%4'>"
                           "<file xmlns='%4' name='%2' size='1'><desc>%5</desc></file>"
                           "<feature xmlns='%6'><x xmlns='jabber:x:data' type='form'><field "
                           "type='list-single' var='stream-method'><value/></field></x></feature>"
                           "</si></iq>")
                .arg(to, sid, NS::si(), NS::fileTransfer(), text, NS::featureNeg()));
    }

    ManagerReport m_report;
};

TEST_F(OnlineFileManagerNetTest, AnAcceptedOfferIsWrittenUnderItsOwnNameInTheDownloadFolder)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("report.pdf"), 3 * MiB, 11, &digest);
    // A file of that name is already there: it is kept.
    QFile existing(m_received + QStringLiteral("/report.pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    sender(QStringLiteral("5001"), s_server->address());
    ASSERT_TRUE(send(path));
    NRFileManager& manager = NRFileManager::shareInstance();
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    const NBChatFileMsgPtr message = m_report.incoming.first();
    EXPECT_EQ(message->fileSid, QStringLiteral("5001"));
    EXPECT_EQ(message->fileSize, 3 * MiB);
    EXPECT_EQ(message->fileName, QStringLiteral("report.pdf"));
    const auto transfer = heldTransfer(QStringLiteral("5001"));
    ASSERT_TRUE(transfer);
    transfer->acceptSIOffer(manager.getXmppInFileSocktsIQDic().value(QStringLiteral("5001")));

    ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 30000));
    ASSERT_EQ(m_report.successes, 1);
    EXPECT_TRUE(waitUntil([&] { return m_sent.successes == 1; }, 10000));
    EXPECT_EQ(sha1Of(message->localFileName), digest);
    EXPECT_EQ(QFileInfo(message->localFileName).absolutePath(),
              QFileInfo(m_received).absoluteFilePath());
    EXPECT_NE(QFileInfo(message->localFileName).fileName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(sha1Of(m_received + QStringLiteral("/report.pdf")),
              QCryptographicHash::hash("keep me", QCryptographicHash::Sha1));
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
    // No partial file is left behind.
    EXPECT_EQ(QDir(m_received).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(OnlineFileManagerNetTest, SignalsAndHostListsFromAnotherClientAreIgnored)
{
    m_c = signIn(QStringLiteral("13800000003"), QStringLiteral("secret-three"));
    ASSERT_TRUE(m_c);
    QByteArray digest;
    const QString path = source(QStringLiteral("plan.txt"), 256 * 1024, 5, &digest);
    sender(QStringLiteral("6001"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    NRFileManager& manager = NRFileManager::shareInstance();
    const auto transfer = heldTransfer(QStringLiteral("6001"));
    ASSERT_TRUE(transfer);

    // C knows the sid: its cancel, switch, host list and offer under that sid change nothing.
    s_server->command(QStringLiteral("clear-report"));
    m_c->sendElement(signal(m_b->myJID(), QStringLiteral("6001"), QStringLiteral("cancelsend")));
    m_c->sendElement(signal(m_b->myJID(), QStringLiteral("6001"), QStringLiteral("switchsend")));
    m_c->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='set' to='%1' id='h1'><query xmlns='%2' sid='6001'><streamhost "
                       "jid='evil@q/x' host='127.0.0.1' port='9'/></query></iq>")
            .arg(m_b->myJID(), NS::bytestreams())));
    m_c->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='set' to='%1' id='o1'><si xmlns='%2' id='6001' profile='%3'>"
                       "<file xmlns='%3' name='forged.bin' size='5'/><feature xmlns='%4'/></si>"
                       "</iq>")
            .arg(m_b->myJID(), NS::si(), NS::fileTransfer(), NS::featureNeg())));
    ASSERT_FALSE(s_server->waitForReport(QStringLiteral("iq-routed"), 5000).isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return s_server->reportLines(QStringLiteral("iq-routed")).size() >= 4; }));
    // A ping from C is routed after its four stanzas; once answered, they have been handled.
    m_c->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='get' to='%1' id='ping1'><ping xmlns='urn:xmpp:ping'/></iq>")
            .arg(m_b->myJID())));
    ASSERT_TRUE(waitUntil(
        [&] {
            return s_server->reportLines(QStringLiteral(" result ")).size() >= 1 ||
                   s_server->reportLines(QStringLiteral(" error ")).size() >= 1;
        },
        10000));
    EXPECT_EQ(m_report.cancels, 0);
    EXPECT_EQ(m_report.switches, 0);
    EXPECT_EQ(m_report.incoming.size(), 1);
    EXPECT_EQ(manager.getXmppInFileTransferDic().value(QStringLiteral("6001")), transfer);
    EXPECT_EQ(manager.xmppSingleInFileMsgArray().size(), 1);
    const XMLElementPtr kept = manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6001"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->attribute(QStringLiteral("from")), m_a->myJID());

    // The real sender's cancel withdraws the offer: refusal to A, delegate told once.
    m_a->sendElement(signal(m_b->myJID(), QStringLiteral("6001"), QStringLiteral("cancelsend")));
    ASSERT_TRUE(waitUntil([&] { return m_report.cancels == 1; }, 10000));
    EXPECT_EQ(m_report.last->fileSid, QStringLiteral("6001"));
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 10000));
    EXPECT_EQ(m_sent.error.description, QStringLiteral("There was an issue with the SI offer."));
}

TEST_F(OnlineFileManagerNetTest, SwitchToOfflineDropsTheOfferAndOversizedOffersAreRefused)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("switch.txt"), 1024, 9, &digest);
    sender(QStringLiteral("7001"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    m_a->sendElement(signal(m_b->myJID(), QStringLiteral("7001"), QStringLiteral("switchsend")));
    ASSERT_TRUE(waitUntil([&] { return m_report.switches == 1; }, 10000));
    ASSERT_TRUE(m_report.last);
    EXPECT_EQ(m_report.last->fileSid, QStringLiteral("7001"));
    NRFileManager& manager = NRFileManager::shareInstance();
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_TRUE(manager.getXmppInFileSocktsIQDic().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 10000));
    EXPECT_EQ(m_sent.failures, 1);

    // An offer above 2 GiB is refused at once and never listed.
    s_server->command(QStringLiteral("clear-report"));
    m_a->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='set' to='%1' id='-77'><si xmlns='%2' id='7002' profile='%3'>"
                       "<file xmlns='%3' name='huge.iso' size='2147483649'/>"
                       "<feature xmlns='%4'/></si></iq>")
            .arg(m_b->myJID(), NS::si(), NS::fileTransfer(), NS::featureNeg())));
    ASSERT_FALSE(s_server->waitForReport(QStringLiteral("error error"), 10000).isEmpty());
    EXPECT_EQ(m_report.incoming.size(), 1);
    EXPECT_FALSE(manager.getXmppInFileTransferDic().contains(QStringLiteral("7002")));
}

TEST_F(OnlineFileManagerNetTest, AFileThatCannotBeWrittenFailsButAReceivedOneIsNeverLost)
{
    // A folder replaced by a file cannot be written into, also by root.
    struct Case
    {
        const char* name;
        bool partsBlocked; // else the download folder the finished file moves to
    };
    const Case cases[] = {{"receive folder", true}, {"download folder", false}};
    QByteArray digest;
    const QString path = source(QStringLiteral("unwritable.bin"), 256 * 1024, 61, &digest);
    NRFileManager& manager = NRFileManager::shareInstance();
    int sid = 6300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString parts = TestSupport::freshDir(QStringLiteral("received/parts"));
        const QString downloads = TestSupport::freshDir(QStringLiteral("received/downloads"));
        manager.setReceiveFolderForTesting(parts);
        AppCenter::sharedInstance().appUser()->fileSavePath = downloads;
        m_report = {};
        m_sent = {};
        const QString id = QString::number(sid++);
        sender(id, s_server->address());
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
        const auto transfer = heldTransfer(id);
        ASSERT_TRUE(transfer);
        struct : XMPPSocksIncomingFileTransferDelegate
        {
            int successes = 0;
            int failures = 0;
            Error error;
            void XMPPSocksIncomingFileTransferDidSucceed(const XMPPSocksIncomingFileTransferPtr&,
                                                         const QString&, const QString&) override
            {
                ++successes;
            }
            void XMPPSocksIncomingFileTransferDidFail(const XMPPSocksIncomingFileTransferPtr&,
                                                      const Error& e) override
            {
                ++failures;
                error = e;
            }
        } told;
        transfer->addDelegate(&told, &DispatchQueue::main());
        const QString blocked = c.partsBlocked ? parts : downloads;
        ASSERT_TRUE(QDir(blocked).removeRecursively());
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();

        transfer->acceptSIOffer(manager.getXmppInFileSocktsIQDic().value(id));
        ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 20000));
        ASSERT_TRUE(m_report.last);
        EXPECT_EQ(m_report.last->fileSid, id);
        if (c.partsBlocked) {
            EXPECT_EQ(m_report.successes, 0);
            EXPECT_EQ(m_report.failures, 1);
            EXPECT_TRUE(m_report.last->localFileName.isEmpty());
            ASSERT_TRUE(waitUntil([&] { return told.failures > 0; }));
            EXPECT_EQ(told.error.description, QStringLiteral("Unable to write the received file."));
            EXPECT_EQ(told.error.domain, XMPPSocksIncomingFileTransfer::ErrorDomain);
            // No partial file: only the file standing in for the folder.
            EXPECT_EQ(filesUnder(m_received), QStringList{QFileInfo(blocked).fileName()});
        } else {
            // Received whole, the download folder gone: the file stays where it arrived, under
            // its own name.
            EXPECT_EQ(told.successes, 1);
            EXPECT_EQ(m_report.successes, 1);
            EXPECT_EQ(m_report.failures, 0);
            EXPECT_EQ(m_report.last->localFileName, parts + QStringLiteral("/unwritable.bin"));
            EXPECT_EQ(sha1Of(m_report.last->localFileName), digest);
            EXPECT_EQ(filesUnder(m_received), (QStringList{QFileInfo(blocked).fileName(),
                                                           QFileInfo(parts).fileName() +
                                                               QStringLiteral("/unwritable.bin")}));
        }
        EXPECT_EQ(told.successes + told.failures, 1);
        transfer->removeDelegate(&told);
        EXPECT_EQ(sha1Of(blocked),
                  QCryptographicHash::hash("not a folder", QCryptographicHash::Sha1));
        EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
        EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
        // The sender ends too; a small file may have left it whole before the receiver closed.
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 20000));
        if (!c.partsBlocked) {
            EXPECT_EQ(m_sent.successes, 1);
        }
        QFile::remove(blocked);
    }
}

TEST_F(OnlineFileManagerNetTest, ANameLongerThanTheFileSystemTakesIsCutKeepingItsExtension)
{
    // Ninety CJK characters: 274 bytes with the extension, past the 255 a name may have.
    QString offered;
    for (int i = 0; i < 90; ++i)
        offered += QStringLiteral("报");
    offered += QStringLiteral(".pdf");
    QByteArray digest;
    const QString path = source(QStringLiteral("long.pdf"), 300 * 1024, 71, &digest);
    sender(QStringLiteral("6401"), s_server->address());
    Error error;
    ASSERT_TRUE(m_outgoing->sendFile(path, offered, m_b->myJID(), QString(), &error))
        << error.description.toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    EXPECT_EQ(m_report.incoming.first()->fileName, offered);
    NRFileManager& manager = NRFileManager::shareInstance();
    const auto transfer = heldTransfer(QStringLiteral("6401"));
    ASSERT_TRUE(transfer);
    transfer->acceptSIOffer(manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6401")));
    ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 30000));
    ASSERT_EQ(m_report.successes, 1);
    const QString kept = m_report.last->localFileName;
    EXPECT_EQ(sha1Of(kept), digest);
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(m_received).absoluteFilePath());
    const QString name = QFileInfo(kept).fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(offered.startsWith(name.chopped(4)));
    EXPECT_TRUE(waitUntil([&] { return m_sent.ended(); }, 10000));
}

TEST_F(OnlineFileManagerNetTest, AnOffersSidBelongsToItsFirstOfferer)
{
    NRFileManager& manager = NRFileManager::shareInstance();
    QByteArray digest;
    const QString path = source(QStringLiteral("first.bin"), 300 * 1024, 71, &digest);

    // C offers under A's waiting sid, with its own JID as the server writes it: ignored.
    m_c = signIn(QStringLiteral("13800000003"), QStringLiteral("secret-three"));
    ASSERT_TRUE(m_c);
    sender(QStringLiteral("6401"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    const auto transfer = heldTransfer(QStringLiteral("6401"));
    ASSERT_TRUE(transfer);
    s_server->command(QStringLiteral("clear-report"));
    m_c->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='set' to='%1' id='c1' from='%2'><si xmlns='%3' id='6401' "
                       "profile='%4'><file xmlns='%4' name='forged.bin' size='5'/>"
                       "<feature xmlns='%5'/></si></iq>")
            .arg(m_b->myJID(), m_a->myJID(), NS::si(), NS::fileTransfer(), NS::featureNeg())));
    // A ping from C is routed after the offer; once answered, the offer has been handled.
    m_c->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='get' to='%1' id='ping2'><ping xmlns='urn:xmpp:ping'/></iq>")
            .arg(m_b->myJID())));
    ASSERT_TRUE(waitUntil(
        [&] {
            return s_server->reportLines(QStringLiteral(" result ")).size() >= 1 ||
                   s_server->reportLines(QStringLiteral(" error ")).size() >= 1;
        },
        10000));
    EXPECT_EQ(m_report.incoming.size(), 1);
    EXPECT_EQ(heldTransfer(QStringLiteral("6401")), transfer);
    const XMLElementPtr kept = manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6401"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->attribute(QStringLiteral("from")), m_a->myJID());
    // A's transfer goes on to its end.
    transfer->acceptSIOffer(kept);
    ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 20000));
    ASSERT_EQ(m_report.successes, 1);
    EXPECT_EQ(sha1Of(m_report.last->localFileName), digest);
    EXPECT_EQ(m_report.last->fileName, QStringLiteral("first.bin"));
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 10000));
    EXPECT_EQ(m_sent.successes, 1);

    // A offers the sid again while its first offer is connected and waits for data: the older
    // transfer is cleaned up, the newer one carries the file.
    m_report = {};
    ASSERT_EQ(s_server->command(QStringLiteral("bytestream-proxy-mode silent-activation")),
              QStringLiteral("OK"));
    s_server->command(QStringLiteral("clear-report"));
    SendReport firstReport;
    const auto first = sender(QStringLiteral("6402"), s_server->address());
    first->removeDelegate(&m_sent);
    first->addDelegate(&firstReport, &DispatchQueue::main());
    first->setDisableDirectTransfers(true);
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    const auto older = heldTransfer(QStringLiteral("6402"));
    ASSERT_TRUE(older);
    older->acceptSIOffer(manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6402")));
    const auto partFiles = [&] {
        return QDir(m_received).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    };
    ASSERT_TRUE(waitUntil([&] { return partFiles().size() == 1; }, 10000));
    EXPECT_EQ(older->state(), XMPPSocksIncomingFileTransfer::Connected);
    ASSERT_FALSE(s_server->waitForReport(QStringLiteral("proxy-activate"), 10000).isEmpty());
    ASSERT_EQ(s_server->command(QStringLiteral("bytestream-proxy-mode relay")),
              QStringLiteral("OK"));

    QByteArray secondDigest;
    const QString second = source(QStringLiteral("second.bin"), 200 * 1024, 72, &secondDigest);
    sender(QStringLiteral("6402"), s_server->address());
    m_outgoing->setMsgId(QStringLiteral("-6402b"));
    ASSERT_TRUE(send(second));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 2; }, 10000));
    const auto newer = heldTransfer(QStringLiteral("6402"));
    ASSERT_TRUE(newer);
    EXPECT_NE(newer, older);
    // The older offer's message leaves the list; the page hears of it as of a cancel.
    EXPECT_EQ(m_report.cancels, 1);
    EXPECT_EQ(m_report.last, m_report.incoming.first());
    EXPECT_EQ(manager.xmppSingleInFileMsgArray(),
              QList<NBChatFileMsgPtr>{m_report.incoming.last()});
    EXPECT_TRUE(waitUntil([&] {
        return older->state() == XMPPSocksIncomingFileTransfer::Idle && partFiles().isEmpty();
    }));
    const XMLElementPtr latest = manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6402"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->attribute(QStringLiteral("id")), QStringLiteral("-6402b"));
    newer->acceptSIOffer(latest);
    ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 20000));
    ASSERT_EQ(m_report.successes, 1);
    EXPECT_EQ(m_report.last->fileSid, QStringLiteral("6402"));
    EXPECT_EQ(m_report.last, m_report.incoming.last());
    EXPECT_EQ(m_report.last->fileName, QStringLiteral("second.bin"));
    EXPECT_EQ(sha1Of(m_report.last->localFileName), secondDigest);
    EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_EQ(firstReport.successes, 0);
    first->removeDelegate(&firstReport);
    first->cancel();
}

// The manager on A's stream starts the send; B is the scripted peer.
TEST_F(OnlineTransferNetTest, ManagerSendsOnlineAndForgetsTheTransferAtTheEnd)
{
    NRFileManager& manager = NRFileManager::shareInstance();
    manager.setOnlineStream(m_a.get());
    QByteArray digest;
    const QString path = source(QStringLiteral("m.bin"), 2 * MiB, 21, &digest);
    int successes = 0;
    int failures = 0;
    Error failure;
    manager.fileSocks5OutgoingWithPath(
        path, QStringLiteral("m.bin"), m_b->myJID(), QStringLiteral("-8001"),
        QStringLiteral("8001"), nullptr, [&](const NRFileManager::OutTransferPtr&) { ++successes; },
        [&](const NRFileManager::OutTransferPtr&, const Error&) { ++failures; });
    EXPECT_TRUE(manager.getXmppOutFileTransferDic().contains(QStringLiteral("8001")));
    ASSERT_TRUE(waitUntil([&] { return successes + failures > 0 && m_peer.ended(); }, 30000));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(sha1Of(m_peer.path), digest);
    EXPECT_TRUE(manager.getXmppOutFileTransferDic().isEmpty());

    // The sender withdraws a waiting offer: the signal names the offer's sid.
    m_peer.mode = Peer::Mode::Ignore;
    manager.fileSocks5OutgoingWithPath(path, QStringLiteral("m.bin"), m_b->myJID(),
                                       QStringLiteral("-8003"), QStringLiteral("8003"), nullptr,
                                       nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 2; }, 10000));
    auto message = std::make_shared<NBChatFileMsg>();
    message->fileSid = QStringLiteral("8003");
    manager.sendCancelOrSwitch(QStringLiteral("cancelsend"), message, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !m_peer.signalTexts.isEmpty(); }, 10000));
    EXPECT_EQ(m_peer.signalTexts, QStringList{QStringLiteral("cancelsend 8003")});
    manager.cancelOutSingleOnLineMsg(message);
    EXPECT_FALSE(manager.getXmppOutFileTransferDic().contains(QStringLiteral("8003")));

    // A start the transfer refuses reaches the caller and registers nothing.
    manager.fileSocks5OutgoingWithPath(
        path, QStringLiteral("m.bin"), QStringLiteral("200002@q"), QStringLiteral("-8002"),
        QStringLiteral("8002"), nullptr, [&](const NRFileManager::OutTransferPtr&) { ++successes; },
        [&](const NRFileManager::OutTransferPtr&, const Error& e) {
            ++failures;
            failure = e;
        });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(failure.description,
              QStringLiteral("You must provide a recipient (including a resource)."));
    EXPECT_FALSE(manager.getXmppOutFileTransferDic().contains(QStringLiteral("8002")));
}
