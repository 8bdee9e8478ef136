// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/NRFileManager/OnlineTransferFixture.h"

// Sends the same amount twice, first with a sender's host the receiver can reach, then with one it
// cannot, so that the proxy has to carry the bytes. The server's report shows which way was taken.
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
    // Goes into the name, the contents and the session id: big-1.bin runs under 1001, big-2.bin
    // under 1002, so the cases cannot be taken for one another.
    int seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check for "proxy-activate" below looks at all lines since the last clearing, so each
        // case has to begin with an empty report.
        s_server->command(QStringLiteral("clear-report"));
        // Assigning in place keeps the address the transfers report to, while the counters return
        // to their start; otherwise ended() would be true before the send begins.
        m_sent = {};
        m_peer.successes = m_peer.failures = 0;
        QByteArray digest;
        const QString path =
            source(QStringLiteral("big-%1.bin").arg(seed), 50 * MiB, seed, &digest);
        sender(QStringLiteral("%1").arg(1000 + seed), c.localAddress);
        ++seed;
        ASSERT_TRUE(send(path));
        // The two ends report independently, so one having finished says nothing about the other.
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended() && m_peer.ended(); }, 60000));
        EXPECT_EQ(m_sent.successes, 1) << m_sent.error.description.toStdString();
        // An ASSERT, because the peer's path and name are filled in only on success and everything
        // below reads them.
        ASSERT_EQ(m_peer.successes, 1)
            << m_peer.error.description.toStdString()
            << s_server->reportLines(QStringLiteral("proxy")).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(m_peer.name, QFileInfo(path).fileName());
        EXPECT_EQ(QFileInfo(m_peer.path).size(), 50 * MiB);
        // The digest was taken while the source was written, so this covers the whole way from the
        // sender's disk to the receiver's.
        EXPECT_EQ(sha1Of(m_peer.path), digest);
        const bool proxied = !s_server->reportLines(QStringLiteral("proxy-activate")).isEmpty();
        EXPECT_EQ(proxied, c.throughProxy);
        EXPECT_EQ(m_outgoing->state(), XMPPSocksOutgoingFileTransfer::Idle);
        // Frees 50 MiB before the next case writes its own files.
        QFile::remove(m_peer.path);
    }
}

// Sends files of awkward sizes in Base64 blocks. With 3072 bytes to a block, 9217 bytes are three
// full blocks and one byte, which ends in two padding characters; 5 MiB are 1706 full blocks and
// 2048 bytes, which end in one.
TEST_F(OnlineTransferNetTest, InBandBlocksCarryTheFileWhenThePeerChoosesThem)
{
    // The peer looks at its mode when an offer arrives, so this must be set before the first send.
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
        // The size makes the session id unique: 2000 for the empty file, 11217 for 9217 bytes.
        sender(QStringLiteral("%1").arg(2000 + size), s_server->address());
        ASSERT_TRUE(send(path));
        // Waits for the sender's close and not just its outcome; by then there must be exactly one
        // success and no failure.
        ASSERT_TRUE(waitUntil([&] { return m_sent.closed > 0 && m_peer.ended(); }, 60000));
        EXPECT_EQ(m_sent.successes, 1);
        EXPECT_EQ(m_sent.failures, 0) << m_sent.error.description.toStdString();
        ASSERT_EQ(m_peer.successes, 1) << m_peer.error.description.toStdString();
        EXPECT_EQ(QFileInfo(m_peer.path).size(), size);
        // Matters most for the empty file: QFileInfo gives size 0 for a missing file too, but
        // sha1Of then returns an empty array, which is not the SHA-1 of no bytes.
        EXPECT_EQ(sha1Of(m_peer.path), digest);
        QFile::remove(m_peer.path);
    }
}

// The peer turns down the first two opens, and the sender has to come back each time with half the
// size until one is accepted.
TEST_F(OnlineTransferNetTest, InBandBlockSizeHalvesWhileThePeerIsShortOfResources)
{
    m_peer.mode = Peer::Mode::AcceptInBand;
    // Two entries refuse 4096 and 2048; the open with 1024 finds the list empty and gets a result.
    m_peer.openAnswers = {QStringLiteral("resource-constraint"),
                          QStringLiteral("resource-constraint")};
    QByteArray digest;
    const QString path = source(QStringLiteral("rc.bin"), 10000, 77, &digest);
    sender(QStringLiteral("2500"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_sent.closed > 0 && m_peer.ended(); }, 30000));
    // Compares order and length, so a skipped size or a fourth open fails as well.
    EXPECT_EQ(m_peer.blockSizes, QStringList({QStringLiteral("4096"), QStringLiteral("2048"),
                                              QStringLiteral("1024")}));
    // The sender must keep the size that was accepted, not the one it began with.
    EXPECT_EQ(m_outgoing->blockSize(), 1024);
    ASSERT_EQ(m_peer.successes, 1) << m_peer.error.description.toStdString();
    EXPECT_EQ(sha1Of(m_peer.path), digest);
}

// Sends an offer, then asks for the recipient's features by hand. A fitting answer brings a second
// offer; an answer without features brings a failure and no further offer.
TEST_F(OnlineTransferNetTest, TheRecipientsFeaturesDecideWhetherTheOfferGoesOut)
{
    // Both of our answers name stream initiation and the file profile, with or without methods.
    struct Case
    {
        const char* name;
        bool features;
        bool disabled;
        // Counts the whole case, so 2 means the offer from sendFile and another after the features
        // came, and 1 means only the first.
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
        // An unanswered offer keeps the transfer waiting, so the query meets it before any stream
        // is set up.
        m_peer.mode = Peer::Mode::Ignore;
        m_peer.offers = 0;
        m_peer.discoQueries = 0;
        m_peer.discoFeatures = c.features;
        m_peer.disableInAnswer = c.disabled;
        m_sent = {};
        sender(QString::number(sid++), s_server->address());
        ASSERT_TRUE(send(path));
        // The first offer has to be counted before the query goes out, or the second could not be
        // told from it.
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }));
        m_outgoing->queryRecipientDiscoInfo();
        // Each case waits for the event it expects: the second offer, or the reported failure. The
        // offer count is checked only afterwards.
        ASSERT_TRUE(
            waitUntil([&] { return c.offers == 2 ? m_peer.offers == 2 : m_sent.failures > 0; }));
        // Exactly one query, the explicit one: sendFile sends its offer without asking for
        // features.
        EXPECT_EQ(m_peer.discoQueries, 1);
        EXPECT_EQ(m_peer.offers, c.offers);
        if (c.offers == 1) {
            EXPECT_EQ(m_sent.error.description,
                      QStringLiteral("Unable to send SI offer; the recipient doesn't have the "
                                     "required features."));
            // Told, but left as it was.
            EXPECT_EQ(m_outgoing->state(), XMPPSocksOutgoingFileTransfer::Started);
        } else {
            // Holds for both answers with features, also for the one that names no methods: the
            // sender offers SOCKS5 either way.
            EXPECT_EQ(m_outgoing->streamMethods(), XMPPSocksFileTransfer::MethodSOCKS5);
        }
    }
}

// Covers two ways a send can fail after it has started: the peer rejects the offer, or the bytes
// would go through a proxy that will not activate the stream.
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
    // The offer itself must be accepted this time, so that the send gets as far as the proxy.
    m_peer.mode = Peer::Mode::Accept;
    for (const Case c :
         {Case{"refuse-activation", "There was an issue with the proxy activation."}}) {
        SCOPED_TRACE(c.mode);
        // The mode stays on the shared server after this test; SetUp puts "relay" back for the
        // next one.
        ASSERT_EQ(s_server->command(
                      QStringLiteral("bytestream-proxy-mode %1").arg(QLatin1String(c.mode))),
                  QStringLiteral("OK"));
        m_sent = {};
        m_peer.successes = m_peer.failures = 0;
        // An own host that cannot be reached leaves the proxy as the only way.
        sender(QStringLiteral("3002"), QStringLiteral("192.0.2.1"));
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 20000));
        // The receiver may already have connected to the proxy by now, so this makes sure a
        // connection alone does not count as delivery.
        EXPECT_EQ(m_sent.successes, 0);
        EXPECT_EQ(m_sent.error.description, QString::fromLatin1(c.message));
        // The receiver's connection goes with the sender's and never completes.
        EXPECT_TRUE(waitUntil([&] { return m_peer.ended(); }, 10000));
        EXPECT_EQ(m_peer.successes, 0);
    }
}

// Writes the offers and opens as raw stanzas from A, without a sending transfer, so that an open
// can follow an offer that was refused, which a real sender would not do.
TEST_F(OnlineTransferNetTest, AnInBandOpenIsTakenOnlyForAnOfferThatWasNotRefused)
{
    struct Case
    {
        const char* name;
        Peer::Mode mode;
        // Text, because it goes into the stanza as it stands. 2147483649 is 2^31 + 1, one more
        // than 2^31, and is refused by acceptSIOffer even though the peer's mode is Accept.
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
        // The id on the si element returns as the sid of the open below; that is what ties the
        // open to this offer.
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
        // A refused offer has already left an "error error" line, which would satisfy the wait for
        // the open's answer if it stayed.
        s_server->command(QStringLiteral("clear-report"));
        m_a->sendElement(XMLElement::parse(
            QStringLiteral("<iq type='set' to='%1' id='open-%2'><open xmlns='%3' sid='%2' "
                           "block-size='4096'/></iq>")
                .arg(m_b->myJID(), id, NS::ibb())));
        const QString answer = s_server->waitForReport(c.taken ? QStringLiteral("result -")
                                                               : QStringLiteral("error error"));
        EXPECT_FALSE(answer.isEmpty());
        if (c.taken) {
            // The offered size is 0, so the open alone completes the file and no data block is
            // needed.
            EXPECT_TRUE(waitUntil([&] { return m_peer.successes == 1; }));
            QFile::remove(m_peer.path);
        } else {
            // A result that should not come cannot be waited for, so the queues run for a while
            // before its absence is checked.
            TestSupport::pumpFor(100);
            EXPECT_TRUE(s_server->reportLines(QStringLiteral("result -")).isEmpty());
            EXPECT_EQ(m_peer.successes, 0);
        }
        // Holds for all cases: a refused one must not create a file, and the accepted one has just
        // been removed.
        EXPECT_TRUE(filesUnder(m_received).isEmpty())
            << filesUnder(m_received).join(QLatin1Char(' ')).toStdString();
    }
}

// Each case breaks one condition of sendFile and expects false, a filled-in error and a transfer
// still Idle, so the object is left as if never started.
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
    // The cases differ from a valid call in one point each, so the message shows which check
    // refused. The recipient needs a resource, as in "200002@q/mac", because an IQ goes to one
    // client and not to an account.
    const Case cases[] = {
        {"no resource", path, QStringLiteral("200002@q"), false,
         "You must provide a recipient (including a resource)."},
        {"missing file", m_sources + QStringLiteral("/none"), QStringLiteral("200002@q/mac"), false,
         "You must provide data to be sent."},
        {"no sid", path, QStringLiteral("200002@q/mac"), true, "sid is nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Local to the case and without a delegate: the refusal must come back from the call
        // itself, not as a later report.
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
    // The peer ignores the offer, so this transfer is sure to be still running at the second call.
    sender(QStringLiteral("4001"), s_server->address());
    ASSERT_TRUE(send(path));
    Error error;
    EXPECT_FALSE(m_outgoing->sendFile(path, {}, m_b->myJID(), {}, &error));
    EXPECT_EQ(error.description, QStringLiteral("Transfer already in progress."));
    EXPECT_TRUE(waitUntil([&] { return m_peer.offers == 1; }));
    // The refused call must not disturb the first one: its offer arrived, and it still waits for
    // the answer.
    EXPECT_EQ(m_outgoing->state(), XMPPSocksOutgoingFileTransfer::Started);
}

// Freezes one side after bytes have begun to move and checks that the other gives up by its own
// limit, once with the receiver silent and once with the sender.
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
    // The size keeps the sender from putting the whole file into socket buffers; a smaller one
    // could be written out before the write limit has anything to catch.
    const QString path = source(QStringLiteral("silent.bin"), BeyondBuffers, 31, &digest);
    int sid = 9300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sent = {};
        m_peer.offers = m_peer.successes = m_peer.failures = 0;
        // Only the side that waits for the silent one has the short limit.
        m_peer.limits.inactivityMs = c.senderSilent ? 1000 : 60000;
        // The peer's limits are set above, before the offer, because it hands them over when it
        // makes its transfer; the sender's follow below, before send().
        sender(QString::number(sid++), s_server->address());
        XMPPSocksFileTransfer::Limits limits;
        limits.inactivityMs = c.senderSilent ? 60000 : 1000;
        m_outgoing->setLimits(limits);
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, 10000));
        // Weak, because the condition sits in a block on the transfer's queue and must not be what
        // keeps the transfer alive.
        const std::weak_ptr<XMPPSocksOutgoingFileTransfer> out = m_outgoing;
        const std::weak_ptr<XMPPSocksIncomingFileTransfer> in = m_peer.transfer;
        // Holds the queue of the side that is to be silent, and only once that side has sent or
        // received something, so the limit for the data phase is the one tested.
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
        // The wait of 20000 lies between the short limit of 1000 and the long one of 60000, so
        // only the short one can end it in time.
        ASSERT_TRUE(waitUntil(waiting, 20000));
        // The clock starts when the test notices the hold, a little after the silence began, so
        // slightly less than 1000 may be measured.
        EXPECT_GE(silence.elapsed(), 900);
        const Error error = c.senderSilent ? m_peer.error : m_sent.error;
        // Only the beginning is compared, which tells a read timeout from a write timeout.
        EXPECT_TRUE(error.description.startsWith(QLatin1String(c.silentMessage)))
            << error.description.toStdString();
        // The silent side cannot report anything while its queue is held, so this has to come
        // before the wait for both ends.
        hold.release();
        // Back, the silent side finds the connection gone.
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended() && m_peer.ended(); }, 20000));
        // Each end must report one failure and no success; a second report from either would show
        // here.
        EXPECT_EQ(m_sent.successes, 0);
        EXPECT_EQ(m_sent.failures, 1);
        EXPECT_EQ(m_peer.successes, 0);
        EXPECT_EQ(m_peer.failures, 1);
        // Polled, since the partial file may disappear a little later than the failure is
        // reported.
        EXPECT_TRUE(waitUntil([&] { return filesUnder(m_received).isEmpty(); }))
            << filesUnder(m_received).join(QLatin1Char(' ')).toStdString();
    }
}

// Cancels while the receiver is frozen with part of the file, then lets it go on and checks that
// it fails, leaves nothing on disk, and that the sender hears no report of its own cancel.
TEST_F(OnlineTransferNetTest, TheSendersCancelInTheDataPhaseEndsTheReceiveWithoutAFile)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("cancelled.bin"), BeyondBuffers, 41, &digest);
    sender(QStringLiteral("9400"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, 10000));
    // The receiver is held with part of the file written, so the cancel finds the bytes moving.
    const std::weak_ptr<XMPPSocksIncomingFileTransfer> in = m_peer.transfer;
    // Waits for received bytes, not just for a connection, so there is a partial file to clean up.
    QueueHold hold(m_peer.transfer->transferQueue(), [in] {
        const auto t = in.lock();
        return t && t->receivedSize() > 0;
    });
    ASSERT_TRUE(waitUntil([&] { return hold.held(); }, 20000));
    // The sender counts its bytes when its queue hears they were written.
    EXPECT_TRUE(waitUntil([&] { return m_outgoing->getWriteProgress() > 0; }));
    // Progress is a fraction with 1 as the whole. With the receiver held, 96 MiB do not fit into
    // the buffers, so the cancel surely comes before the end.
    EXPECT_LT(m_outgoing->getWriteProgress(), 1);
    m_outgoing->cancel();
    // cancel() need not be finished when it returns. The receiver is released only after the
    // sender is Idle, so it cannot go on reading from a transfer that is still sending.
    ASSERT_TRUE(
        waitUntil([&] { return m_outgoing->state() == XMPPSocksOutgoingFileTransfer::Idle; }));
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return m_peer.ended(); }, 20000));
    EXPECT_EQ(m_peer.successes, 0);
    EXPECT_EQ(m_peer.failures, 1);
    // The receiver learns of the cancel only through the closed connection, so its error speaks of
    // the socket.
    EXPECT_EQ(m_peer.error.description,
              QStringLiteral("Socket disconnected before transfer complete."));
    EXPECT_TRUE(waitUntil([&] { return filesUnder(m_received).isEmpty(); }))
        << filesUnder(m_received).join(QLatin1Char(' ')).toStdString();
    // The sender's own cancel is not reported back to it.
    TestSupport::pumpFor(300);
    // Checked after a while of running the queues, which gives a wrong report time to arrive.
    EXPECT_FALSE(m_sent.ended());
    EXPECT_EQ(m_outgoing->getWriteProgress(), 0);
}

// Holds a transfer open after the sender has taken the receiver's connection, then connects a
// second client with the right hash. It must be dropped without file data, and the first
// connection must still deliver everything.
TEST_F(OnlineTransferNetTest, ALaterConnectionWithTheSameHashDoesNotDisplaceTheAuthenticatedOne)
{
    QByteArray digest;
    const QString path = source(QStringLiteral("kept.bin"), BeyondBuffers, 51, &digest);
    sender(QStringLiteral("9500"), s_server->address());
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, 10000));
    // The receiver is held once the sender took its connection, so the transfer stays open.
    const std::weak_ptr<XMPPSocksOutgoingFileTransfer> out = m_outgoing;
    // The condition looks at the sender's state but is polled on the receiver's queue, so it is
    // the receiver that stops as soon as the sender has replied to it.
    QueueHold hold(m_peer.transfer->transferQueue(), [out] {
        const auto t = out.lock();
        return t && t->state() == XMPPSocksOutgoingFileTransfer::DirectReplied;
    });
    ASSERT_TRUE(waitUntil([&] { return hold.held(); }, 20000));
    ASSERT_TRUE(m_peer.hostList);
    // The sender's own host stands before the proxy in the list, so the first streamhost is the
    // one wanted; the jid check below confirms it.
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
    // A SOCKS5 greeting (version 5, one method, no authentication) and a CONNECT request with a
    // domain name: one length byte, the hash, then port 0. Both go out at once without waiting for
    // the answers. The lengths are given because the literals contain zero bytes, at which a plain
    // C string would end.
    later.write(QByteArray("\x05\x01\x00\x05\x01\x00\x03", 7) + char(hash.size()) + hash +
                QByteArray("\x00\x00", 2));
    // The bytes allowed below are 2 for the greeting's answer, 5 for the head of the reply, the
    // address text and 2 for the port: 18 for an address of nine characters such as 127.0.0.1.
    EXPECT_TRUE(
        waitUntil([&] { return later.state() == QAbstractSocket::UnconnectedState; }, 10000));
    // At most the SOCKS5 answers, never a byte of the file.
    EXPECT_LE(later.readAll().size(), 2 + 5 + s_server->address().size() + 2);

    // The receiver resumes on its first connection; had the second one replaced it, the bytes
    // could not arrive complete and with the right digest.
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended() && m_peer.ended(); }, 60000));
    EXPECT_EQ(m_sent.successes, 1) << m_sent.error.description.toStdString();
    ASSERT_EQ(m_peer.successes, 1) << m_peer.error.description.toStdString();
    EXPECT_EQ(sha1Of(m_peer.path), digest);
}
