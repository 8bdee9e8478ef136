// ctest-label: ui net
// ctest-timeout: 240
#include "Message/chat/MyChatViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "Base/Tools/NRFileManager/TransferServer.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/chat/FileTableViewCell.h"
#include "Platform/DispatchQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/Widgets/TableView.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/StreamSignIn.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <atomic>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// Bytes that differ along the file; returns their SHA-1.
QByteArray writePattern(const QString& path, qint64 size)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x & 0xFF);
    }
    file.write(data);
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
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

QString shot(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

int storedStatus(const QString& uuid)
{
    const auto m = std::dynamic_pointer_cast<NBChatFileMsg>(
        DBserver::sharedInstance().getMsgWithMsgUuid(uuid));
    return m ? m->fileStatus() : -99;
}

// A bare receiving client: takes or refuses every offer, answers the sender's feature query
// and follows the stream-host lists of what it took.
struct Receiver : XMPPStreamDelegate, XMPPSocksIncomingFileTransferDelegate
{
    XMPPStream* stream = nullptr;
    bool take = true;
    QString folder;
    XMPPSocksIncomingFileTransferPtr transfer;
    int offers = 0;
    int successes = 0;
    int failures = 0;
    QString path;

    bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        if (XMPPFileNegotiation::isSIOfferIQ(iq)) {
            ++offers;
            transfer = XMPPSocksIncomingFileTransfer::create();
            transfer->setReceiveFolder(folder);
            transfer->addDelegate(this, &DispatchQueue::main());
            transfer->activate(stream);
            transfer->setSid(iq->children().first()->attribute(QStringLiteral("id")));
            if (take)
                transfer->acceptSIOffer(iq);
            else
                transfer->rejectOffer(iq);
            return true;
        }
        if (XMPPSocksIncomingFileTransfer::isDiscoInfoIQ(iq) &&
            iq->attribute(QStringLiteral("type")) == QLatin1String("get")) {
            auto answering = XMPPSocksIncomingFileTransfer::create();
            answering->activate(stream);
            answering->sendIdentity(iq);
            return true;
        }
        if (transfer && transfer->isStreamhostsListIQ(iq)) {
            transfer->attemptStreamhostsConnection(iq);
            return true;
        }
        return false;
    }
    void XMPPSocksIncomingFileTransferDidFail(const XMPPSocksIncomingFileTransferPtr&,
                                              const Error&) override
    {
        ++failures;
    }
    void XMPPSocksIncomingFileTransferDidSucceed(const XMPPSocksIncomingFileTransferPtr&,
                                                 const QString& p, const QString&) override
    {
        ++successes;
        path = p;
    }
};

// A offers files from a bare sending transfer; B is this program: its file manager on B's own
// stream and the conversation page with A open.
class OnlineFilePageNetTest : public StoreTest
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
        StoreTest::SetUp();
        XMPPManager::sharedInstance();
        ASSERT_TRUE(s_server && s_server->isRunning());
        ASSERT_EQ(s_server->command(QStringLiteral("bytestream-proxy-mode relay")),
                  QStringLiteral("OK"));
        m_sources = TestSupport::freshDir(QStringLiteral("page-sources"));
        m_received = TestSupport::freshDir(QStringLiteral("page-received"));
        AppCenter::sharedInstance().appUser()->fileSavePath = m_received;
        m_a = signIn(QStringLiteral("13800000001"), QStringLiteral("secret-one"));
        m_b = signIn(QStringLiteral("13800000002"), QStringLiteral("secret-two"));
        ASSERT_TRUE(m_a && m_b) << s_server->report().join(u'\n').toStdString();
        NRFileManager& files = NRFileManager::shareInstance();
        files.xmppSingleInFileMsgArray().clear();
        files.setOnlineStream(m_b.get());
        files.setReceiveFolderForTesting(m_received);

        auto peer = std::make_shared<AppUser>();
        peer->account = AppCenter::getAccountFromJID(m_a->myJID());
        peer->profileId = peer->account;
        peer->Jid = m_a->myJID().section(QLatin1Char('/'), 0, 0);
        peer->nickName = QStringLiteral("测试甲");
        page = std::make_unique<MyChatViewController>();
        page->resize(800, 600);
        page->show();
        page->loadData(peer);
        pumpFor(1);
    }

    void TearDown() override
    {
        page.reset();
        NRFileManager& files = NRFileManager::shareInstance();
        files.networkBroken();
        files.setDelegate(nullptr);
        files.setOnlineStream(XMPPManager::sharedInstance().XmppStream());
        files.xmppSingleInFileMsgArray().clear();
        files.getXmppInFileSocktsIQDic().clear();
        if (m_outgoing)
            m_outgoing->removeDelegate(&m_sent);
        m_outgoing.reset();
        for (auto* stream : {m_a.get(), m_b.get()}) {
            if (stream)
                stream->disconnect();
        }
        waitUntil([&] {
            for (auto* stream : {m_a.get(), m_b.get()}) {
                if (stream && !stream->isDisconnected())
                    return false;
            }
            return true;
        });
        m_a.reset();
        m_b.reset();
        StoreTest::TearDown();
    }

    static std::unique_ptr<XMPPStream> signIn(const QString& phone, const QString& password)
    {
        return signInTo(*s_server, phone, password);
    }
    static std::unique_ptr<XMPPStream> signInTo(const DevServer& server, const QString& phone,
                                                const QString& password)
    {
        return TestSupport::signInStream(server, phone, password);
    }

    // A offers the file `name` of `size` bytes to B; returns its SHA-1.
    QByteArray offer(const QString& name, const QString& sid, qint64 size)
    {
        const QString path = m_sources + QLatin1Char('/') + name;
        const QByteArray digest = writePattern(path, size);
        m_outgoing = XMPPSocksOutgoingFileTransfer::create(nullptr, sid);
        m_outgoing->addDelegate(&m_sent, &DispatchQueue::main());
        m_outgoing->activate(m_a.get());
        m_outgoing->setMsgId(sid);
        m_outgoing->setLocalAddress(s_server->address());
        XMLElementPtr proxy = XMLElement::create(QStringLiteral("streamhost"));
        proxy->setAttribute(QStringLiteral("jid"), QStringLiteral("proxy.q"));
        proxy->setAttribute(QStringLiteral("host"), s_server->address());
        proxy->setAttribute(QStringLiteral("port"), QString::number(s_proxyPort));
        m_outgoing->setProxyStreamHosts({proxy});
        Error error;
        EXPECT_TRUE(
            m_outgoing->sendFile(path, name, m_b->myJID(), QStringLiteral("a file"), &error))
            << error.description.toStdString();
        return digest;
    }

    FileTableViewCell* row(int r) const
    {
        return qobject_cast<FileTableViewCell*>(page->fileTableView()->viewAtRow(r));
    }

    // The message list's copy of the file message with that uuid.
    std::shared_ptr<NBChatFileMsg> listed(const QString& uuid) const
    {
        const auto model = page->chatMsgModel();
        if (!model)
            return nullptr;
        for (const AppMessagePtr& m : model->msgRecords()) {
            if (m && m->msgUuid == uuid)
                return std::dynamic_pointer_cast<NBChatFileMsg>(m);
        }
        return nullptr;
    }

    static DevServer* s_server;
    static quint16 s_proxyPort;
    std::unique_ptr<XMPPStream> m_a, m_b;
    XMPPSocksOutgoingFileTransferPtr m_outgoing;
    SendReport m_sent;
    QString m_sources;
    QString m_received;
    std::unique_ptr<MyChatViewController> page;
};

DevServer* OnlineFilePageNetTest::s_server = nullptr;
quint16 OnlineFilePageNetTest::s_proxyPort = 0;

} // namespace

TEST_F(OnlineFilePageNetTest, ATakenOfferArrivesWholeInTheDownloadFolder)
{
    const QByteArray digest = offer(QStringLiteral("plan.pdf"), QStringLiteral("7001"), 2 << 20);
    ASSERT_TRUE(waitUntil([&] { return page->inComingFileArray().size() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible() && row(0); }));
    const auto message = page->inComingFileArray().first();
    EXPECT_EQ(message->fileName, QStringLiteral("plan.pdf"));
    EXPECT_EQ(row(0)->titleNameLabel()->text(), QStringLiteral("在线文件"));
    page->grab().save(shot(QStringLiteral("online-offer-row")));

    row(0)->fileSaveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return m_sent.successes + m_sent.failures > 0; }, 30000));
    EXPECT_EQ(m_sent.successes, 1);
    ASSERT_TRUE(waitUntil([&] { return listed(message->msgUuid) != nullptr; }, 10000));
    EXPECT_EQ(listed(message->msgUuid)->fileStatus(), 4);
    EXPECT_EQ(storedStatus(message->msgUuid), 4);
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    EXPECT_TRUE(page->inComingFileArray().isEmpty());
    EXPECT_EQ(QFileInfo(message->localFileName).absolutePath(),
              QFileInfo(m_received).absoluteFilePath());
    EXPECT_EQ(sha1Of(message->localFileName), digest);
    EXPECT_TRUE(NRFileManager::shareInstance().getXmppInFileTransferDic().isEmpty());
    pumpFor(100);
    page->grab().save(shot(QStringLiteral("online-offer-received")));
}

TEST_F(OnlineFilePageNetTest, ARefusedOfferEndsTheSendAndLeavesNoFile)
{
    offer(QStringLiteral("notes.txt"), QStringLiteral("7002"), 64 << 10);
    ASSERT_TRUE(waitUntil([&] { return page->inComingFileArray().size() == 1 && row(0); }, 10000));
    const auto message = page->inComingFileArray().first();

    row(0)->fileCancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return m_sent.failures > 0; }, 10000));
    EXPECT_EQ(m_sent.successes, 0);
    EXPECT_TRUE(page->inComingFileArray().isEmpty());
    ASSERT_TRUE(listed(message->msgUuid));
    EXPECT_EQ(listed(message->msgUuid)->fileStatus(), 6);
    EXPECT_EQ(storedStatus(message->msgUuid), 6);
    NRFileManager& files = NRFileManager::shareInstance();
    EXPECT_FALSE(files.getXmppInFileTransferDic().contains(QStringLiteral("7002")));
    EXPECT_FALSE(files.getXmppInFileSocktsIQDic().contains(QStringLiteral("7002")));
    EXPECT_TRUE(files.xmppSingleInFileMsgArray().isEmpty());
    pumpFor(50);
    EXPECT_TRUE(QDir(m_received).entryList(QDir::Files | QDir::Hidden).isEmpty());
    page->grab().save(shot(QStringLiteral("online-offer-refused")));
}

// The other way: the one-to-one message list sends a file online through the file manager on
// this program's stream, and a bare client takes or refuses it.
TEST_F(OnlineFilePageNetTest, TheMessageListSendsOnlineThroughTheFileManager)
{
    page.reset();
    NRFileManager& files = NRFileManager::shareInstance();
    files.setDelegate(nullptr);
    files.setOnlineStream(m_a.get());
    Receiver receiver;
    receiver.stream = m_b.get();
    receiver.folder = m_received;
    m_b->addDelegate(&receiver, &DispatchQueue::main());
    MessageTableViewController::setOnlineFileSender({});
    MessageTableViewController list;

    struct Case
    {
        bool take;
        int expected;
    };
    int n = 0;
    for (const Case& c : {Case{true, 4}, Case{false, 5}}) {
        SCOPED_TRACE(c.take ? "taken" : "refused");
        receiver.take = c.take;
        receiver.successes = receiver.failures = 0;
        const int offersBefore = receiver.offers;
        const QString name = QStringLiteral("sent-%1.bin").arg(++n);
        const QString path = m_sources + QLatin1Char('/') + name;
        const QByteArray digest = writePattern(path, 1 << 20);
        auto file =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        file->msgType = QStringLiteral("chat");
        file->fromUser = m_a->myJID().section(QLatin1Char('/'), 0, 0);
        file->toUser = m_b->myJID().section(QLatin1Char('/'), 0, 0);
        file->msgUuid = QStringLiteral("list-send-%1").arg(n);
        file->msgId = 7100 + n;
        file->fileName = name;
        file->filePath = path;
        file->fileSize = 1 << 20;
        file->fileSid = QStringLiteral("71%1").arg(n);
        file->setFileStatus(-1);
        ASSERT_TRUE(DBserver::sharedInstance().insertChatMsg(file));

        list.sendFileMessageByFileMessage(
            {{QStringLiteral("msg"), QVariant::fromValue<AppMessagePtr>(file)},
             {QStringLiteral("res"), m_b->myJID().section(QLatin1Char('/'), 1)}});
        ASSERT_TRUE(waitUntil([&] { return receiver.offers > offersBefore; }, 10000));
        ASSERT_TRUE(
            waitUntil([&] { return !files.xmppSingleOutMsgArray().contains(file); }, 30000));
        EXPECT_EQ(file->fileStatus(), c.expected);
        EXPECT_EQ(storedStatus(file->msgUuid), c.expected);
        EXPECT_FALSE(files.getXmppOutFileTransferDic().contains(file->fileSid));
        if (c.take) {
            ASSERT_TRUE(waitUntil([&] { return receiver.successes == 1; }, 10000));
            EXPECT_EQ(sha1Of(receiver.path), digest);
        }
    }
    m_b->removeDelegate(&receiver);
    if (receiver.transfer)
        receiver.transfer->removeDelegate(&receiver);
}

// The settings remember the login servers of the last list asked, here another server's, where
// an account's password is not the one this server knows (as when an earlier run's address is
// taken by another program's server): a sign-in still goes to the server it is given.
TEST_F(OnlineFilePageNetTest, ASignInReachesItsOwnServerWhateverServersTheSettingsRemember)
{
    DevServer other(TestSupport::fixturePath(QStringLiteral("devserver/transfer-seed.json")));
    other.setTcpPorts({0, 0});
    other.setUdpPort(0);
    ASSERT_TRUE(other.start()) << other.lastError().toStdString();
    ASSERT_EQ(other.command(QStringLiteral("account-password 13800000003 Changed-3")),
              QStringLiteral("OK"));
    UserDefaults::standard().removeObjectForKey(ConnectionKeys::ServerInfo);
    ASSERT_TRUE(signInTo(other, QStringLiteral("13800000001"), QStringLiteral("secret-one")));

    EXPECT_TRUE(signIn(QStringLiteral("13800000003"), QStringLiteral("secret-three")))
        << other.report().filter(QStringLiteral("login ")).join(u'\n').toStdString();
    EXPECT_FALSE(s_server->reportLines(QStringLiteral("signed-in "))
                     .filter(QStringLiteral(" 13800000003 "))
                     .isEmpty());
}
