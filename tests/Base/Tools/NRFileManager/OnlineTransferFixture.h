/*
 * Signs clients in to one local server and moves real files between them, so that tests can check
 * both ends of a transfer. A starts each send through sender() and then send(); B's stream hands
 * its IQs to Peer, which makes the receiving transfer and feeds it. Both ends report on the main
 * queue into plain counters, which tests poll with waitUntil and must reset between cases.
 * QueueHold freezes one transfer's queue to catch a state in the middle of the data. The server
 * outlives the single tests, while streams, folders and transfers are made anew for each and taken
 * down in a fixed order.
 */
#pragma once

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
#include "Base/Tools/NRFileManager/TransferServer.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/StreamSignIn.h"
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

// Typed as qint64 so that products such as 96 * MiB are computed in 64 bits.
inline constexpr qint64 MiB = 1024 * 1024;
// More than loopback's socket buffers hold between a writer and a reader that stopped reading.
inline constexpr qint64 BeyondBuffers = 96 * MiB;

// Writes `size` bytes that differ along the file; returns their SHA-1.
inline QByteArray writePattern(const QString& path, qint64 size, quint32 seed)
{
    // A size of 0 skips the loop: the file is created empty and the result is the SHA-1 of no
    // bytes.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray chunk(MiB, Qt::Uninitialized);
    // Xorshift maps zero to zero, so the state must not start there. The constant has its top bit
    // set and the seeds the tests pass do not, so the XOR cannot cancel it. Different seeds give
    // different contents for the same size.
    quint32 x = 2463534242u ^ seed;
    for (qint64 done = 0; done < size;) {
        // The last round is cut to what is left: 200 * 1024 + 2 bytes take one round of 204802,
        // and 50 MiB take fifty full rounds.
        const qint64 n = qMin<qint64>(chunk.size(), size - done);
        for (qint64 i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            chunk[i] = char(x & 0xFF);
        }
        file.write(chunk.constData(), n);
        // The digest comes from the bytes in memory, not from reading the file back, so a faulty
        // write shows up as a mismatch later.
        hash.addData(QByteArrayView(chunk.constData(), n));
        done += n;
    }
    return hash.result();
}

inline QByteArray sha1Of(const QString& path)
{
    QFile file(path);
    // An empty array never equals a 20-byte digest, so a missing file fails the caller's
    // comparison.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Reads from the device piece by piece, which keeps the 96 MiB files out of memory.
    hash.addData(&file);
    return hash.result();
}

// Every file under `folder`, hidden ones too, relative to it.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Without the Hidden filter a leftover whose name starts with a dot would go unseen, and a
    // folder expected to be empty would pass.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; sorting keeps the lists stable for comparison and messages.
    files.sort();
    return files;
}

// Holds a transfer's queue once `when` is true there: the peer that queue serves stops moving
// bytes, as one gone silent. Released by release() or at the end of the scope.
class QueueHold
{
public:
    // The state is shared with the queued block, which may still run after this object is gone.
    // The queue itself is held by reference and must outlive the polling.
    QueueHold(DispatchQueue& queue, std::function<bool()> when) : m_state(std::make_shared<State>())
    {
        poll(queue, m_state, std::move(when));
    }
    // Runs also when a failed ASSERT leaves the test early; otherwise the queue would stay blocked
    // for good.
    ~QueueHold() { release(); }
    // A copy would share the state, and its destructor would release the queue while the first
    // object still means to hold it.
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
    // Stays true after release(): it tells that the hold was reached, not that it still lasts.
    bool held() const { return m_state->held; }
    // Only sets a flag and does not wait. The held queue notices at its next check, about a
    // millisecond later; a hold that has not begun yet never will.
    void release() { m_state->released = true; }

private:
    struct State
    {
        // Atomic because the test's thread and the held queue's thread both use them.
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
    };
    static void poll(DispatchQueue& queue, std::shared_ptr<State> state, std::function<bool()> when)
    {
        // Each check is a new block put on the queue, not a loop inside one, so the transfer's own
        // work runs in between and can make `when` true.
        queue.after(1, [&queue, state, when = std::move(when)] {
            if (state->released)
                return;
            if (!when()) {
                poll(queue, state, when);
                return;
            }
            // Set from inside the block that occupies the queue, so a test that sees it knows the
            // queue has stopped serving the transfer.
            state->held = true;
            while (!state->released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    std::shared_ptr<State> m_state;
};

// A receiving client made of the transfer classes, standing where a chat page would: it accepts
// or refuses every offer and hands the stream-host lists and in-band blocks to its transfer.
struct Peer : XMPPStreamDelegate, XMPPSocksIncomingFileTransferDelegate
{
    // Accept lets the transfer answer the offer itself, AcceptInBand answers by hand with in-band
    // bytes as the method, Refuse rejects, and Ignore counts the offer but sends nothing, which
    // keeps the sender waiting.
    enum class Mode { Accept, AcceptInBand, Refuse, Ignore };
    // In-band: answers to the opens, in order ("" a result, else an error condition of type
    // "modify"); later opens get results.
    QStringList openAnswers;
    // The block size each in-band open asked for, in order of arrival, refused ones included.
    QStringList blockSizes;
    QStringList signalTexts;
    int discoQueries = 0;
    bool discoFeatures = true; // answer disco#info with the capability answer, else empty
    bool disableInAnswer = false;
    // Not owned. It must be set before the first IQ arrives, since the answers are sent through
    // it.
    XMPPStream* stream = nullptr;
    Mode mode = Mode::Accept;
    QString folder;
    // Given to each transfer as its offer arrives, so a change counts from the next offer on.
    XMPPSocksFileTransfer::Limits limits;
    // Belongs to the latest offer; a new offer replaces it.
    XMPPSocksIncomingFileTransferPtr transfer;
    XMLElementPtr offer;
    // Kept so that a test can read the address and port the sender listens on.
    XMLElementPtr hostList;
    int offers = 0;
    int hostLists = 0;
    int successes = 0;
    int failures = 0;
    Error error;
    QString path;
    QString name;

    // The offer branch comes first because it makes the transfer the later branches need. Host
    // lists and in-band stanzas that come before any offer are not taken and give false.
    bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        if (XMPPFileNegotiation::isSIOfferIQ(iq)) {
            // Relies on the shape of an offer: the IQ's first child is the si element, and the
            // first child of that is the file.
            const XMLElementPtr file = iq->children().first()->children().first();
            const XMLElementPtr desc = file->elementForName(QStringLiteral("desc"));
            const QString text = desc ? desc->stringValue() : QString();
            // These two signals travel in the form of an offer and differ only in the description.
            // They are sorted out before the counter and the transfer are touched, so a signal
            // cannot replace a running transfer.
            if (text == QLatin1String("cancelsend") || text == QLatin1String("switchsend")) {
                signalTexts << text + QLatin1Char(' ') + file->attribute(QStringLiteral("name"));
                return true;
            }
            ++offers;
            offer = iq;
            transfer = XMPPSocksIncomingFileTransfer::create();
            transfer->setLimits(limits);
            transfer->setReceiveFolder(folder);
            // SetUp also registers this object for the stream's IQs on the main queue, so the
            // fields are used from one queue and need no lock.
            transfer->addDelegate(this, &DispatchQueue::main());
            transfer->activate(stream);
            transfer->setSid(iq->children().first()->attribute(QStringLiteral("id")));
            if (mode == Mode::Accept) {
                transfer->acceptSIOffer(iq);
            } else if (mode == Mode::AcceptInBand) {
                // acceptSIOffer is not called in this mode, so the transfer is handed the offer
                // separately and the answer is written out. It repeats the offer's id, by which
                // XMPP pairs a result with its request.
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
                // A transfer made only for this answer: switching off its methods leaves the one
                // that belongs to the pending offer as it is.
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
        // The transfer itself is asked whether the list is one for it.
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
                // Each open uses up one answer. With two "resource-constraint" entries the first
                // two opens are refused, and the third finds the list empty and is accepted.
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
                // What is neither open nor data, such as a close, gets an empty result, and the
                // transfer is not told.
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
    // Counts over all transfers since the last reset, so a test with several cases must zero both
    // counters or its next wait ends at once.
    bool ended() const { return successes + failures > 0; }
};

// Keeps what the file manager reports: new files in a list, the other events as a counter each,
// with their message in `last`, which the next such event overwrites.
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

// Two (or three) clients signed in to one local server, files between them.
class OnlineTransferNetTest : public MessageStoreTest
{
protected:
    static void SetUpTestSuite() { startTransferServer(s_server, s_proxyPort); }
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
        // A failed ASSERT here skips the test body but not TearDown, which is why TearDown checks
        // the transfers and streams for null.
        ASSERT_TRUE(s_server && s_server->isRunning());
        // The server is shared by the suite, so a mode set by an earlier test, such as
        // "refuse-activation", would still be in force.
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
        // Short, so that a receiver whose first stream host cannot be reached gets on to the proxy
        // well within a test's wait.
        m_peer.limits.connectMs = 1000;
        // Comes last: from here on IQs reach the peer, which needs its stream, folder and limits
        // by then.
        m_b->addDelegate(&m_peer, &DispatchQueue::main());
    }

    void TearDown() override
    {
        NRFileManager& manager = NRFileManager::shareInstance();
        manager.networkBroken();
        manager.setDelegate(nullptr);
        // The manager is a singleton and outlives the test, so it must not keep a stream that is
        // destroyed below.
        manager.setOnlineStream(XMPPManager::sharedInstance().XmppStream());
        manager.xmppSingleInFileMsgArray().clear();
        manager.getXmppInFileSocktsIQDic().clear();
        // Reports still queued for the main queue hold the transfers. Left there, the last of
        // them goes when the application is torn down at exit, and a transfer destroyed then can
        // no longer reach its queue to release its sockets and timers.
        const std::weak_ptr<XMPPSocksOutgoingFileTransfer> outgoing = m_outgoing;
        // Weak pointers, taken before the owners are reset, show when the last queued report has
        // let go of a transfer.
        const std::weak_ptr<XMPPSocksIncomingFileTransfer> incoming = m_peer.transfer;
        if (m_outgoing)
            m_outgoing->removeDelegate(&m_sent);
        m_outgoing.reset();
        if (m_peer.transfer)
            m_peer.transfer->removeDelegate(&m_peer);
        m_peer.transfer.reset();
        // Done before the streams close, so that no late offer can make the peer create another
        // transfer.
        if (m_b)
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
        // The streams go after the transfers, which were activated with raw pointers to them.
        m_a.reset();
        m_b.reset();
        m_c.reset();
        MessageStoreTest::TearDown();
    }

    static std::unique_ptr<XMPPStream> signIn(const QString& phone, const QString& password)
    {
        return TestSupport::signInStream(*s_server, phone, password);
    }

    QString source(const QString& name, qint64 size, quint32 seed, QByteArray* digest)
    {
        // The digest is written without a check, so the pointer must not be null.
        const QString path = m_sources + QLatin1Char('/') + name;
        *digest = writePattern(path, size, seed);
        return path;
    }

    // A sending transfer on A towards B, with the service's proxy offered after A's own host.
    XMPPSocksOutgoingFileTransferPtr sender(const QString& sid, const QString& localAddress)
    {
        // Replaces the transfer of an earlier case. Nothing is sent yet: the host, proxy and any
        // limits a test sets are to be in place before send().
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

    // Needs sender() first. It returns a bool because ASSERT macros work only in functions that
    // return void; callers wrap the call in ASSERT_TRUE to stop there.
    bool send(const QString& path)
    {
        Error error;
        const bool started =
            m_outgoing->sendFile(path, QFileInfo(path).fileName(), m_b->myJID(),
                                 QStringLiteral("Baal's Soulstone, obviously."), &error);
        EXPECT_TRUE(started) << error.description.toStdString();
        return started;
    }

    inline static DevServer* s_server = nullptr;
    inline static quint16 s_proxyPort = 0;
    // m_c stays null in tests that sign in only two clients.
    std::unique_ptr<XMPPStream> m_a, m_b, m_c;
    XMPPSocksOutgoingFileTransferPtr m_outgoing;
    SendReport m_sent;
    Peer m_peer;
    QString m_sources;
    QString m_received;
};
