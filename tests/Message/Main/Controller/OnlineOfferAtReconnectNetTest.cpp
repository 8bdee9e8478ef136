// ctest-label: ui net
// ctest-timeout: 240
#include "Base/Tools/NRFileManager/OnlineTransferFixture.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPasswordB = QStringLiteral("secret-two");
// What any wait here allows on a loaded machine; each ends as soon as its event has happened.
constexpr int kWaitMs = 60000;

// The program signs in as A and offers files to B, a bare client on its own stream.
class OnlineOfferAtReconnectNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
        ASSERT_TRUE(m_server.command(QStringLiteral("bytestream-proxy")).startsWith(u"OK"));
        m_sources = TestSupport::freshDir(QStringLiteral("offer-sources"));
        m_received = TestSupport::freshDir(QStringLiteral("offer-received"));
    }
    void TearDown() override
    {
        NRFileManager::shareInstance().networkBroken();
        if (m_b) {
            m_b->removeDelegate(&m_peer);
            if (m_peer.transfer)
                m_peer.transfer->removeDelegate(&m_peer);
            m_peer.transfer.reset();
            m_b->disconnect();
            EXPECT_TRUE(waitUntil([&] { return m_b->isDisconnected(); }, kWaitMs));
            m_b.reset();
        }
        m_client.reset();
        StoreTest::TearDown();
    }

    // Its send and file states as stored, "send/file".
    QString row(const QString& uuid)
    {
        const QList<QVariantMap> found =
            sql(QStringLiteral("SELECT _sndState, _fileStatus FROM msg_center WHERE _msgUuid = ?"),
                {uuid});
        return found.size() == 1
                   ? QStringLiteral("%1/%2").arg(
                         found.first().value(QStringLiteral("_sndState")).toString(),
                         found.first().value(QStringLiteral("_fileStatus")).toString())
                   : QStringLiteral("%1 rows").arg(found.size());
    }

    // The server's id of the program's own signed-in stream.
    QString programStream()
    {
        for (const QString& line : m_server.streams()) {
            if (line.contains(QStringLiteral(" account=") + kPhoneA + u' ') &&
                line.contains(QStringLiteral(" state=signed-in ")))
                return line.section(u' ', 0, 0);
        }
        return {};
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
    std::unique_ptr<XMPPStream> m_b;
    Peer m_peer;
    QString m_sources;
    QString m_received;
};

} // namespace

// The stream is lost and comes back by itself while a file offer waits for the peer's answer and
// while its bytes go: the row stays as it was, and the file arrives once, its row then sent.
TEST_F(OnlineOfferAtReconnectNetTest, AnOnlineFileGoingAtAReconnectionIsNotFailed)
{
    struct Case
    {
        const char* name;
        // B answers the offer only after the reconnection; otherwise it takes it at once and
        // stops reading once bytes came.
        bool answerAfter;
        // Below 50 MiB the offer waits in state -1, above it in state 1.
        qint64 size;
    };
    const Case cases[] = {{"offer waiting for its answer", true, 2 * MiB},
                          {"large offer waiting for its answer", true, 60 * MiB},
                          {"transfer under way", false, BeyondBuffers}};

    // Written before the session starts: on a loaded machine that takes the main thread for
    // tens of seconds, in which the program, on the same thread, could answer nothing.
    QStringList paths;
    QList<QByteArray> digests;
    quint32 seed = 7;
    for (const Case& c : cases) {
        paths << m_sources + QStringLiteral("/报告-%1.bin").arg(seed);
        digests << writePattern(paths.last(), c.size, seed++);
    }

    useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
    AppCenter::sharedInstance().createFolderWhenFirstLogin(kPhoneA);
    ASSERT_TRUE(connectProgram(kPhoneA, kPasswordA));
    m_b = TestSupport::signInStream(m_server, kPhoneB, kPasswordB);
    ASSERT_TRUE(m_b);
    m_peer.stream = m_b.get();
    m_peer.folder = m_received;
    m_b->addDelegate(&m_peer, &DispatchQueue::main());
    int resumed = 0;
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("isGettingData"), [&](const Notification&) { ++resumed; });

    auto peer = std::make_shared<AppUser>();
    peer->Jid = m_b->myJID().section(u'/', 0, 0);
    peer->account = AppCenter::getAccountFromJID(m_b->myJID());
    peer->infoType = 0;
    MessageTableViewController list;
    list.loadData(peer);
    const std::shared_ptr<NBChatMsgViewModel> model = list.chatMsgModel();
    ASSERT_TRUE(model);

    for (qsizetype i = 0; i < paths.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        m_peer.mode = c.answerAfter ? Peer::Mode::Ignore : Peer::Mode::Accept;
        const int offersBefore = m_peer.offers;
        const int successesBefore = m_peer.successes;
        QStringList before;
        for (const AppMessagePtr& record : model->msgRecords())
            before << record->msgUuid;
        model->sendFileMsgIsOnlineResource(paths[i], true, m_b->myJID().section(u'/', 1));
        QString uuid;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const AppMessagePtr& record : model->msgRecords()) {
                    if (!before.contains(record->msgUuid))
                        uuid = record->msgUuid;
                }
                return !uuid.isEmpty();
            },
            kWaitMs));
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers > offersBefore; }, kWaitMs));
        std::unique_ptr<QueueHold> hold;
        if (!c.answerAfter) {
            const std::weak_ptr<XMPPSocksIncomingFileTransfer> in = m_peer.transfer;
            hold = std::make_unique<QueueHold>(m_peer.transfer->transferQueue(), [in] {
                const auto t = in.lock();
                return t && t->receivedSize() > 0;
            });
            ASSERT_TRUE(waitUntil([&] { return hold->held(); }, kWaitMs));
        }
        const QString stored = row(uuid);
        ASSERT_NE(stored.section(u'/', 0, 0).toInt(), int(AppMessage::Failed))
            << stored.toStdString();

        // Only the program's stream goes; it signs in again by itself.
        const QString stream = programStream();
        ASSERT_FALSE(stream.isEmpty());
        const int resumedBefore = resumed;
        ASSERT_TRUE(m_server.command(QStringLiteral("close ") + stream).startsWith(u"OK"));
        // Back once the program has resumed its session, which settles the rows it left, and
        // the server has it signed in on a new stream, so that B's answer can reach it.
        ASSERT_TRUE(waitUntil(
            [&] {
                if (resumed <= resumedBefore)
                    return false;
                const QString now = programStream();
                return !now.isEmpty() && now != stream;
            },
            kWaitMs))
            << "the stream did not come back: "
            << m_server.streams().join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(row(uuid).toStdString(), stored.toStdString()) << "changed while it goes";

        if (c.answerAfter) {
            m_peer.transfer->acceptSIOffer(m_peer.offer);
        } else {
            hold->release();
        }
        EXPECT_TRUE(waitUntil([&] { return m_peer.successes > successesBefore; }, 2 * kWaitMs))
            << m_peer.error.description.toStdString();
        EXPECT_EQ(sha1Of(m_peer.path), digests[i]);
        EXPECT_TRUE(waitUntil([&] { return row(uuid) == QStringLiteral("1/4"); }, kWaitMs))
            << row(uuid).toStdString();
        EXPECT_EQ(m_peer.offers, offersBefore + 1);
    }
    NotificationCenter::defaultCenter().removeObserver(observer);
}

// An offer still waiting at sign-out goes with the session: the account's next sign-in in the same
// process finds its row unsent and fails it, as it fails any send no one carries on.
TEST_F(OnlineOfferAtReconnectNetTest, AnOfferLeftAtSignOutIsFailedAtTheNextSignIn)
{
    const QString path = m_sources + QStringLiteral("/签退前.bin");
    writePattern(path, 2 * MiB, 3);
    useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
    AppCenter::sharedInstance().createFolderWhenFirstLogin(kPhoneA);
    ASSERT_TRUE(connectProgram(kPhoneA, kPasswordA));
    const QString accountStore = store().currentDBPath();
    m_b = TestSupport::signInStream(m_server, kPhoneB, kPasswordB);
    ASSERT_TRUE(m_b);
    m_peer.stream = m_b.get();
    m_peer.folder = m_received;
    m_peer.mode = Peer::Mode::Ignore;
    m_b->addDelegate(&m_peer, &DispatchQueue::main());

    QString uuid;
    {
        auto peer = std::make_shared<AppUser>();
        peer->Jid = m_b->myJID().section(u'/', 0, 0);
        peer->account = AppCenter::getAccountFromJID(m_b->myJID());
        peer->infoType = 0;
        MessageTableViewController list;
        list.loadData(peer);
        const std::shared_ptr<NBChatMsgViewModel> model = list.chatMsgModel();
        ASSERT_TRUE(model);
        model->sendFileMsgIsOnlineResource(path, true, m_b->myJID().section(u'/', 1));
        ASSERT_TRUE(waitUntil([&] { return m_peer.offers == 1; }, kWaitMs));
        for (const AppMessagePtr& record : model->msgRecords())
            uuid = record->msgUuid;
        ASSERT_EQ(row(uuid), QStringLiteral("0/-1"));
        AppCenter::sharedInstance().logOut();
    }

    useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
    ASSERT_TRUE(connectProgram(kPhoneA, kPasswordA));
    ASSERT_EQ(store().currentDBPath(), accountStore);
    // What the login window does once the account's data is in.
    AppCenter::sharedInstance().logIn();
    EXPECT_TRUE(waitUntil([&] { return row(uuid) == QStringLiteral("3/7"); }, kWaitMs))
        << row(uuid).toStdString();
    AppCenter::sharedInstance().logOut();
}
