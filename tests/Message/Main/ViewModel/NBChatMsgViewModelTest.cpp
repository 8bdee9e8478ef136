// ctest-label: store
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Base/Model/AtObj.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/ViewModel/NBChatMsgViewModelDelegate.h"
#include "Message/Main/ViewModel/NBHelperViewModel.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"
#include "ViewModelFixture.h"

#include <QtCore/QFile>

using TestSupport::waitUntil;

namespace {

const QString kBob = QStringLiteral("bob@q");

struct ChangeLog
{
    explicit ChangeLog(const NBChatViewBaseModel& model)
        : subscription(model.msgRecordsChanged().subscribe(
              [this](const MsgRecordsChange& c) { changes.push_back(c); }))
    {}
    ~ChangeLog() { subscription.dispose(); }
    std::vector<MsgRecordsChange> changes;
    Disposable subscription;
};

class OfferPage : public NBChatMsgViewModelDelegate
{
public:
    void sendFileMessageByFileMessage(const QVariantMap& info) override { offers.append(info); }
    QList<QVariantMap> offers;
};

class ChatViewModelTest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        m_savedAccountPath = AppCenter::sharedInstance().accountSavePath();
        AppCenter::sharedInstance().setAccountSavePath(
            TestSupport::freshDir(QStringLiteral("account")));
    }
    void TearDown() override
    {
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccountPath);
        ViewModelTest::TearDown();
    }
    QString m_savedAccountPath;

    // `count` received messages from Bob, one a minute, ids 1..count.
    void storeHistory(int count)
    {
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(store().insertChatMsg(received(kBob, i, i * 60)));
    }

    QString sparseFile(const QString& name, qint64 size)
    {
        const QString path = TestSupport::freshDir(QStringLiteral("files")) + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // A picture as the input pane stores it: a JPEG in the account's "ChatImages".
    QString picture(const QString& name)
    {
        const QString folder =
            AppCenter::sharedInstance().accountSavePath() + QStringLiteral("/ChatImages");
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + u'/' + name;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(qRgb(name.size() * 20, 80, 160));
        EXPECT_TRUE(image.save(path, "JPEG"));
        return path;
    }

    static qint64 idAt(const NBChatViewBaseModel& model, qsizetype i)
    {
        return model.msgRecords().at(i)->msgId.load();
    }
};

TEST_F(ChatViewModelTest, TimeBarRuleOfOnePage)
{
    struct Case
    {
        const char* name;
        QList<qint64> secondsOldestFirst;
        QList<int> bars;
    };
    const QList<Case> cases = {
        {"exactly 120 s gives no bar, 121 s after the last bar does", {0, 120, 121}, {1, 0, 1}},
        {"one a minute: bars at 0, 180 and 360 s",
         {0, 60, 120, 180, 240, 300, 360},
         {1, 0, 0, 1, 0, 0, 1}},
        {"a lone record always carries one", {5000}, {1}},
    };
    NBChatMsgViewModel model(peer(kBob));
    for (const Case& c : cases) {
        QList<AppMessagePtr> page;
        for (qint64 s : c.secondsOldestFirst)
            page.prepend(received(kBob, s + 1, s));
        model.updateShowTime(page);
        QList<int> bars;
        for (qsizetype i = page.size() - 1; i >= 0; --i)
            bars << page[i]->showMsgDate;
        EXPECT_EQ(bars, c.bars) << c.name;
    }
}

TEST_F(ChatViewModelTest, PagesOfTwentyLoadOlderWithTheirOwnTimeBars)
{
    storeHistory(45);
    NBChatMsgViewModel model(peer(kBob));
    ChangeLog log(model);
    model.initOriginData();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 20; }));
    EXPECT_EQ(idAt(model, 0), 45);
    EXPECT_EQ(idAt(model, 19), 26);

    model.addOnePageMessage();
    model.addOnePageMessage();
    // The second request waits for the first, so it reads from offset 40, not 20 again.
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 45; }));
    ASSERT_TRUE(settle(model));
    for (qsizetype i = 0; i < 45; ++i)
        ASSERT_EQ(idAt(model, i), 45 - i) << i;

    // Each page on its own: its oldest record carries a bar, then every third minute.
    const QList<QPair<qsizetype, qsizetype>> pages = {{0, 20}, {20, 20}, {40, 5}};
    for (const auto& [first, size] : pages) {
        for (qsizetype k = 0; k < size; ++k) {
            const qsizetype index = first + size - 1 - k;
            EXPECT_EQ(model.msgRecords().at(index)->showMsgDate, k % 3 == 0 ? 1 : 0)
                << "page at " << first << " record " << k;
        }
    }
    ASSERT_EQ(log.changes.size(), 3u);
    EXPECT_EQ(log.changes[0].kind, MsgRecordsChange::Inserted);
    EXPECT_EQ(log.changes[0].index, 0);
    EXPECT_EQ(log.changes[1].index, 20);
    EXPECT_EQ(log.changes[1].count, 20);
    EXPECT_EQ(log.changes[2].index, 40);
    EXPECT_EQ(log.changes[2].count, 5);

    // Nothing older: the list stays as it was.
    model.addOnePageMessage();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.msgRecords().size(), 45);
    EXPECT_EQ(log.changes.size(), 3u);
}

TEST_F(ChatViewModelTest, FirstPageAgainDropsAnOlderPageStillOnItsWay)
{
    storeHistory(30);
    NBChatMsgViewModel model(peer(kBob));
    model.initOriginData();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 20; }));
    model.addOnePageMessage();
    drain();
    model.initOriginData();
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.msgRecords().size(), 20);
    EXPECT_EQ(idAt(model, 0), 30);
}

TEST_F(ChatViewModelTest, NewRecordsAndTheServersDateDecideTheirBars)
{
    storeHistory(3);
    NBChatMsgViewModel model(peer(kBob));
    model.initOriginData();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 3; }));

    // 100 s after the newest record: no bar, although the last bar is older than 120 s.
    AppMessagePtr close = received(kBob, 10, 180 + 100);
    model.addMessage(close);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 4; }));
    EXPECT_EQ(model.msgRecords().first(), close);
    EXPECT_EQ(close->showMsgDate, 0);

    // On receipt the record is compared with the next older one.
    close->msgDate = at(280 + 121);
    model.updateShowTimeForReceiptMsg(close);
    EXPECT_EQ(close->showMsgDate, 1);
    // The oldest loaded record keeps its flag; a record that is not loaded gets one.
    const AppMessagePtr oldest = model.msgRecords().last();
    oldest->showMsgDate = 0;
    model.updateShowTimeForReceiptMsg(oldest);
    EXPECT_EQ(oldest->showMsgDate, 0);
    AppMessagePtr stranger = received(kBob, 99, 5);
    model.updateShowTimeForReceiptMsg(stranger);
    EXPECT_EQ(stranger->showMsgDate, 1);

    NBChatMsgViewModel empty(peer(QStringLiteral("carol@q")));
    AppMessagePtr first = received(QStringLiteral("carol@q"), 1, 0);
    empty.addMessage(first);
    ASSERT_TRUE(waitUntil([&] { return empty.msgRecords().size() == 1; }));
    EXPECT_EQ(first->showMsgDate, 1);
}

TEST_F(ChatViewModelTest, ARecordDeliveredTwiceReplacesTheLoadedOne)
{
    NBChatMsgViewModel model(peer(kBob));
    ChangeLog log(model);
    XMPPManager& streams = XMPPManager::sharedInstance();
    AppMessagePtr first = received(kBob, 7, 60, QStringLiteral("once"));
    streams.p2pMsgSingal().sendNext(first);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    // The offline re-delivery after a reconnect: another record, equal by sender, peer and uuid.
    AppMessagePtr again = received(kBob, 7, 60, QStringLiteral("once"));
    streams.p2pMsgSingal().sendNext(again);
    // Another contact's message is not this conversation's.
    streams.p2pMsgSingal().sendNext(received(QStringLiteral("carol@q"), 8, 70));
    AppMessagePtr next = received(kBob, 9, 80);
    streams.p2pMsgSingal().sendNext(next);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.msgRecords().size(), 2);
    EXPECT_EQ(model.msgRecords().at(0), next);
    EXPECT_EQ(model.msgRecords().at(1), again);
    ASSERT_GE(log.changes.size(), 2u);
    EXPECT_EQ(log.changes[1].kind, MsgRecordsChange::Replaced);
    EXPECT_EQ(log.changes[1].index, 0);
}

TEST_F(ChatViewModelTest, InteractionReplacesTheRecordWithItsIdOtherKindsDoNot)
{
    NBChatMsgViewModel model(peer(kBob));
    model.addMessage(received(kBob, 5, 0));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    AppMessagePtr interaction = AppMessage::appMsgWithType(AppMessage::Interaction);
    interaction->fromUser = kBob;
    interaction->toUser = QStringLiteral("me@q");
    interaction->msgUuid = QStringLiteral("other-uuid");
    interaction->msgId = 5;
    model.addMessage(interaction);
    AppMessagePtr sameId = received(kBob, 5, 10);
    sameId->msgUuid = QStringLiteral("third-uuid");
    model.addMessage(sameId);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.msgRecords().at(0), sameId);
    EXPECT_EQ(model.msgRecords().at(1), interaction);
}

TEST_F(ChatViewModelTest, SmsGoesFromSendingToSentWithTheServersIdAndDate)
{
    NBChatMsgViewModel model(peer(kBob));
    model.sendSMS(QString());
    model.sendSMS(QStringLiteral("短信"));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    ASSERT_EQ(sent.size(), 1u);
    const AppMessagePtr record = model.msgRecords().first();
    EXPECT_EQ(std::dynamic_pointer_cast<NBChatSmsMsg>(record)->contentStr, QStringLiteral("短信"));
    EXPECT_EQ(sent[0].message, record);
    EXPECT_LT(record->msgId.load(), 0);
    EXPECT_EQ(row(record->msgUuid).value(QStringLiteral("_sndState")).toLongLong(), 0);

    ChangeLog log(model);
    sent[0].handle(true, echo(record, 77, 500));
    ASSERT_TRUE(waitUntil([&] { return !log.changes.empty(); }));
    EXPECT_EQ(log.changes[0].kind, MsgRecordsChange::Replaced);
    EXPECT_EQ(record->sndState, AppMessage::Sent);
    EXPECT_EQ(record->msgId.load(), 77);
    EXPECT_EQ(record->msgDate, at(500));
    const QVariantMap stored = row(record->msgUuid);
    EXPECT_EQ(stored.value(QStringLiteral("_sndState")).toLongLong(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("_msgID")).toLongLong(), 77);
}

TEST_F(ChatViewModelTest, AFailedSendIsResentWithItsUuidAndTemporaryIdOnTop)
{
    storeHistory(2);
    NBChatMsgViewModel model(peer(kBob));
    model.initOriginData();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    model.sendTextMsg(QStringLiteral("first try"));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 3; }));
    const AppMessagePtr record = model.msgRecords().first();
    const QString uuid = record->msgUuid;
    const qint64 temporary = record->msgId.load();
    sent[0].handle(false, nullptr);
    ASSERT_TRUE(waitUntil([&] { return record->sndState == AppMessage::Failed; }));
    ASSERT_TRUE(
        waitUntil([&] { return row(uuid).value(QStringLiteral("_sndState")).toLongLong() == 3; }));
    EXPECT_EQ(row(uuid).value(QStringLiteral("_msgID")).toLongLong(), temporary);

    // A message arrives meanwhile; the resent record goes above it.
    model.addMessage(received(kBob, 3, 10000));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 4; }));
    model.reSendMsg(record);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().first() == record; }));
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.msgRecords().size(), 4);
    EXPECT_EQ(record->sndState, AppMessage::Sending);
    EXPECT_EQ(record->msgUuid, uuid);
    EXPECT_EQ(record->msgId.load(), temporary);
    EXPECT_EQ(row(uuid).value(QStringLiteral("_sndState")).toLongLong(), 0);

    sent[1].handle(true, echo(record, 4, 20000));
    ASSERT_TRUE(
        waitUntil([&] { return row(uuid).value(QStringLiteral("_sndState")).toLongLong() == 1; }));
    EXPECT_EQ(row(uuid).value(QStringLiteral("_msgID")).toLongLong(), 4);
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_msgUuid = ?"), {uuid}), 1);
}

TEST_F(ChatViewModelTest, MixedMessageUploadsItsPictureAndSendsTheStoredCopy)
{
    NBChatMsgViewModel model(peer(kBob));
    const QString path = picture(QStringLiteral("a.jpg"));
    model.sendMixMsg(NBMixMsgInput()
                         .text(QStringLiteral("look\u2028here"))
                         .emotion(QStringLiteral("[微笑]"))
                         .picture(path)
                         .mention(QStringLiteral("carol@q"))
                         .text(QStringLiteral("!")),
                     {QStringLiteral("dave@q")});
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    const auto shown = std::dynamic_pointer_cast<NBMessageMixMsg>(model.msgRecords().first());
    ASSERT_TRUE(shown);
    QList<quint64> types;
    QStringList texts;
    for (const NBMixMsgItemPtr& item : shown->msgContentArray()) {
        types << item->type;
        texts << item->content;
    }
    EXPECT_EQ(types, (QList<quint64>{0, 0, 1, 2, 0}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("look\nhere"), QStringLiteral("[微笑]"), path,
                                  QStringLiteral("carol@q"), QStringLiteral("!")}));
    EXPECT_TRUE(sent.empty());

    ASSERT_EQ(uploader.images.size(), 1u);
    EXPECT_TRUE(uploader.images[0].url.contains(QStringLiteral("/upload?category=pub&type=im&&")));
    EXPECT_TRUE(uploader.images[0].url.contains(QStringLiteral("&needIcon=true")));
    uploader.images[0].done(true, FakeUploader::answer(QStringLiteral("http://files/p/1.jpg")));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    const auto copy = std::dynamic_pointer_cast<NBMessageMixMsg>(sent[0].message);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, shown);
    EXPECT_EQ(copy->msgContentArray().at(2)->content, QStringLiteral("http://files/p/1.jpg"));
    EXPECT_EQ(shown->msgContentArray().at(2)->content, path);
    EXPECT_TRUE(row(shown->msgUuid)
                    .value(QStringLiteral("_content"))
                    .toString()
                    .contains(QStringLiteral("http://files/p/1.jpg")));

    sent[0].handle(true, echo(copy, 12, 100));
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().first() == copy; }));
    EXPECT_EQ(copy->sndState, AppMessage::Sent);
}

TEST_F(ChatViewModelTest, AFailedPictureFailsTheMessageButTheNextStillUploads)
{
    struct Case
    {
        const char* name;
        bool ok;
        QByteArray body;
    };
    const QList<Case> cases = {{"upload refused", false, {}},
                               {"answer without an address", true, FakeUploader::answer({})},
                               {"answer that is not JSON", true, "<html>busy</html>"}};
    for (const Case& c : cases) {
        sent.clear();
        uploader.images.clear();
        NBChatMsgViewModel model(peer(kBob));
        model.sendMixMsg(NBMixMsgInput()
                             .picture(picture(QStringLiteral("1.jpg")))
                             .picture(picture(QStringLiteral("2.jpg"))),
                         {});
        ASSERT_TRUE(waitUntil([&] { return uploader.images.size() == 1; })) << c.name;
        uploader.images[0].done(c.ok, c.body);
        ASSERT_TRUE(waitUntil([&] { return uploader.images.size() == 2; })) << c.name;
        uploader.images[1].done(true, FakeUploader::answer(QStringLiteral("http://files/2.jpg")));
        ASSERT_TRUE(waitUntil([&] {
            return !model.msgRecords().isEmpty() &&
                   model.msgRecords().first()->sndState == AppMessage::Failed;
        })) << c.name;
        EXPECT_TRUE(sent.empty()) << c.name;
        EXPECT_EQ(row(model.msgRecords().first()->msgUuid)
                      .value(QStringLiteral("_sndState"))
                      .toLongLong(),
                  3)
            << c.name;
    }
}

TEST_F(ChatViewModelTest, WithoutAnUploaderAPictureMessageFailsInsteadOfSending)
{
    NBChatUploading::setShared(nullptr);
    NBChatMsgViewModel model(peer(kBob));
    model.sendMixMsg(NBMixMsgInput().picture(picture(QStringLiteral("x.jpg"))), {});
    ASSERT_TRUE(waitUntil([&] {
        return !model.msgRecords().isEmpty() &&
               model.msgRecords().first()->sndState == AppMessage::Failed;
    }));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ChatViewModelTest, OnlyDecodablePicturesStoredByTheAccountGoUp)
{
    const QString outside =
        TestSupport::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/key.jpg");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(outside, "JPEG"));
    const QString notAPicture = picture(QStringLiteral("text.jpg"));
    {
        QFile file(notAPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("-----BEGIN PRIVATE KEY-----");
    }
    const QString escaping = AppCenter::sharedInstance().accountSavePath() +
                             QStringLiteral("/ChatImages/../../elsewhere/key.jpg");
    for (const QString& path : {outside, notAPicture, escaping}) {
        sent.clear();
        uploader.images.clear();
        NBChatMsgViewModel model(peer(kBob));
        model.sendMixMsg(NBMixMsgInput().picture(path), {});
        ASSERT_TRUE(waitUntil([&] {
            return !model.msgRecords().isEmpty() &&
                   model.msgRecords().first()->sndState == AppMessage::Failed;
        })) << path.toStdString();
        EXPECT_TRUE(uploader.images.empty()) << path.toStdString();
        EXPECT_TRUE(sent.empty()) << path.toStdString();
    }
}

TEST_F(ChatViewModelTest, ForwardStoresTheOutcomeAndReportsIt)
{
    NBChatMsgViewModel model(peer(kBob));
    for (const bool ok : {true, false}) {
        sent.clear();
        AppMessagePtr original = received(kBob, 3, 0, QStringLiteral("pass it on"));
        AppMessagePtr forward =
            AppMessage::copyMsgWithMsg(original, QStringLiteral("carol@q"), QStringLiteral("chat"));
        ASSERT_TRUE(forward);
        std::optional<bool> reported;
        model.forwardMsg(forward, [&](bool result, const std::shared_ptr<void>& object) {
            reported = result;
            EXPECT_FALSE(object);
        });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(row(forward->msgUuid).value(QStringLiteral("_sndState")).toLongLong(), 0);
        sent[0].handle(ok, ok ? echo(forward, 40, 900) : nullptr);
        ASSERT_TRUE(waitUntil([&] { return reported.has_value(); }));
        EXPECT_EQ(*reported, ok);
        EXPECT_EQ(row(forward->msgUuid).value(QStringLiteral("_sndState")).toLongLong(),
                  ok ? 1 : 3);
        EXPECT_TRUE(model.msgRecords().isEmpty());
    }
}

TEST_F(ChatViewModelTest, AnswerAfterTheConversationClosedStillReachesTheStore)
{
    auto model = std::make_unique<NBChatMsgViewModel>(peer(kBob));
    model->sendSMS(QStringLiteral("late"));
    ASSERT_EQ(sent.size(), 1u);
    const QString uuid = sent[0].message->msgUuid;
    model.reset();
    sent[0].handle(true, echo(sent[0].message, 5, 50));
    ASSERT_TRUE(
        waitUntil([&] { return row(uuid).value(QStringLiteral("_sndState")).toLongLong() == 1; }));
}

TEST_F(ChatViewModelTest, WatchPeerGetsTheSwatchResourceAndShowsAsSent)
{
    NBChatMsgViewModel model(peer(kBob));
    model.isWatchUser = true;
    model.sendSMS(QStringLiteral("tick"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message->toUser, QStringLiteral("bob@q/swatch"));
    EXPECT_EQ(sent[0].message->sndState, AppMessage::Sent);
}

TEST_F(ChatViewModelTest, MentionTextKeepsAOneCharacterTail)
{
    NBChatMsgViewModel model(peer(QStringLiteral("team@group.q"), 1));
    auto mention = std::make_shared<AtObj>();
    mention->user = peer(QStringLiteral("carol@q"));
    mention->range = {3, 6};
    model.sendAtMessage(QStringLiteral("hi @carol!"), {mention});
    ASSERT_EQ(sent.size(), 1u);
    const auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(sent[0].message);
    QStringList texts;
    for (const NBMixMsgItemPtr& item : mix->msgContentArray())
        texts << item->content;
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("hi "), QStringLiteral("carol@q"), QStringLiteral("!")}));
    EXPECT_EQ(model.isAtRange({mention}, 4, 2), mention);
    EXPECT_FALSE(model.isAtRange({mention}, 4, 5));
}

TEST_F(ChatViewModelTest, FileDecisionBySizeKindAndPresence)
{
    struct Case
    {
        const char* name;
        int infoType;
        bool online;
        qint64 size;
        const char* outcome; // "offer-1", "offer1", "upload", a hint text, or "" for nothing
    };
    const QList<Case> cases = {
        {"desktop online, small", 0, true, 52428799, "offer-1"},
        {"desktop online, 50 MiB", 0, true, 52428800, "offer1"},
        {"desktop offline, small", 0, false, 52428799, "upload"},
        {"desktop offline, 50 MiB", 0, false, 52428800, "发送离线文件不能大于50M"},
        {"group, small, whatever the presence", 1, true, 52428799, "upload"},
        {"group, 50 MiB", 1, true, 52428800, "群组发送文件不能大于50M"},
        {"exactly 2 GiB passes the first test", 0, true, 2147483648LL, "offer1"},
        {"2 GiB and a byte", 0, true, 2147483649LL, "不可发送超过2G的文件"},
        {"2 GiB and a byte to a group", 1, false, 2147483649LL, "不可发送超过2G的文件"},
        {"service account", 5, false, 10, ""},
    };
    for (const Case& c : cases) {
        uploader.files.clear();
        const QString jid = c.infoType == 1 ? QStringLiteral("team@group.q") : kBob;
        NBChatMsgViewModel model(peer(jid, c.infoType));
        OfferPage page;
        model.setChatDelegate(&page);
        model.sendFileMsgIsOnlineResource(sparseFile(QStringLiteral("f.bin"), c.size), c.online,
                                          QStringLiteral("pc_linux"));
        const QString outcome = QString::fromUtf8(c.outcome);
        // The file is looked at on a worker; wait for what the case expects, not a fixed time.
        const bool offer = outcome.startsWith(QLatin1String("offer"));
        const bool upload = outcome == QLatin1String("upload");
        if (outcome.isEmpty())
            TestSupport::pumpFor(50);
        else
            waitUntil([&] {
                return model.msgRecords().size() == 1 && (!offer || page.offers.size() == 1) &&
                       (!upload || uploader.files.size() == 1);
            });
        if (outcome.isEmpty()) {
            EXPECT_TRUE(model.msgRecords().isEmpty()) << c.name;
            EXPECT_TRUE(page.offers.isEmpty() && uploader.files.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(model.msgRecords().size(), 1) << c.name;
        const AppMessagePtr shown = model.msgRecords().first();
        EXPECT_FALSE(row(shown->msgUuid).isEmpty()) << c.name;
        EXPECT_EQ(NBSessionMgr::defaultMgr().getSessionWithSID(jid)->msgId, shown->msgId.load())
            << c.name;
        if (offer) {
            ASSERT_EQ(page.offers.size(), 1) << c.name;
            EXPECT_EQ(page.offers[0].value(QStringLiteral("res")).toString(),
                      QStringLiteral("pc_linux"));
            const auto file = std::dynamic_pointer_cast<NBChatFileMsg>(shown);
            EXPECT_EQ(file->fileStatus(), outcome == QLatin1String("offer-1") ? -1 : 1) << c.name;
            EXPECT_EQ(file->fileSize, c.size);
            EXPECT_FALSE(file->fileSid.isEmpty());
        } else if (upload) {
            ASSERT_EQ(uploader.files.size(), 1u) << c.name;
            EXPECT_EQ(uploader.files[0].message->fileStatus(), NRFileStatus::Transferring);
        } else {
            const auto hint = std::dynamic_pointer_cast<NBChatHintMsg>(shown);
            ASSERT_TRUE(hint) << c.name;
            EXPECT_EQ(hint->hintMSg, outcome) << c.name;
            EXPECT_TRUE(page.offers.isEmpty() && uploader.files.empty()) << c.name;
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST_F(ChatViewModelTest, FileEntriesAddressesMissingFilesAndOffersWithoutAPage)
{
    NBChatMsgViewModel model(peer(kBob));
    const QString dir = TestSupport::freshDir(QStringLiteral("odd names"));
    const QString path = dir + QStringLiteral("/a:b setup.exe");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    model.sendFileMsgIsOnlineResource(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), false,
                                      {});
    ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 1; }));
    EXPECT_EQ(uploader.files[0].message->filePath, path);
    EXPECT_EQ(uploader.files[0].message->fileName, QStringLiteral("a:b setup.exe重命名"));
    EXPECT_EQ(uploader.files[0].message->fileSize, 1);

    // A missing file and an offer that no page can start make nothing, not even a last message.
    const qint64 lastBefore = NBSessionMgr::defaultMgr().getSessionWithSID(kBob)->msgId;
    model.sendFileMsgIsOnlineResource(dir + QStringLiteral("/gone.txt"), false, {});
    model.sendFileMsgIsOnlineResource(path, true, QStringLiteral("pc"));
    TestSupport::pumpFor(20);
    EXPECT_EQ(model.msgRecords().size(), 1);
    EXPECT_EQ(NBSessionMgr::defaultMgr().getSessionWithSID(kBob)->msgId, lastBefore);
}

TEST_F(ChatViewModelTest, FilesWaitForThePeersPresenceOrTheTimeLimit)
{
    NBChatMsgViewModel model(peer(kBob));
    const QString one = sparseFile(QStringLiteral("one.bin"), 10);
    model.sendFileMsg({one});
    model.sendFileMsg({one});
    EXPECT_TRUE(model.isSendingFile);
    const auto presence = [](const QString& from) {
        XMLElementPtr element = XMLElement::create(QStringLiteral("presence"));
        element->setAttribute(QStringLiteral("from"), from);
        NotificationCenter::defaultCenter().post(QStringLiteral("Notification_isPcOrMacOnLine"),
                                                 QVariant::fromValue(element));
    };
    presence(QStringLiteral("carol@q/pc"));
    TestSupport::pumpFor(20);
    EXPECT_TRUE(uploader.files.empty());
    presence(QStringLiteral("bob@q/pc_linux"));
    ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 2; }));
    EXPECT_FALSE(model.isSendingFile);
    EXPECT_TRUE(model.localFilePathMuArray.isEmpty());

    // No presence at all: the files go as to an offline desktop once the wait is over.
    model.presenceWaitMs = 1;
    model.sendFileMsg({one});
    ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 3; }));

    // A group's files never wait.
    NBChatMsgViewModel group(peer(QStringLiteral("team@group.q"), 1));
    group.presenceWaitMs = 600000;
    group.sendFileMsg({one});
    ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 4; }));
}

TEST_F(ChatViewModelTest, UploadedFileIsSentWhicheverConversationIsOpen)
{
    NBChatMsgViewModel model(peer(kBob));
    QList<AppMessagePtr> successes;
    QList<AppMessagePtr> progress;
    observe(QStringLiteral("offLineFileSuccess"), &successes);
    observe(QStringLiteral("offLineFileProgress"), &progress);
    NBSessionMgr::defaultMgr().temporarySetToTop(QStringLiteral("carol@q"));
    NBSessionMgr::defaultMgr().setCurrentSessionId(QStringLiteral("carol@q"));
    model.sendFileMsgIsOnlineResource(sparseFile(QStringLiteral("doc.pdf"), 2048), false, {});
    ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 1; }));
    const auto file = uploader.files[0].message;
    uploader.files[0].progress(QStringLiteral("2KB/S"), 0.5);
    TestSupport::pumpFor(10);
    EXPECT_EQ(file->progress, 0.5);
    EXPECT_EQ(file->fileSpeed, QStringLiteral("2KB/S"));
    EXPECT_TRUE(progress.isEmpty());

    uploader.files[0].done(true, QStringLiteral("http://files/FileTransfer/down?fileName=doc.pdf"));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].message, file);
    EXPECT_EQ(file->fileStatus(), NRFileStatus::Uploaded);
    EXPECT_TRUE(successes.isEmpty());
    sent[0].handle(true, echo(file, 30, 100));
    ASSERT_TRUE(waitUntil(
        [&] { return row(file->msgUuid).value(QStringLiteral("_sndState")).toLongLong() == 1; }));
    // Announced once only.
    NotificationCenter::defaultCenter().post(QStringLiteral("offLineFileSendMessage"),
                                             QVariant::fromValue(AppMessagePtr(file)));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ChatViewModelTest, UploadEndingAfterTheModelWentIsStoredFailed)
{
    auto model = std::make_unique<NBChatMsgViewModel>(peer(kBob));
    model->sendFileMsgIsOnlineResource(sparseFile(QStringLiteral("late.bin"), 5), false, {});
    ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 1; }));
    const auto file = uploader.files[0].message;
    model.reset();
    uploader.files[0].done(true, QStringLiteral("http://files/late.bin"));
    ASSERT_TRUE(waitUntil(
        [&] { return row(file->msgUuid).value(QStringLiteral("_sndState")).toLongLong() == 3; }));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ChatViewModelTest, UploadFailureKeepsACancelOrNetworkLossRecordedMeanwhile)
{
    struct Case
    {
        const char* name;
        std::optional<int> storedMeanwhile;
        bool ok;
        int expected;
    };
    const QList<Case> cases = {{"plain failure", std::nullopt, false, 5},
                               {"answer without an address", std::nullopt, true, 5},
                               {"cancelled by the user", 6, false, 6},
                               {"network loss", 7, false, 7}};
    NBSessionMgr::defaultMgr().temporarySetToTop(kBob);
    NBSessionMgr::defaultMgr().setCurrentSessionId(kBob);
    for (const Case& c : cases) {
        uploader.files.clear();
        QList<AppMessagePtr> failures;
        observe(QStringLiteral("offLineFileFailure"), &failures);
        NBChatMsgViewModel model(peer(kBob));
        model.sendFileMsgIsOnlineResource(sparseFile(QStringLiteral("f.bin"), 5), false, {});
        ASSERT_TRUE(waitUntil([&] { return uploader.files.size() == 1; })) << c.name;
        const auto file = uploader.files[0].message;
        if (c.storedMeanwhile) {
            auto stored = std::static_pointer_cast<NBChatFileMsg>(file->copy());
            stored->setFileStatus(*c.storedMeanwhile);
            ASSERT_TRUE(store().insertChatMsg(stored));
        }
        uploader.files[0].done(c.ok, QString());
        ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); })) << c.name;
        EXPECT_EQ(file->fileStatus(), c.expected) << c.name;
        EXPECT_EQ(row(file->msgUuid).value(QStringLiteral("_fileStatus")).toInt(), c.expected)
            << c.name;
        EXPECT_TRUE(sent.empty()) << c.name;
    }
}

TEST_F(ChatViewModelTest, HelperTakesEveryHelperMessageAndKeepsItsOwnStore)
{
    auto helperPeer = peer(QStringLiteral("sec.q"), 4);
    NBHelperViewModel model(helperPeer);
    EXPECT_EQ(model.msgType, QStringLiteral("headline"));
    NBUserAgent& agent = NBUserAgent::sharedInstance();
    // Whatever the sender: the helper's streams carry only helper traffic.
    agent.p2pChatHelperMsgSingal().sendNext(received(QStringLiteral("sec.q"), 1, 0));
    AppMessagePtr mine = received(QStringLiteral("me@q"), 2, 10);
    mine->toUser = QStringLiteral("sec.q");
    agent.p2pPcSyncChatHelperMsgSingal().sendNext(mine);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    EXPECT_EQ(model.msgRecords().first(), mine);

    model.sendSMS(QStringLiteral("feedback"));
    ASSERT_EQ(sent.size(), 1u);
    const AppMessagePtr record = sent[0].message;
    sent[0].handle(true, echo(record, 55, 100));
    ASSERT_TRUE(waitUntil([&] { return record->sndState == AppMessage::Sent; }));
    EXPECT_EQ(row(record->msgUuid).value(QStringLiteral("_msgID")).toLongLong(), 55);
    EXPECT_EQ(row(record->msgUuid).value(QStringLiteral("_sndState")).toLongLong(), 1);
}

TEST_F(ChatViewModelTest, JumpToFirstUnreadReplacesTheListWithTheRange)
{
    storeHistory(60);
    NBChatMsgViewModel model(peer(kBob));
    model.initOriginData();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 20; }));
    ChangeLog log(model);
    model.loadUnReadMsgFromLocal(peer(kBob), 15);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 46; }));
    EXPECT_EQ(idAt(model, 0), 60);
    EXPECT_EQ(idAt(model, 45), 15);
    ASSERT_EQ(log.changes.size(), 1u);
    EXPECT_EQ(log.changes[0].kind, MsgRecordsChange::Reset);
    // One page rule over the whole range: its oldest record carries the bar.
    EXPECT_EQ(model.msgRecords().last()->showMsgDate, 1);
    EXPECT_EQ(model.msgRecords().at(44)->showMsgDate, 0);

    // The next older page continues below the range.
    model.addOnePageMessage();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 60; }));
    EXPECT_EQ(idAt(model, 59), 1);
}

TEST_F(ChatViewModelTest, ReplaceRemoveReadAndRecallTouchOnlyLoadedRecords)
{
    storeHistory(3);
    NBChatMsgViewModel model(peer(kBob));
    model.initOriginData();
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 3; }));
    ChangeLog log(model);
    model.upadteMsgRecordArray(received(kBob, 99, 0));
    model.deleteMessage(received(kBob, 98, 0));
    TestSupport::pumpFor(20);
    EXPECT_TRUE(log.changes.empty());

    // Row 0 is the oldest record.
    model.setMessageRead(0);
    ASSERT_TRUE(waitUntil([&] { return log.changes.size() == 1; }));
    EXPECT_EQ(log.changes[0].index, 2);
    EXPECT_TRUE(model.msgRecords().at(2)->isRead);

    // A recall hint takes the recalled record's place.
    const AppMessagePtr hint = AppMessage::getRecallMsgWithMsg(model.msgRecords().at(1));
    NBChatBusinessEngine::shareInstance().racallCommandSignal().sendNext(hint);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().at(1) == hint; }));

    model.deleteMessage(model.msgRecords().first());
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 2; }));
    EXPECT_EQ(count(QStringLiteral("msg_center")), 3);

    std::optional<QStringList> images;
    model.imageArray([&](const QStringList& list) { images = list; });
    ASSERT_TRUE(waitUntil([&] { return images.has_value(); }));
    EXPECT_TRUE(images->isEmpty());
}

TEST_F(ChatViewModelTest, AFailedVoiceClipIsUploadedAgainThenSent)
{
    NBChatMsgViewModel model(peer(kBob));
    for (const bool ok : {false, true}) {
        sent.clear();
        uploader.audio.clear();
        auto voice = std::static_pointer_cast<NBChatVoiceMsg>(
            AppMessage::sendingMsgWithContentType(AppMessage::Voice, kBob, QStringLiteral("chat")));
        voice->voiceUrl = QStringLiteral("/home/me/Voice/clip 1&x=2.amr");
        voice->sndState = AppMessage::Failed;
        ASSERT_TRUE(store().insertChatMsg(voice));
        model.reSendVoiceMsg(voice);
        ASSERT_EQ(uploader.audio.size(), 1u);
        EXPECT_TRUE(uploader.audio[0].url.endsWith(
            QStringLiteral("/FileTransfer/uploads?senderJid=me@q&&fileName=clip%201%26x%3D2.amr&&"
                           "receiverJid=bob@q&&scope=1")))
            << uploader.audio[0].url.toStdString();
        EXPECT_EQ(voice->sndState, AppMessage::Sending);
        uploader.audio[0].done(ok, FakeUploader::answer(QStringLiteral("http://files/v/1.amr")));
        if (ok) {
            ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
            EXPECT_EQ(voice->voiceUrl, QStringLiteral("http://files/v/1.amr"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return voice->sndState == AppMessage::Failed; }));
            EXPECT_EQ(row(voice->msgUuid).value(QStringLiteral("_sndState")).toLongLong(), 3);
            EXPECT_TRUE(sent.empty());
        }
    }
}

} // namespace
