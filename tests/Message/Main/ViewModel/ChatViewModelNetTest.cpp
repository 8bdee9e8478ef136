// ctest-label: net
// ctest-timeout: 180
#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRChatUploader.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBImageCacheManager.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/NBMixMsgInput.h"
#include "Platform/HttpClient.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPasswordB = QStringLiteral("secret-two");
const QString kJidA = QStringLiteral("200001@q");
const QString kJidB = QStringLiteral("200002@q");

// A signs in with the client; B is a bare terminal that shows what the server hands it.
class ChatViewModelNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        m_client.reset();
        StoreTest::TearDown();
    }

    bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
        return connectProgram(kPhoneA, kPasswordA);
    }

    static AppUserPtr userB()
    {
        auto b = std::make_shared<AppUser>();
        b->Jid = kJidB;
        b->account = QStringLiteral("200002");
        b->infoType = 0;
        return b;
    }

    // The next chat message B's terminal receives, skipping presences and the like.
    static XMLElementPtr nextMessage(RawTerminal& terminal)
    {
        for (XMLElementPtr element = terminal.next(10000); element;
             element = terminal.next(10000)) {
            if (element->name() == QLatin1String("message"))
                return element;
        }
        return nullptr;
    }

    QVariantMap row(const QString& uuid)
    {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT * FROM msg_center WHERE _msgUuid = ?"), {uuid});
        return rows.size() == 1 ? rows.first() : QVariantMap();
    }

    qint64 sndState(const QString& uuid)
    {
        return row(uuid).value(QStringLiteral("_sndState"), -99).toLongLong();
    }

    // Every row of the uuid, whoever is its peer.
    QList<QVariantMap> storedRows(const QString& uuid)
    {
        return sql(QStringLiteral("SELECT _toUser, _msgID, _sndState FROM msg_center WHERE "
                                  "_msgUuid = ?"),
                   {uuid});
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(ChatViewModelNetTest, TextForwardAndResendAfterAFailedSendReachThePeer)
{
    ManualTicks ticks;
    RawTerminal b(m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPasswordB, QStringLiteral("pc_linux")).isEmpty());
    ASSERT_TRUE(signInA());

    NBChatMsgViewModel model(userB());
    model.initOriginData();

    // A text: shown at once in the sending state, then sent with the server's id and date.
    model.sendTextMsg(QStringLiteral("你好 B"));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    const AppMessagePtr text = model.msgRecords().first();
    const QString textUuid = text->msgUuid;
    ASSERT_TRUE(waitUntil(
        [&] { return text->sndState == AppMessage::Sent && sndState(textUuid) == 1; }, 15000));
    EXPECT_GT(row(textUuid).value(QStringLiteral("_msgID")).toLongLong(), 0);
    EXPECT_EQ(text->sndState, AppMessage::Sent);
    EXPECT_GT(text->msgId.load(), 0);
    const XMLElementPtr first = nextMessage(b);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attribute(QStringLiteral("id")), textUuid);
    EXPECT_TRUE(first->compactXMLString().contains(QStringLiteral("你好 B")));

    // A forward from another conversation's model: stored, sent, reported; not shown here.
    NBChatMsgViewModel other(std::make_shared<AppUser>());
    const AppMessagePtr forward = AppMessage::copyMsgWithMsg(text, kJidB, QStringLiteral("chat"));
    ASSERT_TRUE(forward);
    std::optional<bool> forwarded;
    other.forwardMsg(forward, [&](bool ok, const std::shared_ptr<void>&) { forwarded = ok; });
    ASSERT_TRUE(waitUntil([&] { return forwarded.has_value(); }, 15000));
    EXPECT_TRUE(*forwarded);
    EXPECT_EQ(sndState(forward->msgUuid), 1);
    EXPECT_NE(forward->msgUuid, textUuid);
    const XMLElementPtr second = nextMessage(b);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->attribute(QStringLiteral("id")), forward->msgUuid);
    EXPECT_TRUE(second->compactXMLString().contains(QStringLiteral("你好 B")));
    EXPECT_TRUE(other.msgRecords().isEmpty());

    // The server goes away: the send times out on its twentieth tick and is stored failed.
    ASSERT_EQ(m_server.command(QStringLiteral("stop")).left(2), QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    model.sendTextMsg(QStringLiteral("second try"));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }))
        << model.msgRecords().size() << " records";
    const AppMessagePtr failed = model.msgRecords().first();
    // The send's own request: another one in the pool would time out in its place.
    ASSERT_TRUE(waitUntil([&] {
        return ticks.last && XMPPManager::sharedInstance().pool().request(failed->msgUuid);
    }));
    ticks.fire(20);
    ASSERT_TRUE(waitUntil([&] { return failed->sndState == AppMessage::Failed; }));
    EXPECT_EQ(sndState(failed->msgUuid), 3);
    const qint64 temporary = failed->msgId.load();
    EXPECT_LT(temporary, 0);

    // Back again: the user resends; same uuid, on top, sent once.
    EXPECT_EQ(m_server.command(QStringLiteral("start")), QStringLiteral("OK"));
    RawTerminal b2(m_server);
    ASSERT_FALSE(b2.signIn(kPhoneB, kPasswordB, QStringLiteral("pc_linux")).isEmpty());
    model.reSendMsg(failed);
    ASSERT_TRUE(waitUntil(
        [&] { return failed->sndState == AppMessage::Sent && sndState(failed->msgUuid) == 1; },
        30000));
    // The reconnection's session pull may bring the server's copy, which takes its place.
    EXPECT_EQ(model.msgRecords().first()->msgUuid, failed->msgUuid);
    EXPECT_EQ(model.msgRecords().size(), 2);
    EXPECT_GT(failed->msgId.load(), 0);
    EXPECT_EQ(
        count(QStringLiteral("msg_center"), QStringLiteral("_msgUuid = ?"), {failed->msgUuid}), 1);
    const XMLElementPtr third = nextMessage(b2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->attribute(QStringLiteral("id")), failed->msgUuid);
    const QStringList delivered =
        m_server.command(QStringLiteral("delivered ") + kPhoneB).split(QLatin1Char(' '));
    EXPECT_EQ(delivered.filter(failed->msgUuid).size(), 1);
}

// A picture of noise with a soft alpha: large as a PNG, so the input pane re-encodes it.
QByteArray noisyPicture(int width = 900, int height = 700)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(17);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(int(random.bounded(256)), int(random.bounded(256)),
                            int(random.bounded(256)), x < 100 ? 80 : 255);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole body of a GET, as the image view reads a picture.
std::optional<QByteArray> fetch(HttpClient& http, const QString& address)
{
    std::optional<HttpResponse> answer;
    http.get(QUrl(address, QUrl::TolerantMode), [&](const HttpResponse& r) { answer = r; });
    if (!waitUntil([&] { return answer.has_value(); }, 30000) || answer->error)
        return std::nullopt;
    return answer->body;
}

TEST_F(ChatViewModelNetTest, PictureAndTenMiBFileGoUpToTheFileServerAndComeDownAtThePeer)
{
    RawTerminal b(m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPasswordB, QStringLiteral("pc_linux")).isEmpty());
    ASSERT_TRUE(signInA());
    // The account's folders, as the first sign-in makes them.
    AppCenter::sharedInstance().createFolderWhenFirstLogin(kPhoneA);
    NRChatUploader::install();
    const QString fileDomain =
        QStringLiteral("http://%1:%2").arg(m_server.address()).arg(m_server.filePort());
    XMPPManager::sharedInstance().XmppStream()->setFileDomain(fileDomain);
    NBChatMsgViewModel model(userB());
    model.initOriginData();

    // A picture above 512000 bytes, stored by the input pane as the container.
    const QByteArray original = noisyPicture();
    ASSERT_GT(original.size(), NSImageJPEGAlpha::kCompressThreshold);
    const QByteArray container = AppCenter::imageCompressImageData(original);
    ASSERT_TRUE(NSImageJPEGAlpha::isContainer(container));
    const QString picturePath = AppCenter::sharedInstance().fileLocalPath(
        AppCenter::sharedInstance().getRequestID() + QStringLiteral(".jpg"),
        QStringLiteral("ChatImages"));
    ASSERT_FALSE(picturePath.isEmpty());
    QDir().mkpath(QFileInfo(picturePath).absolutePath());
    {
        QFile file(picturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        ASSERT_EQ(file.write(container), container.size());
    }
    model.sendMixMsg(NBMixMsgInput().text(QStringLiteral("看图")).picture(picturePath), {});
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    const QString pictureUuid = model.msgRecords().first()->msgUuid;
    ASSERT_TRUE(waitUntil([&] { return sndState(pictureUuid) == 1; }, 30000));

    // B gets one address naming the thumbnail and the full size; both come down whole.
    const XMLElementPtr pictureMessage = nextMessage(b);
    ASSERT_TRUE(pictureMessage);
    EXPECT_EQ(pictureMessage->attribute(QStringLiteral("id")), pictureUuid);
    const auto received = std::dynamic_pointer_cast<NBMessageMixMsg>(
        AppMessage::appMessageWithXmppMsg(pictureMessage));
    ASSERT_TRUE(received);
    const QRegularExpressionMatch address =
        QRegularExpression(QStringLiteral("http://[^\\s<>\"]*srcPicSize=\\d+x\\d+"))
            .match(received->content());
    ASSERT_TRUE(address.hasMatch()) << received->content().toStdString();
    const QString pictureUrl =
        address.captured().replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    EXPECT_TRUE(pictureUrl.startsWith(fileDomain + QStringLiteral("/download?")));
    EXPECT_TRUE(received->content().contains(QStringLiteral("看图")));
    const auto stored = std::dynamic_pointer_cast<NBMessageMixMsg>(
        DBserver::sharedInstance().getMsgWithMsgUuid(pictureUuid));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->content().contains(AppCenter::getOriginNameFromURL(pictureUrl).chopped(4)));
    // The sender's own copy is the local file the address came from.
    EXPECT_EQ(NBImageCacheManager::shareInstance().getPathWithURL(pictureUrl), picturePath);

    std::unique_ptr<HttpClient> http = HttpClient::create();
    http->setAcceptableContentTypes({});
    const std::optional<QByteArray> full = fetch(*http, AppCenter::getOriginURL(pictureUrl));
    const std::optional<QByteArray> thumbnail =
        fetch(*http, AppCenter::getThumbnailURL(pictureUrl));
    ASSERT_TRUE(full && thumbnail);
    EXPECT_EQ(*full, container);
    EXPECT_FALSE(thumbnail->isEmpty());
    // What comes down is the container, scaled down to the longer side of 800.
    const std::optional<QImage> shown = NSImageJPEGAlpha::readContainer(*full);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 800);

    // A 10 MiB file for a peer without a desktop client goes through the file server.
    const QString sources = TestSupport::freshDir(QStringLiteral("sources"));
    const QString filePath = sources + QStringLiteral("/季度报告 final.bin");
    QByteArray bytes(10 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(23).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    model.sendFileMsgIsOnlineResource(filePath, false, QString());
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    const auto sent = std::dynamic_pointer_cast<NBChatFileMsg>(model.msgRecords().first());
    ASSERT_TRUE(sent);
    ASSERT_TRUE(waitUntil([&] { return sndState(sent->msgUuid) == 1; }, 60000));
    const auto storedFile = std::dynamic_pointer_cast<NBChatFileMsg>(
        DBserver::sharedInstance().getMsgWithMsgUuid(sent->msgUuid));
    ASSERT_TRUE(storedFile);
    EXPECT_EQ(storedFile->fileStatus(), NRFileStatus::Uploaded);
    EXPECT_TRUE(storedFile->fileUrl.startsWith(fileDomain + QStringLiteral("/FileTransfer/down?")));
    // Checked against the hashCode on the way in, stored once.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QStringList stored10 = m_server.reportLines(QStringLiteral("md5=") + digest);
    ASSERT_EQ(stored10.size(), 1);
    EXPECT_TRUE(stored10.first().contains(QStringLiteral("size=10485760")));

    const XMLElementPtr fileMessage = nextMessage(b);
    ASSERT_TRUE(fileMessage);
    EXPECT_EQ(fileMessage->attribute(QStringLiteral("id")), sent->msgUuid);
    const auto incoming =
        std::dynamic_pointer_cast<NBChatFileMsg>(AppMessage::appMessageWithXmppMsg(fileMessage));
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->fileName, QStringLiteral("季度报告 final.bin"));
    EXPECT_EQ(incoming->fileUrl, storedFile->fileUrl);

    // B's download lands under the received name in its own folder, byte for byte.
    const QString downloads = TestSupport::freshDir(QStringLiteral("peer-downloads"));
    AppCenter::sharedInstance().appUser()->fileSavePath = downloads;
    std::optional<bool> downloaded;
    NRFileManager::shareInstance().downloadFileWithOption(
        {}, incoming,
        [&](const NRFileManager::TaskPtr&, const NRFileManager::FileMsgPtr&) { downloaded = true; },
        [&](const NRFileManager::TaskPtr&, const Error&, const NRFileManager::FileMsgPtr&) {
            downloaded = false;
        },
        {});
    ASSERT_TRUE(waitUntil([&] { return downloaded.has_value(); }, 60000));
    ASSERT_TRUE(*downloaded);
    EXPECT_EQ(QFileInfo(incoming->localFileName).canonicalPath(),
              QFileInfo(downloads).canonicalFilePath());
    EXPECT_EQ(QFileInfo(incoming->localFileName).fileName(), incoming->fileName);
    EXPECT_TRUE(readAll(incoming->localFileName) == bytes);

    // The sign-in's requests are answered; one more tick stops the pool's timer, so a later test
    // that drives the ticks by hand gets a timer of its own.
    RequestPool& pool = XMPPManager::sharedInstance().pool();
    EXPECT_TRUE(waitUntil([&] { return pool.size() == 0; }, 30000));
    if (pool.size() == 0 && pool.timersAlive() > 0)
        pool.tick();
    EXPECT_EQ(pool.timersAlive(), 0);
}

// Sends a text while the server takes A's messages in and drops them; the record shown, once
// the server has the stanza and its send waits for the copy.
AppMessagePtr sendHeld(DevServer& server, NBChatMsgViewModel& model, const QString& text)
{
    const qsizetype shown = model.msgRecords().size();
    const qsizetype held = server.reportLines(QStringLiteral("message-held")).size();
    model.sendTextMsg(text);
    if (!waitUntil([&] { return model.msgRecords().size() == shown + 1; }))
        return nullptr;
    const AppMessagePtr record = model.msgRecords().first();
    const bool waiting = waitUntil([&] {
        return server.reportLines(QStringLiteral("message-held")).size() > held &&
               XMPPManager::sharedInstance().pendingRequest(record->msgUuid);
    });
    return waiting ? record : nullptr;
}

// The server's copy of a sent message, as it writes it back to the sender's stream.
XMLElementPtr copyOf(const AppMessagePtr& sent, qint64 sequence)
{
    const XMLElementPtr copy = sent->xmppElement();
    const QString me = XMPPManager::sharedInstance().myJID();
    copy->setAttribute(QStringLiteral("from"), me);
    copy->setAttribute(QStringLiteral("to"), me);
    copy->addChild(XMLElement::parse(
        QStringLiteral("<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>"
                       "%1</value></field><field var='date'><value>%2</value></field><field "
                       "var='status'><value>0</value></field></x>")
            .arg(sequence)
            .arg(
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))));
    return copy;
}

// Whichever comes first, the twentieth tick or the server's copy, a message the server copied
// back was sent: its one row and its shown record say so.
TEST_F(ChatViewModelNetTest, ACopyThatComesBackWinsOverTheTimeOut)
{
    ManualTicks ticks;
    ASSERT_TRUE(signInA());
    ASSERT_EQ(m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" on")),
              QStringLiteral("OK"));
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.pool().clear();
    NBChatMsgViewModel model(userB());
    model.initOriginData();

    struct Case
    {
        const char* name;
        bool copyFirst;
    };
    const Case cases[] = {
        // The copy is in, its acknowledgement still queued, as the time-out falls.
        {"copy queued as the time-out falls", true},
        // Given up on first; the copy comes long after (a failed reconnection does the same).
        {"copy after the time-out", false},
    };
    qint64 sequence = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppMessagePtr sent = sendHeld(m_server, model, QString::fromLatin1(c.name));
        ASSERT_TRUE(sent);
        const QString uuid = sent->msgUuid;
        ticks.fire(19);
        ASSERT_EQ(sent->sndState, AppMessage::Sending);
        const XMLElementPtr copy = copyOf(sent, ++sequence);
        if (c.copyFirst) {
            manager.handleReceiveMessage(copy);
            ticks.fire();
            ASSERT_TRUE(waitUntil([&] { return sent->sndState != AppMessage::Sending; }));
        } else {
            ticks.fire();
            ASSERT_TRUE(waitUntil([&] {
                return sent->sndState == AppMessage::Failed && storedRows(uuid).size() == 1 &&
                       storedRows(uuid).first().value(QStringLiteral("_sndState")).toInt() == 3;
            }));
            manager.handleReceiveMessage(copy);
        }
        ASSERT_TRUE(waitUntil([&] {
            const QList<QVariantMap> stored = storedRows(uuid);
            return !model.msgRecords().isEmpty() && model.msgRecords().first()->msgUuid == uuid &&
                   model.msgRecords().first()->sndState == AppMessage::Sent && stored.size() == 1 &&
                   stored.first().value(QStringLiteral("_sndState")).toInt() == 1;
        })) << "shown "
            << model.msgRecords().first()->sndState << ", rows " << storedRows(uuid).size();
        drainMainQueue();
        drainMainQueue();
        const QList<QVariantMap> stored = storedRows(uuid);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().value(QStringLiteral("_sndState")).toInt(), 1);
        EXPECT_EQ(stored.first().value(QStringLiteral("_msgID")).toLongLong(), sequence);
        EXPECT_EQ(stored.first().value(QStringLiteral("_toUser")).toString(), kJidB);
        EXPECT_EQ(model.msgRecords().first()->sndState, AppMessage::Sent);
        EXPECT_EQ(model.msgRecords().first()->msgId.load(), sequence);
        EXPECT_FALSE(manager.pendingRequest(uuid));
    }
}

// A send still waiting at sign-out, for the server's copy or for its picture to go up, writes
// nothing into the placeholder's store and sends nothing later; its own row stays as it was and
// the account's next sign-in offers it for resending.
TEST_F(ChatViewModelNetTest, ASendWaitingAtSignOutIsSettledInItsOwnStore)
{
    const QString fileDomain =
        QStringLiteral("http://%1:%2").arg(m_server.address()).arg(m_server.filePort());
    const QByteArray picture = noisyPicture(64, 64);
    for (const bool uploading : {false, true}) {
        SCOPED_TRACE(uploading ? "picture going up" : "text waiting for its copy");
        ASSERT_TRUE(signInA());
        ASSERT_EQ(
            m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" on")),
            QStringLiteral("OK"));
        const QString accountStore = store().currentDBPath();
        QString uuid;
        {
            NBChatMsgViewModel model(userB());
            model.initOriginData();
            if (uploading) {
                AppCenter::sharedInstance().createFolderWhenFirstLogin(kPhoneA);
                NRChatUploader::install();
                XMPPManager::sharedInstance().XmppStream()->setFileDomain(fileDomain);
                const QString path = AppCenter::sharedInstance().fileLocalPath(
                    AppCenter::sharedInstance().getRequestID() + QStringLiteral(".jpg"),
                    QStringLiteral("ChatImages"));
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
                ASSERT_EQ(file.write(picture), picture.size());
                file.close();
                // About three seconds on the way up.
                ASSERT_TRUE(m_server.command(QStringLiteral("file-rate %1").arg(picture.size() / 3))
                                .startsWith(u"OK"));
                model.sendMixMsg(NBMixMsgInput().text(QStringLiteral("看图")).picture(path), {});
                // The first case's text, failed, is on the page too, in either place when both
                // carry the same second.
                ASSERT_TRUE(waitUntil(
                    [&] {
                        for (const auto& record : model.msgRecords()) {
                            if (record->content().contains(u"看图")) {
                                uuid = record->msgUuid;
                                return true;
                            }
                        }
                        return false;
                    },
                    15000));
                ASSERT_TRUE(waitUntil(
                    [&] { return !m_server.reportLines(QStringLiteral("http POST")).isEmpty(); }));
            } else {
                const AppMessagePtr sent = sendHeld(m_server, model, QStringLiteral("签退前"));
                ASSERT_TRUE(sent);
                uuid = sent->msgUuid;
            }

            AppCenter::sharedInstance().logOut();
            // The upload's answer comes after the sign-out.
            const QString uploaded =
                uploading ? m_server.waitForReport(QStringLiteral("http-upload"), 15000)
                          : QStringLiteral("none");
            ASSERT_FALSE(uploaded.isEmpty());
            drainMainQueue();
            drainMainQueue();
            ASSERT_NE(store().currentDBPath(), accountStore);
            EXPECT_TRUE(storedRows(uuid).isEmpty()) << "the placeholder's store took the row";
            EXPECT_EQ(count(QStringLiteral("msg_center")), 0);
            EXPECT_FALSE(XMPPManager::sharedInstance().pendingRequest(uuid))
                << "sent after the sign-out";
        }

        ASSERT_TRUE(signInA());
        ASSERT_EQ(store().currentDBPath(), accountStore);
        ASSERT_EQ(storedRows(uuid).size(), 1);
        EXPECT_EQ(storedRows(uuid).first().value(QStringLiteral("_sndState")).toInt(), 0);
        // What the login window does once the account's data is in.
        AppCenter::sharedInstance().logIn();
        ASSERT_EQ(storedRows(uuid).size(), 1);
        EXPECT_EQ(storedRows(uuid).first().value(QStringLiteral("_sndState")).toInt(), 3);
        AppCenter::sharedInstance().logOut();
        m_server.command(QStringLiteral("file-rate 0"));
    }
}

} // namespace
