// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/NRFileManager/OnlineTransferFixture.h"

// The manager on B's stream, with A and a third client C as peers.
class OnlineFileManagerNetTest : public OnlineTransferNetTest
{
protected:
    void SetUp() override
    {
        OnlineTransferNetTest::SetUp();
        // The scripted peer is taken off B's stream so that the manager alone reacts to what
        // arrives there; with both attached, one offer could get two answers.
        m_b->removeDelegate(&m_peer);
        NRFileManager& manager = NRFileManager::shareInstance();
        manager.setOnlineStream(m_b.get());
        manager.setDelegate(&m_report);
        manager.setReceiveFolderForTesting(m_received);
    }

    // The manager's receiving transfer and remembered offer for the only listed file.
    XMPPSocksIncomingFileTransferPtr heldTransfer(const QString& sid)
    {
        // The result is null both when the sid has no entry and when the entry is some other kind
        // of task, so a test asserts it before using the transfer.
        return std::dynamic_pointer_cast<XMPPSocksIncomingFileTransfer>(
            NRFileManager::shareInstance().getXmppInFileTransferDic().value(sid));
    }

    // A cancel or switch signal about `sid`, as a peer's manager writes it.
    static XMLElementPtr signal(const QString& to, const QString& sid, const QString& text)
    {
        // The sid the signal is about travels in the file's name and the command in its desc; the
        // si element has an id of its own, the sid with a t in front. For 6001 that is id t6001
        // and name 6001. Passing the texts to one arg() call replaces them in a single pass, so a
        // percent sign inside a text is not taken for a placeholder.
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
    // The file must exist before the offer is accepted, so that the received file meets a taken
    // name in the download folder.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    sender(QStringLiteral("5001"), s_server->address());
    ASSERT_TRUE(send(path));
    NRFileManager& manager = NRFileManager::shareInstance();
    // The manager lists the offer and tells its delegate but does not accept it; the transfer
    // starts with acceptSIOffer() further down.
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    const NBChatFileMsgPtr message = m_report.incoming.first();
    EXPECT_EQ(message->fileSid, QStringLiteral("5001"));
    EXPECT_EQ(message->fileSize, 3 * MiB);
    EXPECT_EQ(message->fileName, QStringLiteral("report.pdf"));
    const auto transfer = heldTransfer(QStringLiteral("5001"));
    ASSERT_TRUE(transfer);
    // Accepting needs the offer stanza itself, which the manager keeps under the same sid as the
    // transfer.
    transfer->acceptSIOffer(manager.getXmppInFileSocktsIQDic().value(QStringLiteral("5001")));

    // Waiting for either outcome ends the wait as soon as the transfer fails, instead of running
    // into the timeout.
    ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 30000));
    ASSERT_EQ(m_report.successes, 1);
    EXPECT_TRUE(waitUntil([&] { return m_sent.successes == 1; }, 10000));
    EXPECT_EQ(sha1Of(message->localFileName), digest);
    EXPECT_EQ(QFileInfo(message->localFileName).absolutePath(),
              QFileInfo(m_received).absoluteFilePath());
    // The received file gives way and takes another name, while the older one keeps both its name
    // and its content. That makes two files in the folder; hidden files are counted as well, so a
    // leftover partial file would raise the count to three.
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
    // The forged host list names a proxy that is not part of this transfer. Taking it would put
    // C's hosts in place of those the real sender offers.
    m_c->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='set' to='%1' id='h1'><query xmlns='%2' sid='6001'><streamhost "
                       "jid='evil@q/x' host='127.0.0.1' port='9'/></query></iq>")
            .arg(m_b->myJID(), NS::bytestreams())));
    // An offer under a waiting sid could replace the remembered stanza and the transfer, which is
    // why both are compared with the originals below.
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
    // Either reply will do, since an error also shows that B has got as far as the ping. The
    // checks that follow expect nothing to have changed, and they would pass too early if C's
    // stanzas were still on their way.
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
    // The remembered stanza has to be A's own, because accepting answers the offer that is stored
    // here.
    const XMLElementPtr kept = manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6001"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->attribute(QStringLiteral("from")), m_a->myJID());

    // The real sender's cancel withdraws the offer: refusal to A, delegate told once.
    m_a->sendElement(signal(m_b->myJID(), QStringLiteral("6001"), QStringLiteral("cancelsend")));
    ASSERT_TRUE(waitUntil([&] { return m_report.cancels == 1; }, 10000));
    EXPECT_EQ(m_report.last->fileSid, QStringLiteral("6001"));
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
    // The refusal travels back to A, whose transfer ends with the error for a declined offer
    // rather than waiting for its timeout.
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
    // The same kind of signal as a cancel, told apart by its text alone; it must raise the switch
    // count and not the cancel count.
    m_a->sendElement(signal(m_b->myJID(), QStringLiteral("7001"), QStringLiteral("switchsend")));
    ASSERT_TRUE(waitUntil([&] { return m_report.switches == 1; }, 10000));
    ASSERT_TRUE(m_report.last);
    EXPECT_EQ(m_report.last->fileSid, QStringLiteral("7001"));
    NRFileManager& manager = NRFileManager::shareInstance();
    // The transfer and its remembered stanza go together: a stanza left behind could still be
    // found under a sid that has no transfer.
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_TRUE(manager.getXmppInFileSocktsIQDic().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 10000));
    EXPECT_EQ(m_sent.failures, 1);

    // An offer above 2 GiB is refused at once and never listed.
    s_server->command(QStringLiteral("clear-report"));
    // The size is one byte past the limit: 2 GiB is 2147483648. No file of that size is needed,
    // because the offer is judged by the size it states.
    m_a->sendElement(XMLElement::parse(
        QStringLiteral("<iq type='set' to='%1' id='-77'><si xmlns='%2' id='7002' profile='%3'>"
                       "<file xmlns='%3' name='huge.iso' size='2147483649'/>"
                       "<feature xmlns='%4'/></si></iq>")
            .arg(m_b->myJID(), NS::si(), NS::fileTransfer(), NS::featureNeg())));
    ASSERT_FALSE(s_server->waitForReport(QStringLiteral("error error"), 10000).isEmpty());
    // The count is still 1 from the first offer of this test, so the delegate never heard of the
    // large one.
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
    // Each round gets a sid of its own, 6300 and then 6301, so nothing late from the first round
    // can be taken for the second.
    int sid = 6300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Data is first written below the receive folder, and the finished file then moves to the
        // download folder. With two separate folders each step can be made to fail without the
        // other.
        const QString parts = TestSupport::freshDir(QStringLiteral("received/parts"));
        const QString downloads = TestSupport::freshDir(QStringLiteral("received/downloads"));
        manager.setReceiveFolderForTesting(parts);
        AppCenter::sharedInstance().appUser()->fileSavePath = downloads;
        // The counts are compared with exact numbers below, so both reports start each round from
        // zero.
        m_report = {};
        m_sent = {};
        const QString id = QString::number(sid++);
        sender(id, s_server->address());
        ASSERT_TRUE(send(path));
        ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
        const auto transfer = heldTransfer(id);
        ASSERT_TRUE(transfer);
        // A second listener next to the manager, used to see the transfer's own error and to count
        // how often it reports an end.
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
        // `told` lives in this round of the loop, so it has to be removed again before the round
        // ends.
        transfer->addDelegate(&told, &DispatchQueue::main());
        const QString blocked = c.partsBlocked ? parts : downloads;
        // The folder is replaced after the offer has been listed and before it is accepted, so the
        // offer itself goes through and the failure falls into the transfer.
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
            // A failed transfer must not leave a path on the message, since there is no file for
            // it to name.
            EXPECT_TRUE(m_report.last->localFileName.isEmpty());
            // The manager's delegate and this listener are told separately, so having seen the one
            // does not mean the other has been called.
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
            // The message has to name the place where the file really is. A path into the download
            // folder would point at nothing, although the transfer counts as a success.
            EXPECT_EQ(m_report.last->localFileName, parts + QStringLiteral("/unwritable.bin"));
            EXPECT_EQ(sha1Of(m_report.last->localFileName), digest);
            EXPECT_EQ(filesUnder(m_received), (QStringList{QFileInfo(blocked).fileName(),
                                                           QFileInfo(parts).fileName() +
                                                               QStringLiteral("/unwritable.bin")}));
        }
        // One end per transfer: a file that arrives but cannot be moved must not be reported as a
        // success and then as a failure.
        EXPECT_EQ(told.successes + told.failures, 1);
        transfer->removeDelegate(&told);
        // The blocking file keeps its content, so neither the write nor the move replaced it or
        // cleared it away.
        EXPECT_EQ(sha1Of(blocked),
                  QCryptographicHash::hash("not a folder", QCryptographicHash::Sha1));
        EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
        EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
        // The sender ends too; a small file may have left it whole before the receiver closed.
        ASSERT_TRUE(waitUntil([&] { return m_sent.ended(); }, 20000));
        // Here B took in the whole file, so the sender must have succeeded. With the receive
        // folder blocked, either end is possible for the sender and just the fact that it ended is
        // checked.
        if (!c.partsBlocked) {
            EXPECT_EQ(m_sent.successes, 1);
        }
        // Clears the path of the blocking file, so that the next round can create a folder there
        // again.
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
    // The long name is passed apart from the path, because the file system could not hold a source
    // file of that name either.
    ASSERT_TRUE(m_outgoing->sendFile(path, offered, m_b->myJID(), QString(), &error))
        << error.description.toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    // The message keeps the name as offered; the cut applies to the name on disk alone.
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
    // The limit is in bytes, so the UTF-8 form is measured: the offered name has just 94
    // characters and would pass a check by length. With four bytes for the extension, 251 remain,
    // room for at most 83 characters of three bytes.
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
    // Without its last four characters the name must be a plain beginning of the offered one, so
    // the cut falls between characters and nothing is inserted.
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
    // As long as the ping is unanswered, an unchanged list proves nothing about how the forged
    // offer was treated.
    ASSERT_TRUE(waitUntil(
        [&] {
            return s_server->reportLines(QStringLiteral(" result ")).size() >= 1 ||
                   s_server->reportLines(QStringLiteral(" error ")).size() >= 1;
        },
        10000));
    EXPECT_EQ(m_report.incoming.size(), 1);
    // The same object, not just some transfer under the sid: a replacement would have lost A as
    // its peer.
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
    // In this mode the proxy lets the first offer reach the connected state without data
    // following, which holds it open while the second offer arrives.
    ASSERT_EQ(s_server->command(QStringLiteral("bytestream-proxy-mode silent-activation")),
              QStringLiteral("OK"));
    s_server->command(QStringLiteral("clear-report"));
    // The first sender gets a report of its own, because the second sender reports to m_sent and
    // the two ends must not be mixed up. `first` keeps hold of the transfer, since m_outgoing
    // stands for the second one later.
    SendReport firstReport;
    const auto first = sender(QStringLiteral("6402"), s_server->address());
    first->removeDelegate(&m_sent);
    first->addDelegate(&firstReport, &DispatchQueue::main());
    // Without direct connections the data has to go through the proxy, whose mode this test
    // controls.
    first->setDisableDirectTransfers(true);
    ASSERT_TRUE(send(path));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 1; }, 10000));
    const auto older = heldTransfer(QStringLiteral("6402"));
    ASSERT_TRUE(older);
    older->acceptSIOffer(manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6402")));
    const auto partFiles = [&] {
        return QDir(m_received).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    };
    // The part file shows that the older transfer has begun to receive, so the clean-up below has
    // a file to remove.
    ASSERT_TRUE(waitUntil([&] { return partFiles().size() == 1; }, 10000));
    EXPECT_EQ(older->state(), XMPPSocksIncomingFileTransfer::Connected);
    // The mode goes back to relay once the first activation has been seen. Switching earlier could
    // let the first transfer carry its data, and not switching would stall the second one too.
    ASSERT_FALSE(s_server->waitForReport(QStringLiteral("proxy-activate"), 10000).isEmpty());
    ASSERT_EQ(s_server->command(QStringLiteral("bytestream-proxy-mode relay")),
              QStringLiteral("OK"));

    QByteArray secondDigest;
    const QString second = source(QStringLiteral("second.bin"), 200 * 1024, 72, &secondDigest);
    sender(QStringLiteral("6402"), s_server->address());
    // Both offers share the sid, so the message id is what tells their stanzas apart when the
    // remembered one is checked below.
    m_outgoing->setMsgId(QStringLiteral("-6402b"));
    ASSERT_TRUE(send(second));
    ASSERT_TRUE(waitUntil([&] { return m_report.incoming.size() == 2; }, 10000));
    const auto newer = heldTransfer(QStringLiteral("6402"));
    ASSERT_TRUE(newer);
    EXPECT_NE(newer, older);
    // The older offer's message leaves the list; the page hears of it as of a cancel.
    EXPECT_EQ(m_report.cancels, 1);
    // The cancel is reported with the message of the first offer, so the page can close the right
    // entry even though both carry the same sid.
    EXPECT_EQ(m_report.last, m_report.incoming.first());
    EXPECT_EQ(manager.xmppSingleInFileMsgArray(),
              QList<NBChatFileMsgPtr>{m_report.incoming.last()});
    // The older transfer is taken down asynchronously: the list has already changed while its
    // state and its part file may still follow.
    EXPECT_TRUE(waitUntil([&] {
        return older->state() == XMPPSocksIncomingFileTransfer::Idle && partFiles().isEmpty();
    }));
    const XMLElementPtr latest = manager.getXmppInFileSocktsIQDic().value(QStringLiteral("6402"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->attribute(QStringLiteral("id")), QStringLiteral("-6402b"));
    // The newer transfer is accepted with the newer stanza; the older one has the same sid but
    // another id.
    newer->acceptSIOffer(latest);
    ASSERT_TRUE(waitUntil([&] { return m_report.successes + m_report.failures > 0; }, 20000));
    // The report was reset before the first offer of 6402, so a count of 1 means that just the
    // newer transfer succeeded.
    ASSERT_EQ(m_report.successes, 1);
    EXPECT_EQ(m_report.last->fileSid, QStringLiteral("6402"));
    EXPECT_EQ(m_report.last, m_report.incoming.last());
    EXPECT_EQ(m_report.last->fileName, QStringLiteral("second.bin"));
    EXPECT_EQ(sha1Of(m_report.last->localFileName), secondDigest);
    EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_EQ(firstReport.successes, 0);
    // The report is a local, so it is detached before the cancel, which could otherwise still
    // report to it.
    first->removeDelegate(&firstReport);
    first->cancel();
}

// The manager on A's stream starts the send; B is the scripted peer.
TEST_F(OnlineTransferNetTest, ManagerSendsOnlineAndForgetsTheTransferAtTheEnd)
{
    NRFileManager& manager = NRFileManager::shareInstance();
    // This test uses the plain fixture, where the scripted peer is still attached to B and answers
    // the offers.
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
    // The transfer is registered by the time the call returns, under the sid and not under the
    // message id -8001.
    EXPECT_TRUE(manager.getXmppOutFileTransferDic().contains(QStringLiteral("8001")));
    // The two sides end independently, so the wait covers both before their results are compared.
    ASSERT_TRUE(waitUntil([&] { return successes + failures > 0 && m_peer.ended(); }, 30000));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(sha1Of(m_peer.path), digest);
    EXPECT_TRUE(manager.getXmppOutFileTransferDic().isEmpty());

    // The sender withdraws a waiting offer: the signal names the offer's sid.
    m_peer.mode = Peer::Mode::Ignore;
    // No callbacks are passed, since this offer is withdrawn and its end is checked in the
    // manager's table instead.
    manager.fileSocks5OutgoingWithPath(path, QStringLiteral("m.bin"), m_b->myJID(),
                                       QStringLiteral("-8003"), QStringLiteral("8003"), nullptr,
                                       nullptr, nullptr);
    // The peer already counted the offer of the first transfer, so the second one makes 2.
    ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 2; }, 10000));
    // The sid is all that is filled in, and it is enough for both the signal and the local cancel
    // to find the offer.
    auto message = std::make_shared<NBChatFileMsg>();
    message->fileSid = QStringLiteral("8003");
    manager.sendCancelOrSwitch(QStringLiteral("cancelsend"), message, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !m_peer.signalTexts.isEmpty(); }, 10000));
    EXPECT_EQ(m_peer.signalTexts, QStringList{QStringLiteral("cancelsend 8003")});
    // The signal informs the peer; this call then ends the transfer on the sending side and takes
    // it out of the table.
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
    // There is no wait here: the recipient 200002@q has no resource, so the failure callback runs
    // before the call returns.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(failure.description,
              QStringLiteral("You must provide a recipient (including a resource)."));
    EXPECT_FALSE(manager.getXmppOutFileTransferDic().contains(QStringLiteral("8002")));
}
