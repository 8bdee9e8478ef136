// ctest-label: ui
#include "Message/chat/MyChatViewController.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/chat/ChatSplitViewController.h"
#include "Message/chat/FileTableViewCell.h"
#include "Message/chat/InputViewController.h"
#include "Message/chat/MyTextView.h"
#include "Platform/NotificationCenter.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// Builds a peer in memory only; nothing is written to the store. The account doubles as profile id
// and gives the Jid, so person("alan", ...) has the Jid "alan@q", which is also the key its draft
// is looked up by.
AppUserPtr person(const QString& account, const QString& name, int userType = 0)
{
    auto u = std::make_shared<AppUser>();
    u->account = account;
    u->profileId = account;
    u->Jid = account + QStringLiteral("@q");
    u->nickName = name;
    u->userType = userType;
    u->infoType = 0;
    return u;
}

// Makes an incoming file message without storing it or queuing it; the tests do that themselves.
// The stream id and the uuid come from the same argument, so offer(..., "s1") is later found in
// the store as "uuid-s1". Leaving the url empty makes an online offer; a url makes it an offline
// file.
std::shared_ptr<NBChatFileMsg> offer(const QString& from, const QString& sid,
                                     const QString& url = QString(),
                                     const QString& name = QStringLiteral("a.txt"))
{
    // The static cast checks nothing, so this relies on appMsgWithType building an NBChatFileMsg
    // for the File type.
    auto m = std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
    m->msgType = QStringLiteral("chat");
    m->fromUser = from;
    m->toUser = QStringLiteral("P-me@q");
    m->fileSid = sid;
    m->msgUuid = QStringLiteral("uuid-") + sid;
    m->fileName = name;
    m->fileSize = 4096;
    m->fileUrl = url;
    // Area 1 belongs to an offer shown in the file panel. Once a file has gone back to the
    // conversation, the tests expect 0 here.
    m->msgShowArea = 1;
    return m;
}

// The folder is made first because saving a picture does not create missing directories. A
// repeated name overwrites the earlier picture.
QString shot(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The stored state of the message of that uuid, in the peer's conversation when one is named.
int storedStatus(const QString& uuid, const QString& peer = QString())
{
    DBserver& store = DBserver::sharedInstance();
    const auto m = std::dynamic_pointer_cast<NBChatFileMsg>(
        peer.isEmpty() ? store.getMsgWithMsgUuid(uuid) : store.getMsgWithMsgUuid(uuid, peer));
    // The value -99 is none of the states the tests compare with, so a missing record, or one that
    // is not a file message, fails the comparison instead of passing as state 0.
    return m ? m->fileStatus() : -99;
}

// Files to download: "/f/ok" answers a small text, "/f/held" waits for the test's answer,
// anything else 404.
class FileHost : public HttpTestServer
{
public:
    FileHost() : HttpTestServer(QStringLiteral("127.0.0.97")) {}

    // The sockets are not owned here. QPointer turns null when a socket is deleted, so a test
    // checks the entry before it replies through it.
    QList<QPointer<QTcpSocket>> held;

protected:
    // Paths are compared by prefix and in this order. A held request is only noted; the test sends
    // its reply later, which lets it choose what happens between request and answer.
    void answer(QTcpSocket* socket, const Request& request) override
    {
        if (request.path.startsWith("/f/ok"))
            reply(socket, 200, "application/octet-stream", "hello file");
        else if (request.path.startsWith("/f/slow"))
            return; // held open: the download runs until it is cancelled
        else if (request.path.startsWith("/f/held"))
            held.append(socket);
        else
            reply(socket, 404, "text/plain", "no");
    }
};

// Gives each test a new chat page on top of the store set up by StoreTest. The pending file list,
// the drafts, the save path and the current session live in singletons that outlast a test, so
// they are reset around it. The page starts 800 by 600, and the width checks in the tests count
// from that.
class ChatPageTest : public StoreTest
{
protected:
    // The store must be ready before the page is built, and the shared lists must be empty before
    // it loads anybody, or offers and drafts of an earlier test would turn up in this one. The
    // page is really shown because isVisible() is false for children of a hidden window.
    void SetUp() override
    {
        StoreTest::SetUp();
        NRFileManager::shareInstance().xmppSingleInFileMsgArray().clear();
        AppCenter::sharedInstance().draftDic().clear();
        page = std::make_unique<MyChatViewController>();
        page->resize(800, 600);
        page->show();
        pumpFor(1);
    }

    // The save path is cleared here as well as in some tests, since a failed ASSERT leaves the
    // test body early. The page is destroyed before the base fixture takes its store down, so the
    // page's own clean-up still finds everything it was built on.
    void TearDown() override
    {
        AppCenter::sharedInstance().appUser()->fileSavePath.clear();
        page.reset();
        NRFileManager::shareInstance().xmppSingleInFileMsgArray().clear();
        NBSessionMgr::defaultMgr().setCurrentSessionItem(nullptr);
        StoreTest::TearDown();
    }

    // One short run of the event loop follows the load. Work that may take longer, such as the
    // panel appearing, is waited for by the tests.
    void open(const AppUserPtr& peer)
    {
        page->loadData(peer);
        pumpFor(1);
    }

    // The sender address in both forms the page has to treat as one person: account@domain, and
    // the same with "/resource" behind it.
    static QString from(const AppUserPtr& peer, bool withResource)
    {
        const QString bare =
            peer->account + QLatin1Char('@') + AppCenter::sharedInstance().domain();
        return withResource ? bare + QLatin1Char('/') + AppCenter::sharedInstance().resource()
                            : bare;
    }

    // Gives null when the view at that row is missing or of another class. Rows are rebuilt and
    // move up as files leave, so tests ask again after each click instead of keeping the pointer.
    FileTableViewCell* row(int r) const
    {
        return qobject_cast<FileTableViewCell*>(page->fileTableView()->viewAtRow(r));
    }

    std::unique_ptr<MyChatViewController> page;
};

} // namespace

// One page goes through all six peers in turn, so the order of the table matters: a watch comes
// after an ordinary peer and an ordinary one after a watch. That covers taking the input pane out,
// putting it back, and doing both a second time.
TEST_F(ChatPageTest, PeerKindDecidesInputPaneAndCreateButton)
{
    const struct
    {
        const char* name;
        int userType;
        const char* nick;
        bool input;
        bool create;
    } cases[] = {
        {"ordinary", 0, "阿兰", true, true},
        {"watch", 1, "手表", false, false},
        {"ordinary after a watch", 2, "老周", true, true},
        {"not registered", 3, "", true, false},
        {"watch again", 1, "手表", false, false},
        {"ordinary once more", 0, "阿兰", true, true},
    };
    // Gives the cases the accounts k0 to k5, so a repeated name and type still means a new person
    // to the page.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(person(QStringLiteral("k%1").arg(n++), QString::fromUtf8(c.nick), c.userType));
        EXPECT_EQ(page->hasInputItem(), c.input);
        EXPECT_EQ(page->splitVC()->count(), c.input ? 2 : 1);
        // Index 1 exists only while the input pane is in the splitter; without it the count is 1.
        if (c.input) {
            EXPECT_EQ(page->splitVC()->widget(1), page->inputVC());
        }
        // isVisibleTo asks for the button's state relative to the page, whatever the state of the
        // window around it.
        EXPECT_EQ(page->createBtn()->isVisibleTo(page.get()), c.create);
        // The unregistered peer has an empty nickname, so the label must become empty and not keep
        // "老周" from the case before.
        EXPECT_EQ(page->nameLabel()->text(), QString::fromUtf8(c.nick));
        if (c.userType == 1)
            page->grab().save(shot(QStringLiteral("chat-page-watch")));
    }
    EXPECT_EQ(page->splitVC()->objectName(), QStringLiteral("ChatSplitVC"));
    page->grab().save(shot(QStringLiteral("chat-page-ordinary")));
}

// Three offers wait before anybody is opened: s1 and s3 from alan, s2 from bo. Opening alan must
// show two rows and leave bo's offer pending. The window grows when the panel opens, stays that
// size when a further row arrives, and shrinks back after the last row has gone.
TEST_F(ChatPageTest, FilePanelShowsThePeersOffersAndWidensTheWindowOnce)
{
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    const AppUserPtr bo = person(QStringLiteral("bo"), QStringLiteral("阿博"));
    auto& pending = NRFileManager::shareInstance().xmppSingleInFileMsgArray();
    pending.append(offer(from(alan, true), QStringLiteral("s1")));
    pending.append(offer(from(bo, false), QStringLiteral("s2")));
    pending.append(
        offer(from(alan, false), QStringLiteral("s3"), QStringLiteral("http://127.0.0.1:1/f/3")));
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));
    ASSERT_EQ(page->inComingFileArray().size(), 2);
    // The panel adds its 280 to the window and takes nothing from the chat: 800 + 280 = 1080, the
    // splitter stays 800 wide, and the panel starts at x = 800. It begins 65 below the top, which
    // leaves 600 - 65 = 535 of height.
    EXPECT_EQ(page->width(), 800 + 280);
    EXPECT_EQ(page->splitVC()->width(), 800);
    EXPECT_EQ(page->filrTansferView()->geometry(), QRect(800, 65, 280, 600 - 65));
    ASSERT_NE(row(0), nullptr);
    // s1 has no url and is titled as an online file; s3 has one and is titled as an offline file.
    // Rows keep the order of the pending list with bo's offer left out.
    EXPECT_EQ(row(0)->titleNameLabel()->text(), QStringLiteral("在线文件"));
    EXPECT_EQ(row(1)->titleNameLabel()->text(), QStringLiteral("离线文件"));

    // A new offer of the same name but another stream gets a row; the same stream does not;
    // nor does another person's.
    page->nrNewFileIncoming(offer(from(alan, true), QStringLiteral("s4")));
    page->nrNewFileIncoming(offer(from(alan, true), QStringLiteral("s4")));
    page->nrNewFileIncoming(offer(from(bo, true), QStringLiteral("s5")));
    pumpFor(1);
    // Two rows were there; of the three calls only the first s4 adds one.
    EXPECT_EQ(page->inComingFileArray().size(), 3);
    EXPECT_EQ(page->width(), 800 + 280);
    page->grab().save(shot(QStringLiteral("chat-page-file-panel")));

    // Progress reaches only the row of its stream.
    page->nrInComingFileProgress(0.5, QStringLiteral("8KB/S"),
                                 offer(from(alan, true), QStringLiteral("s4")));
    // Sender and file name fit an existing row here, but the stream "zz" fits none. The message
    // passed in is a new object each time, so rows are found by stream id and not by pointer.
    page->nrInComingFileProgress(0.9, QStringLiteral("9KB/S"),
                                 offer(from(alan, true), QStringLiteral("zz")));
    EXPECT_EQ(row(2)->fileSpeedLabel()->text(), QStringLiteral("8KB/S"));
    EXPECT_TRUE(row(0)->fileSpeedLabel()->text().isEmpty());

    // Refusing every row: online offers end refused, the offline file not downloaded.
    while (!page->inComingFileArray().isEmpty()) {
        ASSERT_NE(row(0), nullptr);
        // Each refusal takes its row out of the array, so row 0 is then the next offer, and the
        // loop ends once the array is empty.
        row(0)->fileCancelButton()->click();
    }
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    EXPECT_EQ(page->width(), 800);
    // s1 and s4 had no url and are stored as 6, refused. s3 has a url and stays at 0, so it can
    // still be downloaded later.
    EXPECT_EQ(storedStatus(QStringLiteral("uuid-s1")), 6);
    EXPECT_EQ(storedStatus(QStringLiteral("uuid-s3")), 0);
    EXPECT_EQ(storedStatus(QStringLiteral("uuid-s4")), 6);
    // The other person's offer waits for his conversation.
    ASSERT_EQ(pending.size(), 1);
    open(bo);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));
    // The row is s2. s5 was handed straight to the page while alan was open and never entered the
    // pending list, so it does not come back here.
    EXPECT_EQ(page->inComingFileArray().size(), 1);
}

TEST_F(ChatPageTest, LosingTheNetworkStopsEveryRow)
{
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    auto& pending = NRFileManager::shareInstance().xmppSingleInFileMsgArray();
    // As the file manager makes them: from the bare address, received.
    for (const char* sid : {"n1", "n2", "n3"}) {
        pending.append(offer(from(alan, false), QString::fromLatin1(sid)));
        pending.last()->sndState = AppMessage::Sent;
    }
    // Makes alan the current session as well as the open page; TearDown resets it, because the
    // session manager is shared.
    auto item = std::make_shared<NBSessionItem>();
    item->jId = from(alan, false);
    NBSessionMgr::defaultMgr().setCurrentSessionItem(item);
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));

    QStringList failed;
    int refreshes = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Both observers write to local variables by reference, so they are removed as soon as the
    // awaited notices have come.
    const quint64 a = center.addObserver(QStringLiteral("Notification_onLineFileFailure"),
                                         [&](const Notification& n) {
                                             if (auto m = n.object.value<AppMessagePtr>())
                                                 failed.append(m->msgUuid);
                                         });
    const quint64 b = center.addObserver(QStringLiteral("tableRefresh"),
                                         [&](const Notification&) { ++refreshes; });
    // Only "not reachable" counts.
    center.post(QStringLiteral("Notification_networkReachable"), 1);
    // The value 1 has to leave all three rows alone; the value 2 posted next is the one that ends
    // them.
    EXPECT_EQ(page->inComingFileArray().size(), 3);
    center.post(QStringLiteral("Notification_networkReachable"), 2);
    // Every row must report its own failure, hence three uuids, while one table refresh or more is
    // enough.
    ASSERT_TRUE(waitUntil([&] { return refreshes > 0 && failed.size() == 3; }));
    center.removeObserver(a);
    center.removeObserver(b);
    EXPECT_TRUE(page->inComingFileArray().isEmpty());
    EXPECT_TRUE(pending.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    EXPECT_EQ(page->width(), 800);
    // Out of the panel, the stopped offers are in the conversation, now and after a reload.
    ASSERT_TRUE(waitUntil([&] {
        // The count starts again on each call, because waitUntil runs this lambda repeatedly until
        // it returns true.
        int listed = 0;
        for (const AppMessagePtr& m : page->chatMsgModel()->msgRecords())
            listed += m->msgUuid.startsWith(QStringLiteral("uuid-n"));
        return listed == 3;
    }));
    for (const char* sid : {"n1", "n2", "n3"}) {
        const QString uuid = QStringLiteral("uuid-") + QString::fromLatin1(sid);
        // An offer stopped by the lost network is stored as 7, which keeps it apart from one the
        // user refused, stored as 6.
        EXPECT_EQ(storedStatus(uuid), 7) << sid;
        const AppMessagePtr stored = DBserver::sharedInstance().getMsgWithMsgUuid(uuid);
        ASSERT_TRUE(stored) << sid;
        // The area is read back from the store because a reload takes it from there; with 1 the
        // file would be missing from the conversation again.
        EXPECT_EQ(stored->msgShowArea, 0) << sid;
    }
}

TEST_F(ChatPageTest, DraftsSurviveSwitchingPeople)
{
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    const AppUserPtr bo = person(QStringLiteral("bo"), QStringLiteral("阿博"));
    // The page keeps one input view for all peers, so this pointer stays good while people are
    // switched and only its text changes.
    MyTextView* text = page->inputVC()->myTextView();
    open(alan);
    text->insertPlainText(QStringLiteral("给阿兰的半句话"));
    open(bo);
    // Alan's half sentence must be put away under his name and not carried over into bo's input.
    EXPECT_TRUE(text->toPlainText().isEmpty());
    text->insertPlainText(QStringLiteral("给阿博"));
    open(alan);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("给阿兰的半句话"));
    // Leaving the page stores the draft too; an emptied input clears it.
    text->clear();
    page->hide();
    pumpFor(1);
    // Drafts are kept by Jid. value() gives an empty entry for an absent key, so this passes
    // whether the draft was removed or stored empty.
    EXPECT_TRUE(AppCenter::sharedInstance().draftDic().value(alan->Jid).isEmpty());
    page->show();
    open(bo);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("给阿博"));
    // The tab hides and shows the page and opens the same person in one go: nothing typed is
    // lost although the stored draft arrives only later.
    text->insertPlainText(QStringLiteral("，再加一句"));
    page->hide();
    page->show();
    // loadData is called directly and not through open(), which would run the event loop. Without
    // that turn, the delayed draft cannot arrive before the check, and that is the moment being
    // tested.
    page->loadData(bo);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("给阿博，再加一句"));
}

TEST_F(ChatPageTest, TakingAnOfflineFileDownloadsItIntoTheDownloadFolder)
{
    FileHost host;
    const QString downloads = TestSupport::freshDir(QStringLiteral("page-downloads"));
    AppCenter::sharedInstance().appUser()->fileSavePath = downloads;
    // A taken name is never overwritten, and the peer's name cannot leave the folder.
    QFile taken(downloads + QStringLiteral("/escape.txt"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();

    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    auto& pending = NRFileManager::shareInstance().xmppSingleInFileMsgArray();
    // The offered name climbs two folders and ends in a name already taken, so one download tests
    // both rules. The saved name itself is left open; only its folder and content are checked.
    pending.append(offer(from(alan, true), QStringLiteral("d1"),
                         host.base() + QStringLiteral("/f/ok"),
                         QStringLiteral("../../escape.txt")));
    // This path matches none of the host's prefixes and is answered with 404.
    pending.append(offer(from(alan, true), QStringLiteral("d2"),
                         host.base() + QStringLiteral("/f/missing"), QStringLiteral("gone.txt")));
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));
    ASSERT_EQ(page->inComingFileArray().size(), 2);
    // Keeps the message alive, since it leaves the page's array when the download ends.
    const auto good = page->inComingFileArray()[0];
    row(0)->fileSaveButton()->click();
    // Checked without running the event loop: the click itself must move the file to state 2,
    // running, and hide the save button so that it cannot be started twice.
    EXPECT_EQ(good->fileStatus(), 2);
    ASSERT_NE(row(0), nullptr);
    EXPECT_TRUE(row(0)->fileSaveButton()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return page->inComingFileArray().size() == 1; }, 10000));
    // State 8 is stored for a finished download, and the area goes to 0 as the file moves from the
    // panel to the conversation.
    EXPECT_EQ(storedStatus(QStringLiteral("uuid-d1")), 8);
    EXPECT_EQ(good->msgShowArea, 0);
    EXPECT_EQ(QFileInfo(good->localFileName).absolutePath(), QDir(downloads).absolutePath());
    QFile got(good->localFileName);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << good->localFileName.toStdString();
    EXPECT_EQ(got.readAll(), QByteArray("hello file"));
    EXPECT_EQ(taken.fileName(), downloads + QStringLiteral("/escape.txt"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    // The file that was there first still holds its own bytes, so the download was written under
    // another name.
    EXPECT_EQ(taken.readAll(), QByteArray("mine"));

    // A failed download goes back to the conversation, not downloaded, and the panel closes.
    const auto bad = page->inComingFileArray()[0];
    // The first file has left the panel, so row 0 is now the one whose url is missing on the host.
    row(0)->fileSaveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->inComingFileArray().isEmpty(); }, 10000));
    EXPECT_EQ(bad->fileStatus(), 0);
    EXPECT_EQ(storedStatus(QStringLiteral("uuid-d2")), 0);
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    EXPECT_EQ(page->width(), 800);
    AppCenter::sharedInstance().appUser()->fileSavePath.clear();
}

// The file must come back to the conversation exactly once, although two things end here at nearly
// the same time: the user's refusal and the request that was still running.
TEST_F(ChatPageTest, RefusingARunningDownloadReturnsTheFileOnce)
{
    FileHost host;
    AppCenter::sharedInstance().appUser()->fileSavePath =
        TestSupport::freshDir(QStringLiteral("page-downloads-slow"));
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    NRFileManager::shareInstance().xmppSingleInFileMsgArray().append(
        offer(from(alan, true), QStringLiteral("r1"), host.base() + QStringLiteral("/f/slow")));
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));
    // value(0) gives a null pointer for an empty array, so the next check reports it where an
    // index would fail hard.
    const auto file = page->inComingFileArray().value(0);
    ASSERT_TRUE(file);
    row(0)->fileSaveButton()->click();
    // The request has reached the host, so the refusal that follows hits a download that is under
    // way and not one still being started.
    ASSERT_TRUE(waitUntil([&] { return !host.received.isEmpty(); }));
    row(0)->fileCancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    // Counts by uuid and not by pointer, so a second copy made as a new object would be counted
    // too.
    const auto listed = [&] {
        int n = 0;
        for (const AppMessagePtr& m : page->chatMsgModel()->msgRecords())
            n += m->msgUuid == file->msgUuid;
        return n;
    };
    // The list takes it in on a later turn of the event loop; a second copy would follow it.
    ASSERT_TRUE(waitUntil([&] { return listed() > 0; }));
    pumpFor(50);
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(file->fileStatus(), 0);
    EXPECT_EQ(file->msgShowArea, 0);
    AppCenter::sharedInstance().appUser()->fileSavePath.clear();
}

// The offer has no url, and no transfer was ever set up for its stream. Taking it must end at once
// in state 5, failed, with the message gone from the page and from the pending list. These checks
// run straight after the click; only the closing of the panel is waited for.
TEST_F(ChatPageTest, TakingAnOnlineOfferWithoutItsTransferEndsItFailedInsteadOfRunning)
{
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    NRFileManager::shareInstance().xmppSingleInFileMsgArray().append(
        offer(from(alan, true), QStringLiteral("gone")));
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible() && row(0); }));
    const auto message = page->inComingFileArray().first();
    row(0)->fileSaveButton()->click();
    EXPECT_EQ(message->fileStatus(), 5);
    EXPECT_EQ(storedStatus(QStringLiteral("uuid-gone")), 5);
    EXPECT_TRUE(page->inComingFileArray().isEmpty());
    EXPECT_TRUE(NRFileManager::shareInstance().xmppSingleInFileMsgArray().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
}

// An offline file as the conversation stores it: from the peer's bare address to this account.
std::shared_ptr<NBChatFileMsg> storedOffer(const QString& from, const QString& sid, int status,
                                           const QString& url = QString())
{
    auto m = offer(from, sid, url);
    // offer() fills in a fixed recipient; this replaces it with the signed-in account's Jid, so
    // the record belongs to this account's conversation with the peer.
    m->toUser = AppCenter::sharedInstance().appUser()->Jid;
    m->setFileStatus(status);
    return m;
}

TEST_F(ChatPageTest, ADownloadFailingWhileAnotherPersonIsOpenLandsInItsOwnConversation)
{
    FileHost host;
    AppCenter::sharedInstance().appUser()->fileSavePath =
        TestSupport::freshDir(QStringLiteral("page-downloads-switch"));
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    const AppUserPtr bo = person(QStringLiteral("bo"), QStringLiteral("阿博"));
    auto& pending = NRFileManager::shareInstance().xmppSingleInFileMsgArray();
    const auto file = storedOffer(from(alan, false), QStringLiteral("sw"), 0,
                                  host.base() + QStringLiteral("/f/held"));
    pending.append(file);
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible() && row(0); }));
    row(0)->fileSaveButton()->click();
    // The request now waits unanswered on the host, so the failure can be timed to fall after the
    // switch to bo.
    ASSERT_TRUE(waitUntil([&] { return !host.held.isEmpty(); }));

    // The user opens bo; then alan's download fails.
    open(bo);
    ASSERT_TRUE(page->inComingFileArray().isEmpty());
    ASSERT_TRUE(host.held.first());
    HttpTestServer::reply(host.held.first(), 404, "text/plain", "gone");
    // The message leaves the pending list when its failure has been dealt with, which makes this
    // the signal that the states below are final.
    ASSERT_TRUE(waitUntil([&] { return pending.isEmpty(); }, 10000));
    EXPECT_EQ(file->fileStatus(), 0);
    EXPECT_EQ(file->msgShowArea, 0);
    EXPECT_EQ(storedStatus(file->msgUuid, alan->Jid), 0);
    // contains() compares pointers, and the failing download works on this very message object.
    EXPECT_FALSE(page->chatMsgModel()->msgRecords().contains(file)) << "landed in bo's list";

    // Back at alan's: not in the panel but in the list, ready to be downloaded again.
    open(alan);
    EXPECT_TRUE(page->inComingFileArray().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    std::shared_ptr<NBChatFileMsg> listed;
    ASSERT_TRUE(waitUntil([&] {
        for (const AppMessagePtr& m : page->chatMsgModel()->msgRecords()) {
            // Compared by uuid, because opening alan again may list a new object read from the
            // store instead of the one used for the download.
            if (m->msgUuid == file->msgUuid)
                listed = std::dynamic_pointer_cast<NBChatFileMsg>(m);
        }
        return listed != nullptr;
    }));
    EXPECT_EQ(listed->fileStatus(), 0);
    EXPECT_EQ(listed->msgShowArea, 0);
    page->grab().save(shot(QStringLiteral("chat-page-failed-download-after-switch")));
}

// The same uuid is stored in two conversations with different states. Each file ending must look
// up the record by uuid and peer together; by uuid alone it could read or change bo's record.
TEST_F(ChatPageTest, FileEndingsReadTheStateOfTheirOwnConversation)
{
    FileHost host;
    AppCenter::sharedInstance().appUser()->fileSavePath =
        TestSupport::freshDir(QStringLiteral("page-downloads-own"));
    const AppUserPtr alan = person(QStringLiteral("alan"), QStringLiteral("阿兰"));
    const AppUserPtr bo = person(QStringLiteral("bo"), QStringLiteral("阿博"));
    DBserver& store = DBserver::sharedInstance();
    // Senders choose their uuids: bo's conversation stored each one first, in state 0.
    for (const char* sid : {"own-down", "own-cancel"}) {
        auto other = storedOffer(from(bo, false), QString::fromLatin1(sid), 0);
        other->msgShowArea = 0;
        ASSERT_TRUE(store.insertChatMsg(other));
    }

    // A failed download joins the open list when its own stored record is not in state 0:
    // here the peer had switched it to an offline transfer.
    const auto down = storedOffer(from(alan, false), QStringLiteral("own-down"), 9,
                                  host.base() + QStringLiteral("/f/missing"));
    // Alan's own record holds 9 while bo's holds 0. Reading bo's would make the file look already
    // returned, and it would not be added to alan's list.
    ASSERT_TRUE(store.insertChatMsg(down));
    NRFileManager::shareInstance().xmppSingleInFileMsgArray().append(down);
    open(alan);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible() && row(0); }));
    row(0)->fileSaveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->inComingFileArray().isEmpty(); }, 10000));
    EXPECT_EQ(down->fileStatus(), 0);
    // The list takes it in on a later turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return page->chatMsgModel()->msgRecords().contains(down); }));

    // An online file the peer withdraws after it arrived keeps its own final state (the file
    // manager's report, called here as the manager calls it).
    ASSERT_TRUE(
        store.insertChatMsg(storedOffer(from(alan, false), QStringLiteral("own-cancel"), 4)));
    // The message passed in says 2 while alan's stored record says 4. The stored state must win,
    // so the object ends at 4; bo's record would have given 0.
    const auto withdrawn = storedOffer(from(alan, false), QStringLiteral("own-cancel"), 2);
    page->nrReceiveCancelSendFile(withdrawn);
    EXPECT_EQ(withdrawn->fileStatus(), 4);
    for (const char* sid : {"own-down", "own-cancel"})
        EXPECT_EQ(storedStatus(QStringLiteral("uuid-") + QString::fromLatin1(sid), bo->Jid), 0);
}
