// ctest-label: ui
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileStateCache.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/ChatFileCell.h"
#include "Message/Main/View/cell/MsgCell/StripedProgressBar.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/ViewModelFixture.h"
#include "support/HttpTestServer.h"

#include <QtCore/QFile>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

using TestSupport::waitUntil;

namespace {

const QString kBob = QStringLiteral("bob@q");
const QString kGroup = QStringLiteral("team@conference.q");

// Serves "/f/<name>" with the bytes given to it.
class FileHost : public HttpTestServer
{
public:
    FileHost() : HttpTestServer(QStringLiteral("127.0.0.1")) {}
    // Read at the time of the request, so a test fills it before pressing a download button and
    // can compare the saved file with it afterwards.
    QByteArray bytes;

protected:
    // What follows "/f/" is not looked at: whichever name is asked for gets the same bytes. A path
    // outside that prefix, such as "/gone", is answered with 404, which is how a test gets a
    // download that fails.
    void answer(QTcpSocket* socket, const Request& request) override
    {
        if (request.path.startsWith("/f/"))
            reply(socket, 200, "application/octet-stream", bytes);
        else
            reply(socket, 404, "text/plain", "missing");
    }
};

// The message list of a one-to-one or group conversation with file rows, its buttons pressed
// as a user presses them; the recipient picker is the test's.
class MessageListFileActionsTest : public ViewModelTest
{
protected:
    // Runs the base set-up first, then swaps process-wide hooks for recording ones. The hooks
    // outlive a single test, so whatever is replaced here has its counterpart in TearDown, and a
    // new hook needs one there too.
    void SetUp() override
    {
        ViewModelTest::SetUp();
        // Read before the next statement replaces it; TearDown restores this value.
        m_savedAccountPath = AppCenter::sharedInstance().accountSavePath();
        AppCenter::sharedInstance().setAccountSavePath(
            TestSupport::freshDir(QStringLiteral("account")));
        // Stands in for the request to the server: it counts the question, then answers "false" on
        // a later turn of the main queue, so the list meets an asynchronous answer. The lambdas
        // hold the counter by shared pointer and not through the fixture, because an answer may
        // still be queued when the fixture is gone.
        ChatBaseMessageViewController::setHistoryRequesterForTesting(
            [unanswered = historyUnanswered](const QString&, quint64, qint64, qint64,
                                             std::function<void(bool)> done) {
                ++*unanswered;
                DispatchQueue::main().async([unanswered, done] {
                    --*unanswered;
                    done(false);
                });
            });
        ChatBaseMessageViewController::setDelayScaleForTesting(0.01);
        // No window opens. The arguments are kept, and the test plays the user by calling confirm
        // with the people it wants picked. The lambda writes into the fixture, so TearDown has to
        // clear it.
        WindowOpeners::setRecipientPickerOpener(
            [this](int type, QWidget* above,
                   std::function<void(const QList<AppUserPtr>&)> confirmed) {
                pickerTypes << type;
                pickerAbove = above;
                confirm = std::move(confirmed);
            });
        for (const char* name :
             {"offLineFileFailure", "offLineFileSuccess", "DidMessageSend",
              "handleFileMessageForwarding", "Notification_addBuildGroupGroupGrayView"}) {
            // The name is captured as a pointer, which stays valid after the loop because it
            // points to a string literal. For "DidMessageSend" the "row" value is kept as well; a
            // note without one still adds an entry, so a non-empty rows means that the note
            // arrived.
            m_observers << NotificationCenter::defaultCenter().addObserver(
                QLatin1String(name), [this, name](const Notification& note) {
                    posted << QLatin1String(name);
                    if (QLatin1String(name) == QLatin1String("DidMessageSend"))
                        rows << note.userInfo.value(QStringLiteral("row"));
                });
        }
    }
    // Alerts go first, since closing them runs the event loop for a moment and late callbacks then
    // still find the test's hooks. The hooks are emptied next, and the base class comes last,
    // mirroring SetUp.
    void TearDown() override
    {
        closeAlerts();
        WindowOpeners::setRecipientPickerOpener({});
        ChatBaseMessageViewController::setHistoryRequesterForTesting({});
        ChatBaseMessageViewController::setDelayScaleForTesting(1.0);
        // The pending forwards sit in a shared manager under the recipient's jid, so they would be
        // found by the next test that opens the same conversation. Other recipients are not
        // covered here; a test that forwards to one removes the entry itself.
        NRFileManager::shareInstance().removeForwardingFileDicWithJid(kBob);
        NRFileManager::shareInstance().removeForwardingFileDicWithJid(kGroup);
        NBSessionMgr::defaultMgr().setCurrentSessionItem(nullptr);
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccountPath);
        ViewModelTest::TearDown();
    }

    // Messages have to be in the store before this call, as the page is read during it. The
    // session item is set before loading, which makes jid the conversation on screen. It returns
    // void because ASSERT needs that; a failed ASSERT leaves only this function, not the calling
    // test.
    template <class List> void open(List& list, const QString& jid = kBob, int infoType = 0)
    {
        auto item = std::make_shared<NBSessionItem>();
        item->jId = jid;
        NBSessionMgr::defaultMgr().setCurrentSessionItem(item);
        list.resize(600, 500);
        list.show();
        list.loadData(peer(jid, infoType));
        ASSERT_TRUE(list.baseViewModel());
        // A conversation with a gap asks the server first and reads its page after the answer.
        ASSERT_TRUE(waitUntil([&] { return *historyUnanswered == 0; }));
        settle(*list.baseViewModel());
        TestSupport::pumpFor(20);
    }

    // Builds a received file, or a sent one when own is true, which swaps the two ends. The id
    // also fixes the time: id 2 gives at(120) and id 3 gives at(180), so a higher id is a later
    // message. An empty url means that the file has no address on a server.
    static std::shared_ptr<NBChatFileMsg> fileMessage(const QString& uuid, qint64 id, int state,
                                                      bool own, const QString& url = {})
    {
        // The cast is unchecked and relies on the factory answering the File type with an
        // NBChatFileMsg.
        auto file =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        file->fromUser = own ? QStringLiteral("me@q") : kBob;
        file->toUser = own ? kBob : QStringLiteral("me@q");
        file->subUser = own ? QStringLiteral("P-me") : QStringLiteral("bob");
        file->msgType = QStringLiteral("chat");
        file->msgUuid = uuid;
        file->msgId = id;
        file->localMsgId = id;
        file->msgDate = at(id * 60);
        file->sndState = AppMessage::Sent;
        file->fileName = uuid + QStringLiteral(".bin");
        file->fileSize = 1000;
        file->fileUrl = url;
        file->fileSid = QStringLiteral("sid-") + uuid;
        file->setFileStatus(state);
        return file;
    }

    // The row of the record with this uuid, 0 for none.
    static int rowOf(ChatBaseMessageViewController& list, const QString& uuid)
    {
        const QList<AppMessagePtr>& records = list.msgRecords();
        // Table rows count from the other end of the records: of five, index 0 is row 5 and index
        // 4 is row 1. No record maps to row 0, which leaves 0 free to mean "not found".
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records.at(i)->msgUuid == uuid)
                return int(records.size() - i);
        }
        return 0;
    }

    // Scrolls the row into view and runs the event loop before asking for its view. The result is
    // null if the record is unknown, the row has no view yet or the view is another kind of cell.
    // Tests fetch the cell again after a state change instead of relying on an old pointer, as the
    // row may have been rebuilt.
    static ChatFileCell* cellOf(ChatBaseMessageViewController& list, const QString& uuid)
    {
        const int row = rowOf(list, uuid);
        if (row == 0)
            return nullptr;
        list.msgTable()->scrollRowToVisible(row);
        TestSupport::pumpFor(10);
        return qobject_cast<ChatFileCell*>(list.msgTable()->viewAtRow(row));
    }

    // Reads the column from the database and not from a message object, so it proves that the
    // state was saved. A missing value gives -100, which none of the tests uses as a state. It
    // looks up by uuid alone; for a uuid shared by two conversations, ask the store with the peer
    // as well.
    int storedState(const QString& uuid)
    {
        return row(uuid).value(QStringLiteral("_fileStatus"), -100).toInt();
    }

    // Runs the loop first so that an alert opened on a later turn is there to be found. Only
    // visible boxes carrying the alert property count. Reading also closes them, so a second call
    // does not report the same alert again.
    static QStringList takeAlerts()
    {
        TestSupport::pumpFor(20);
        QStringList texts;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool()) {
                texts << box->text();
                box->close();
            }
        }
        return texts;
    }
    static void closeAlerts() { takeAlerts(); }

    // Shared with the answers on their way, which may run after the test.
    std::shared_ptr<int> historyUnanswered = std::make_shared<int>(0);
    QList<int> pickerTypes;
    QWidget* pickerAbove = nullptr;
    // Empty until a picker has been asked for, so a test can set it to null and tell afterwards
    // whether its click asked for one.
    std::function<void(const QList<AppUserPtr>&)> confirm;
    QStringList posted;
    QVariantList rows;
    QString m_savedAccountPath;
};

// Runs against a real local HTTP server: the records are stored, the list is opened, and the
// buttons are clicked. Results are checked in the store first and then in the row, because the two
// may change on different turns of the loop.
TEST_F(MessageListFileActionsTest, FileRowButtonsByStateReachTheListsFileOperations)
{
    FileHost host;
    host.bytes = QByteArray("file bytes, downloaded from the row").repeated(100);
    const QString url = host.base() + QStringLiteral("/f/one.bin");
    ASSERT_TRUE(store().insertChatMsg(fileMessage(QStringLiteral("down"), 1, 0, false, url)));
    ASSERT_TRUE(store().insertChatMsg(fileMessage(QStringLiteral("nourl"), 2, 0, false)));
    ASSERT_TRUE(store().insertChatMsg(fileMessage(QStringLiteral("cancel"), 3, 0, false, url)));
    ASSERT_TRUE(store().insertChatMsg(fileMessage(QStringLiteral("offer"), 4, -1, true)));
    // Senders choose their uuids: another conversation stored this one first, cancelled.
    auto other = fileMessage(QStringLiteral("broken"), 5, 6, false, host.base());
    // Changing the sender moves this record to another conversation while its uuid and id stay
    // equal to those of bob's "broken" record.
    other->fromUser = QStringLiteral("carol@q");
    ASSERT_TRUE(store().insertChatMsg(other));
    ASSERT_TRUE(store().insertChatMsg(
        fileMessage(QStringLiteral("broken"), 5, 0, false, host.base() + QStringLiteral("/gone"))));
    MessageTableViewController list;
    open(list);
    // Six records were stored, but the one from carol belongs to her conversation, so bob's list
    // has five.
    ASSERT_EQ(list.msgRecords().size(), 5);

    // The button is a pointer to a getter of the cell, so a table entry can name which one to
    // press.
    struct Case
    {
        const char* uuid;
        AppButton* (ChatFileCell::*button)() const;
        int expected;
        QString text;
    };
    // The texts say, in order, that the other side cancelled sending, that the user cancelled
    // receiving, and that the file was downloaded. "cancel" and "down" start from the same state
    // and address, so their different ends come from the button alone.
    const std::vector<Case> cases = {
        // A file without an address fails at once instead of staying in "downloading".
        {"nourl", &ChatFileCell::downloadButton, 5, QStringLiteral("接收失败，对方取消发送")},
        {"cancel", &ChatFileCell::cancelButton, 6, QStringLiteral("接收失败，您取消了接收")},
        {"down", &ChatFileCell::downloadButton, 8, QStringLiteral("下载文件成功")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        ChatFileCell* cell = cellOf(list, QLatin1String(c.uuid));
        ASSERT_TRUE(cell);
        AppButton* button = (cell->*c.button)();
        ASSERT_TRUE(button->isVisibleTo(cell)) << "a received offline file offers the button";
        button->click();
        ASSERT_TRUE(waitUntil([&] { return storedState(QLatin1String(c.uuid)) == c.expected; }))
            << storedState(QLatin1String(c.uuid));
        // The cell is looked up anew on each try, since the saved state can be ahead of the row
        // that shows it.
        ASSERT_TRUE(waitUntil([&] {
            ChatFileCell* now = cellOf(list, QLatin1String(c.uuid));
            return now && now->fileStatusLabel()->isVisibleTo(now) &&
                   now->fileStatusLabel()->text() == c.text;
        }));
    }
    // A download that fails ends by its own conversation's stored state.
    ChatFileCell* broken = cellOf(list, QStringLiteral("broken"));
    ASSERT_TRUE(broken);
    broken->downloadButton()->click();
    // Takes the peer because two stored records share this uuid.
    const auto brokenState = [&](const QString& peer) {
        const auto m = std::dynamic_pointer_cast<NBChatFileMsg>(
            store().getMsgWithMsgUuid(QStringLiteral("broken"), peer));
        return m ? m->fileStatus() : -100;
    };
    ASSERT_TRUE(waitUntil([&] { return brokenState(kBob) == NRFileStatus::Failed; }))
        << brokenState(kBob);
    // This record was stored as cancelled and must still be so: the failure was written to bob's
    // record only.
    EXPECT_EQ(brokenState(QStringLiteral("carol@q")), NRFileStatus::Cancelled);
    EXPECT_TRUE(posted.contains(QStringLiteral("offLineFileFailure")));
    EXPECT_TRUE(posted.contains(QStringLiteral("offLineFileSuccess")));
    // Loaded from the store again, so the path checked below is the one that was saved. The served
    // body is 35 × 100 = 3500 bytes while the record states 1000, so the comparison is against
    // what the server sent, not the stated size.
    const auto downloaded =
        std::dynamic_pointer_cast<NBChatFileMsg>(store().getMsgWithMsgUuid(QStringLiteral("down")));
    ASSERT_TRUE(downloaded);
    QFile local(downloaded->localFileName);
    ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << downloaded->localFileName.toStdString();
    EXPECT_EQ(local.readAll(), host.bytes);
    ChatFileCell* done = cellOf(list, QStringLiteral("down"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->forwardingFileButton()->isVisibleTo(done));
    EXPECT_TRUE(done->openFileButton()->isVisibleTo(done));

    // An own offer still waiting goes to the file server instead.
    ChatFileCell* offer = cellOf(list, QStringLiteral("offer"));
    ASSERT_TRUE(offer);
    ASSERT_TRUE(offer->uploadButton()->isVisibleTo(offer));
    EXPECT_FALSE(offer->downloadButton()->isVisibleTo(offer));
    offer->uploadButton()->click();
    EXPECT_TRUE(waitUntil([&] { return storedState(QStringLiteral("offer")) == 9; }));
    ASSERT_EQ(uploader.files.size(), 1u);
    EXPECT_EQ(uploader.files.front().message->msgUuid, QStringLiteral("offer"));
    // "4" is the message id of the "offer" record, written as a string.
    EXPECT_TRUE(NRFileManager::shareInstance().isSwitchFileMessage(QStringLiteral("4")));
}

TEST_F(MessageListFileActionsTest, ARowMadeFromAnotherRecordOfTheMessageShowsTheCachedProgress)
{
    auto running = fileMessage(QStringLiteral("run"), 7, 2, false, QStringLiteral("http://x/f"));
    ASSERT_TRUE(store().insertChatMsg(running));
    // The transfer runs on another record of the same message; the cache has its last report.
    NRFileStateCache::shareInstance().addOrUpdateFileMsgWithId(7, 0.4f, QStringLiteral("3KB/S"));
    MessageTableViewController list;
    open(list);
    // On a loaded machine the row may come a turn of the loop later.
    ChatFileCell* cell = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (cell = cellOf(list, QStringLiteral("run"))) != nullptr; }));
    // The list read its own object from the store, so progress set on the test's object could not
    // reach the row; the cache, keyed by message id 7, is the link between them.
    EXPECT_NE(cell->fileMsg(), running);
    EXPECT_TRUE(waitUntil([&] {
        // The cache was given the float 0.4f, which differs from the double 0.4 by about 6e-9, so
        // the values are compared with a tolerance.
        return qAbs(cell->fileProgress()->doubleValue() - 0.4) < 1e-6 &&
               cell->fileSpeedLabel()->text() == QStringLiteral("3KB/S");
    }));
    EXPECT_TRUE(cell->cancelButton()->isVisibleTo(cell));
    // The cache is shared by the whole process; left in place, the entry would apply to a later
    // message with id 7.
    NRFileStateCache::shareInstance().removeFileMsgWithID(7);
}

// Uses two files that differ in where they exist: "stored" has a server address and a local copy,
// "here" only a local copy. The first can be forwarded by naming its address, the second has to be
// handed to the recipient's page.
TEST_F(MessageListFileActionsTest, AForwardGoesAsAGroupMessageOnlyToGroupsAndNeverToOneself)
{
    const QString local = TestSupport::freshDir(QStringLiteral("files")) + QStringLiteral("/a.bin");
    QFile write(local);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write("abc");
    write.close();
    auto stored = fileMessage(QStringLiteral("stored"), 1, 8, false,
                              QStringLiteral("http://127.0.0.1:1/FileTransfer/down?fileId=9"));
    stored->localFileName = local;
    auto here = fileMessage(QStringLiteral("here"), 2, 4, false);
    here->localFileName = local;
    ASSERT_TRUE(store().insertChatMsg(stored));
    ASSERT_TRUE(store().insertChatMsg(here));
    MessageTableViewController list;
    open(list);

    // Clears confirm before the click, so a picker left from the previous case cannot pass for a
    // new one. An ASSERT that fails in here ends only the lambda.
    auto pickOn = [&](const QString& uuid) {
        ChatFileCell* cell = cellOf(list, uuid);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->forwardingFileButton()->isVisibleTo(cell));
        confirm = nullptr;
        cell->forwardingFileButton()->click();
        ASSERT_TRUE(confirm) << "the forward opened no picker";
        EXPECT_EQ(pickerTypes.last(), 0);
        EXPECT_EQ(pickerAbove, list.window());
    };
    auto group = peer(kGroup, AppUser::InfoGroup);
    group->account.clear();
    auto carol = peer(QStringLiteral("carol@q"));
    auto service = peer(QStringLiteral("news@service.q"), AppUser::InfoServiceAccount);
    // Carries both the jid and the account that fileMessage gives to own messages.
    auto myself = peer(QStringLiteral("me@q"));
    myself->account = QStringLiteral("P-me");

    struct Case
    {
        const char* name;
        AppUserPtr to;
        QString type; // empty: nothing goes
        QString alert;
    };
    // The service account is dropped without a word, while picking oneself brings an alert saying
    // that one cannot forward to oneself.
    const std::vector<Case> cases = {
        {"group", group, QStringLiteral("groupchat"), {}},
        {"person", carol, QStringLiteral("chat"), {}},
        {"service account", service, {}, {}},
        {"oneself", myself, {}, QStringLiteral("不能转发给自己")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        pickOn(QStringLiteral("stored"));
        confirm({c.to});
        TestSupport::pumpFor(20);
        // Checked for the silent cases too, where the list must be empty. Taking the alert also
        // closes it before the next case.
        EXPECT_EQ(takeAlerts(), c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        if (c.type.isEmpty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const auto copy = std::dynamic_pointer_cast<NBChatFileMsg>(sent.front().message);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->msgType, c.type);
        EXPECT_EQ(copy->toUser, c.to->Jid);
        // The file server has it already: the copy names it, and nothing is uploaded.
        EXPECT_EQ(copy->fileUrl, stored->fileUrl);
        EXPECT_EQ(copy->fileName, stored->fileName);
        EXPECT_EQ(copy->fileStatus(), 3);
        EXPECT_TRUE(uploader.files.empty());
        // Emptied just before the acknowledgement, so the wait below can only be met by a note
        // that follows it.
        rows.clear();
        sent.front().handle(true, echo(copy, 500, 500));
        EXPECT_TRUE(waitUntil([&] { return !rows.isEmpty(); })) << "the recipient's page opens";
        EXPECT_EQ(rows.value(0).toInt(), 0);
    }

    // A server that never acknowledges: the user is told.
    sent.clear();
    pickOn(QStringLiteral("stored"));
    confirm({carol});
    TestSupport::pumpFor(20);
    ASSERT_EQ(sent.size(), 1u);
    sent.front().handle(false, nullptr);
    // The condition closes the alert as it finds it, so its text is gone afterwards; only its
    // appearance is checked.
    EXPECT_TRUE(waitUntil([&] { return !takeAlerts().isEmpty(); }));

    // A file that exists only here waits for the recipient's page, which sends it.
    sent.clear();
    posted.clear();
    pickOn(QStringLiteral("here"));
    confirm({carol});
    EXPECT_TRUE(waitUntil([&] { return posted.contains(QStringLiteral("DidMessageSend")); }));
    EXPECT_EQ(NRFileManager::shareInstance().getForwardingFileDicWithJid(QStringLiteral("carol@q")),
              QStringList{local});
    // TearDown clears the entries of bob and the group only, so carol's is removed here.
    NRFileManager::shareInstance().removeForwardingFileDicWithJid(QStringLiteral("carol@q"));
    // To the conversation on screen it is sent at once by its page.
    posted.clear();
    pickOn(QStringLiteral("here"));
    confirm({peer(kBob)});
    EXPECT_TRUE(
        waitUntil([&] { return posted.contains(QStringLiteral("handleFileMessageForwarding")); }));
    EXPECT_FALSE(posted.contains(QStringLiteral("DidMessageSend")));
    // Covers both forwards of "here", as sent was last cleared before the first: the list itself
    // sent no message for either.
    EXPECT_TRUE(sent.empty());
}

// The article starts as a group message with no source set. Forwarded to a person, it must become
// a "chat" message, keep its title and gain the default source name and image.
TEST_F(MessageListFileActionsTest, AForwardedArticleWithoutASourceGetsTheDefaultOne)
{
    auto article =
        std::static_pointer_cast<NBRichTextMsg>(AppMessage::appMsgWithType(AppMessage::RichText));
    article->fromUser = kGroup;
    article->toUser = QStringLiteral("me@q");
    article->subUser = QStringLiteral("bob");
    article->msgType = QStringLiteral("groupchat");
    article->msgUuid = QStringLiteral("article");
    article->msgId = 3;
    article->msgDate = at(180);
    article->sndState = AppMessage::Sent;
    article->titleStr = QStringLiteral("标题");
    article->urlStr = QStringLiteral("https://example.invalid/a");
    ASSERT_TRUE(store().insertChatMsg(article));
    GroupMessageTableViewController list;
    open(list, kGroup, AppUser::InfoGroup);
    ASSERT_EQ(list.msgRecords().size(), 1);
    // Calls the handler directly, without a cell or a button; the picker hook still catches the
    // request.
    list.handleForwardingMessage(list.msgRecords().first());
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(posted.contains(QStringLiteral("Notification_addBuildGroupGroupGrayView")));
    confirm({peer(QStringLiteral("carol@q"))});
    TestSupport::pumpFor(20);
    ASSERT_EQ(sent.size(), 1u);
    const auto copy = std::dynamic_pointer_cast<NBRichTextMsg>(sent.front().message);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->msgType, QStringLiteral("chat"));
    EXPECT_EQ(copy->titleStr, QStringLiteral("标题"));
    EXPECT_EQ(copy->sourceString, QStringLiteral("Tessel"));
    EXPECT_EQ(copy->sourceImgUrlStr, QStringLiteral("Tessel用户.png"));
    // The default source must also be in the message content, not just in the field.
    EXPECT_TRUE(copy->content().contains(QStringLiteral("Tessel")));
}

} // namespace
