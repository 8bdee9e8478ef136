// ctest-label: net
// ctest-timeout: 180
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRChatUploader.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/NBMixMsgInput.h"
#include "Platform/NotificationCenter.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImage>
#include <functional>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");

// The other side of the conversation, built by hand; this test signs in just the sender.
AppUserPtr userB()
{
    auto b = std::make_shared<AppUser>();
    b->Jid = QStringLiteral("200002@q");
    b->account = QStringLiteral("200002");
    b->infoType = 0;
    return b;
}

// The fixed seed gives the same bytes on every run. The fill works in four-byte words, so `size`
// has to be a multiple of four: 48 * 1024 bytes are 12288 words.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(29).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Random pixels hardly compress, so the PNG stays near its raw 96 * 96 * 3 = 27648 bytes. A plain
// picture would shrink to very little and leave hardly anything to upload.
QByteArray noisyPng()
{
    QImage image(96, 96, QImage::Format_RGB32);
    QRandomGenerator random(31);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() & 0xFFFFFF);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Creates the parent folders first, since QFile does not. A short write counts as a failure, and
// the file is closed on return, before a sender reads it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A message whose file goes up to the file server before its stanza is sent.
struct Kind
{
    const char* name;
    // Its size also sets the upload rate, so the kinds take about the same time whatever their
    // length.
    QByteArray bytes;
    // Writes the file and starts the send; the record's uuid.
    std::function<QString(NBChatMsgViewModel& model, const QByteArray& bytes)> send;
};

// The record the send just put on the page, beside those the page held before.
QString newUuid(NBChatMsgViewModel& model, const QStringList& before)
{
    QString uuid;
    // The record may appear after the send call has returned, so this polls the page. If none
    // turns up before the wait gives up, the uuid stays empty and the test stops on that.
    waitUntil([&] {
        for (const AppMessagePtr& record : model.msgRecords()) {
            if (!before.contains(record->msgUuid))
                uuid = record->msgUuid;
        }
        return !uuid.isEmpty();
    });
    return uuid;
}

// To be taken before the send starts; newUuid recognises the new record by its absence from this
// list.
QStringList uuidsOn(NBChatMsgViewModel& model)
{
    QStringList uuids;
    for (const AppMessagePtr& record : model.msgRecords())
        uuids << record->msgUuid;
    return uuids;
}

// Runs the real client against a local server process, whose text commands slow down uploads and
// cut streams and whose report lines are counted as evidence.
class UploadAtReconnectNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        // Built after the server has started, because it is set up from the running server.
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        // Lifts the upload limit first, so a test that stopped halfway does not leave a slow
        // transfer behind while the client is taken down.
        m_server.command(QStringLiteral("file-rate 0"));
        m_client.reset();
        StoreTest::TearDown();
    }

    // Returns the whole list rather than one row, so a message stored twice can be noticed.
    QList<QVariantMap> rows(const QString& uuid)
    {
        return sql(QStringLiteral("SELECT _sndState, _fileStatus FROM msg_center WHERE "
                                  "_msgUuid = ?"),
                   {uuid});
    }
    // Its send and file states, as the page shows them.
    QString row(const QString& uuid)
    {
        // Puts both states in one string such as "1/2", so a single comparison covers them.
        // Without exactly one row it reads "0 rows" or "2 rows", which then shows in the failure
        // text.
        const QList<QVariantMap> found = rows(uuid);
        return found.size() == 1
                   ? QStringLiteral("%1/%2").arg(
                         found.first().value(QStringLiteral("_sndState")).toString(),
                         found.first().value(QStringLiteral("_fileStatus")).toString())
                   : QStringLiteral("%1 rows").arg(found.size());
    }
    int state(const QString& uuid)
    {
        const QList<QVariantMap> found = rows(uuid);
        // -99 marks the absence of a single row and keeps it apart from the state 1 that the test
        // waits for.
        return found.size() == 1 ? found.first().value(QStringLiteral("_sndState")).toInt() : -99;
    }

    // Declared before the guard, which refers to it, so that the server is destroyed last.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

} // namespace

// For each kind of message, slows the upload, starts the send, cuts the stream while the file is
// on its way and checks that the stored row does not change. Then it lets the upload finish and
// counts uploads, routed messages and rows, which must be one each.
TEST_F(UploadAtReconnectNetTest, AFileStillGoingUpAtAReconnectionStaysSendingAndGoesOnce)
{
    const QList<Kind> kinds = {
        {"picture", noisyPng(),
         [](NBChatMsgViewModel& model, const QByteArray& bytes) {
             // A new request id in the name keeps this picture from overwriting an earlier one in
             // the account's folder.
             const QString path = AppCenter::sharedInstance().fileLocalPath(
                 AppCenter::sharedInstance().getRequestID() + QStringLiteral(".jpg"),
                 QStringLiteral("ChatImages"));
             if (!writeFile(path, bytes))
                 return QString();
             const QStringList before = uuidsOn(model);
             model.sendMixMsg(NBMixMsgInput().picture(path), {});
             return newUuid(model, before);
         }},
        // A clip whose first send failed, sent again from its bubble.
        {"voice clip", noise(48 * 1024),
         [](NBChatMsgViewModel& model, const QByteArray& bytes) {
             const QString path = AppCenter::sharedInstance().fileLocalPath(
                 AppCenter::sharedInstance().getRequestID() + QStringLiteral(".amr"),
                 QStringLiteral("Voice"));
             if (!writeFile(path, bytes))
                 return QString();
             // Builds the record directly instead of recording a clip, so its uuid is known
             // without watching the page.
             auto clip =
                 std::static_pointer_cast<NBChatVoiceMsg>(AppMessage::sendingMsgWithContentType(
                     AppMessage::Voice, userB()->Jid, QStringLiteral("chat")));
             clip->voiceUrl = path;
             // Set before the insert, so the stored row starts out as failed. The later check that
             // the row is not failed then shows that the resend moved it on.
             clip->sndState = AppMessage::Failed;
             DBserver::sharedInstance().insertChatMsg(clip);
             model.reSendVoiceMsg(clip);
             return clip->msgUuid;
         }},
        // Its row says sent with the file in transfer until the file is up.
        {"file", noise(160 * 1024),
         [](NBChatMsgViewModel& model, const QByteArray& bytes) {
             // Lies in a folder of its own, as a file picked by the user would, and has a name
             // outside ASCII to go through the upload as well.
             const QString path =
                 TestSupport::freshDir(QStringLiteral("sources")) + QStringLiteral("/报告.bin");
             if (!writeFile(path, bytes))
                 return QString();
             const QStringList before = uuidsOn(model);
             model.sendFileMsgIsOnlineResource(path, false, QString());
             return newUuid(model, before);
         }},
    };
    useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
    AppCenter::sharedInstance().createFolderWhenFirstLogin(kPhoneA);
    ASSERT_TRUE(connectProgram(kPhoneA, kPasswordA));
    NRChatUploader::install();
    // Directs uploads to the test server's file port. This has to be in place before the loop
    // starts the first send.
    XMPPManager::sharedInstance().XmppStream()->setFileDomain(
        QStringLiteral("http://%1:%2").arg(m_server.address()).arg(m_server.filePort()));
    int resumed = 0;
    // Counts connections rather than setting a flag, since the stream is cut once per kind and
    // each round needs to see its own reconnection.
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("didConnectServer"), [&](const Notification&) { ++resumed; });

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        NBChatMsgViewModel model(userB());
        model.initOriginData();
        // The server's report keeps growing through the loop, so each round compares against the
        // counts taken here.
        const qsizetype uploadsBefore = m_server.reportLines(QStringLiteral("http-upload")).size();
        const qsizetype postsBefore = m_server.reportLines(QStringLiteral("http POST")).size();
        // About twelve seconds on the way up.
        ASSERT_TRUE(m_server.command(QStringLiteral("file-rate %1").arg(kind.bytes.size() / 12))
                        .startsWith(u"OK"));
        // The rate is set before this call, or the file could be up before the stream is cut. The
        // voice clip's 49152 bytes, for example, go at 49152 / 12 = 4096 a second.
        const QString uuid = kind.send(model, kind.bytes);
        ASSERT_FALSE(uuid.isEmpty());
        // The POST line appears once the upload has begun, the http-upload line when it has ended.
        // Waiting for the first puts the cut in between.
        ASSERT_TRUE(waitUntil([&] {
            return m_server.reportLines(QStringLiteral("http POST")).size() > postsBefore;
        }));
        // Remembered rather than compared with a fixed value, because the kinds differ: a file's
        // row already says sent during the transfer, with the progress kept in its file state.
        const QString stored = row(uuid);
        ASSERT_NE(state(uuid), int(AppMessage::Failed)) << stored.toStdString();

        // The stream is lost and comes back by itself, the upload still under way.
        const int resumedBefore = resumed;
        ASSERT_TRUE(m_server.command(QStringLiteral("close-streams")).startsWith(u"OK"));
        ASSERT_TRUE(waitUntil([&] { return resumed > resumedBefore; }, 30000))
            << "the stream did not come back";
        // A precondition of the next check: with the upload already over, an unchanged row would
        // prove nothing about a reconnection in the middle of it.
        ASSERT_EQ(m_server.reportLines(QStringLiteral("http-upload")).size(), uploadsBefore)
            << "the upload ended before the reconnection";
        EXPECT_EQ(row(uuid).toStdString(), stored.toStdString())
            << "changed while its file goes up";

        // Once up, it goes once: one upload, one message routed, its row sent.
        m_server.command(QStringLiteral("file-rate 0"));
        // Picks the report lines that carry this uuid between a space and " seq=", then keeps
        // those about routing, so other messages are not counted.
        const auto routed = [&] {
            return m_server.reportLines(QStringLiteral(" ") + uuid + QStringLiteral(" seq="))
                .filter(QStringLiteral("routed "))
                .size();
        };
        const auto uploads = [&] {
            return m_server.reportLines(QStringLiteral("http-upload")).size();
        };
        // Needs all three conditions. A file's row can say sent before its upload has ended, so
        // the state alone would end the wait too early.
        EXPECT_TRUE(waitUntil(
            [&] { return routed() > 0 && state(uuid) == 1 && uploads() > uploadsBefore; }, 60000))
            << row(uuid).toStdString();
        EXPECT_EQ(rows(uuid).size(), 1);
        // The wait accepts more than one upload; the exact counts here are what catch a file or
        // message sent twice because of the reconnection.
        EXPECT_EQ(uploads(), uploadsBefore + 1);
        EXPECT_EQ(routed(), 1);
    }
    NotificationCenter::defaultCenter().removeObserver(observer);
}
