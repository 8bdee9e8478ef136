// ctest-label: net
// ctest-timeout: 180
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/ViewModel/NBNoticeHistoryRequests.h"
#include "Platform/FileLogger.h"
#include "Platform/Log.h"
#include "Platform/Signal.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

// The tests sign in with these three values, but many commands and stanzas spell out the same
// phone number and account id as literals. Changing a constant here without those literals leaves
// the server commands pointing at another account. kPassword is also what the two log tests search
// the unpacked archive for, so it has to stay equal to the "secret-one" in the stanzas they send.
const QString kPhone = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("secret-one");
const QString kAccount = QStringLiteral("200001");

// Receives the log archive: the multipart body is kept whole, the answer names its address.
class UploadReceiver : public HttpTestServer
{
public:
    using HttpTestServer::HttpTestServer;

protected:
    void answer(QTcpSocket* socket, const Request&) override
    {
        // The raw "<" in the address is deliberate: the log collection test later looks for
        // "log&lt;1" in the acknowledgement, which shows that the address was escaped when it was
        // put into XML.
        reply(socket, 200, "application/json", R"({"url":"http://files/log<1>.zip"})");
    }
};

// The body of a plain GET to the devserver's file server.
QByteArray download(const DevServer& server, const QString& pathAndQuery)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(server.address()), server.filePort());
    if (!socket.waitForConnected(5000))
        return {};
    // With "Connection: close" the server ends the stream after its answer, so the closed socket
    // marks the end of the body and no length has to be parsed.
    socket.write(QStringLiteral("GET %1 HTTP/1.1\r\nHost: files\r\nConnection: close\r\n\r\n")
                     .arg(pathAndQuery)
                     .toLatin1());
    QByteArray answer;
    waitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    // Picks up what is still buffered once the wait is over, whether it ended by the close or by
    // the ten seconds.
    answer += socket.readAll();
    // The body starts four bytes after the blank line's position. For "HTTP/1.1 200 OK\r\nA:
    // b\r\n\r\nPK" the index is 21 and mid(25) gives "PK". Another status, or an answer without
    // the end of its headers, gives an empty array, which a caller's check of the first bytes then
    // rejects.
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return answer.startsWith("HTTP/1.1 200") && end >= 0 ? answer.mid(end + 4) : QByteArray();
}

// The status line of a small multipart upload to the devserver's file server.
QByteArray uploadStatus(const DevServer& server)
{
    // The delimiter "--b1" and the closing "--b1--" must match the boundary "b1" declared in the
    // request header below. The content length is taken from this array's size, so the part can be
    // edited without touching a number.
    const QByteArray part = "--b1\r\nContent-Disposition: form-data; name=\"file\"; "
                            "filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
                            "--b1--\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(server.address()), server.filePort());
    if (!socket.waitForConnected(5000))
        return {};
    // The form goes out as one HTTP/1.1 request that asks for the connection to be closed, so the
    // loop below can read until the socket is unconnected, as download does.
    socket.write("POST /upload?fileName=a.txt HTTP/1.1\r\nHost: files\r\nContent-Type: "
                 "multipart/form-data; boundary=b1\r\nContent-Length: " +
                 QByteArray::number(part.size()) + "\r\nConnection: close\r\n\r\n" + part);
    QByteArray answer;
    waitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

// Every file of a zip archive as one text.
QString unzippedText(const QByteArray& archive)
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("served-archive")) + QStringLiteral("/l.zip");
    QFile zip(path);
    // A short write counts as a failure too, since a truncated archive would otherwise be handed
    // to unzip.
    if (!zip.open(QIODevice::WriteOnly) || zip.write(archive) != archive.size())
        return {};
    // Closing writes out what QFile still buffers; the unzip process opens the same path on its
    // own and would otherwise see an incomplete file.
    zip.close();
    QProcess unzip;
    // With -p unzip writes the contents of the archive's files to standard output one after
    // another, without their names. The tool has to be on the PATH. If it can not be started or
    // does not finish, the result is empty, and an empty text contains no secret either; the
    // caller therefore also checks that its marker line is present.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path});
    if (!unzip.waitForFinished(20000))
        return {};
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// Gives each test its own local server, a client pointed at that server and an account that is
// already signed in. Tests steer the server with text commands, let the shared XMPPManager do the
// exchange, and then compare the server's report with the store and the current user. The managers
// are process-wide singletons, so what a test changes in them outlives the fixture unless it is
// put back.
class FriendsNetTest : public StoreTest
{
protected:
    // The order matters. The server must be listening before the guard reads its address and
    // ports, and the guard must have set the discovery up before the sign-in looks for a server.
    // If an assertion fails here, GoogleTest skips the test body but still runs TearDown, so
    // TearDown has to cope with an m_client that was not created.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        ASSERT_TRUE(signIn());
    }
    void TearDown() override
    {
        // The guard goes first: its destructor disconnects and drains the queues, and for that it
        // needs the server and the store, which are both still there. Resetting an empty pointer
        // does nothing, which covers a SetUp that failed early.
        m_client.reset();
        // The guard empties the pool before it disconnects. Clearing it again here, together with
        // the cached stanzas, removes whatever was added while the session was closing.
        XMPPManager::sharedInstance().pool().clear();
        XMPPManager::sharedInstance().iqCacheArray().clear();
        // The upgrade test installs an opener that refers to one of its local variables. Left in
        // the shared AppCenter, it would be called after that variable is gone.
        AppCenter::sharedInstance().setUpgradeWindowOpener(nullptr);
        StoreTest::TearDown();
    }

    // Selects the account first, then connects with the same phone number and password. It can be
    // called again after a disconnect, which is how the test of the signed-out account comes back
    // online.
    bool signIn()
    {
        useAccount(kPhone, kAccount, kPassword);
        return connectProgram(kPhone, kPassword);
    }

    // Asks AppCenter afresh on each call, so a check that follows a new sign-in reads the user
    // that is current then, with the anchors and tags it holds at that moment.
    static AppUserPtr me() { return AppCenter::sharedInstance().appUser(); }

    // Turns the asynchronous friend list request into a blocking call and returns the text handed
    // to the handler. Because the function returns a value it can not use ASSERT_TRUE; a timeout
    // is recorded as a failure and an empty string comes back. Once it returns, the exchange is
    // over, so tests also use it to order their checks after earlier traffic.
    QString friendList()
    {
        std::optional<QString> step;
        XMPPManager::sharedInstance().getFriendList([&](const QString& text) { step = text; });
        EXPECT_TRUE(waitUntil([&] { return step.has_value(); }, 10000));
        return step.value_or(QString());
    }

    // Reads the friends from the local store, not from the server, so it shows what the client
    // really saved. Sorting makes the comparisons independent of the order in which the store
    // returns its rows.
    QStringList friendIds()
    {
        QStringList ids;
        for (const AppUserPtr& user : store().getAllFriends())
            ids << user->profileId;
        ids.sort();
        return ids;
    }

    // Declared before m_client, so that it is destroyed after it: the guard's destructor still
    // closes a connection to this server.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

} // namespace

// Follows the anchor through two rounds. Two added friends give a request with since=0 that
// returns two rows and leaves anchor 2. The removal is the third change, so the next request
// carries since=2, returns one row and leaves anchor 3. The relation list is then checked in the
// same way, with an anchor of its own.
TEST_F(FriendsNetTest, FriendsAndRelationsSynchroniseByAnchorsFirstInFullThenIncrementally)
{
    m_server.command(QStringLiteral("contact-friend 13800000001 200002@q 乙 - 2 13800000002 1"));
    m_server.command(QStringLiteral("contact-friend 13800000001 200003@q 丙 - 1 13800000003 1"));
    EXPECT_EQ(friendList(), QStringLiteral("完成获取好友请求！ "));
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("0003 since=0 rows=2")).isEmpty());
    EXPECT_EQ(friendIds(), (QStringList{QStringLiteral("200002"), QStringLiteral("200003")}));
    EXPECT_EQ(me()->FriendListLastAnchor, QStringLiteral("2"));

    // Only the change since the stored anchor travels: one removal.
    m_server.command(QStringLiteral("contact-friend 13800000001 200003@q 丙 - 1 13800000003 2"));
    EXPECT_EQ(friendList(), QStringLiteral("完成获取好友请求！ "));
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("0003 since=2 rows=1")).isEmpty());
    EXPECT_EQ(friendIds(), QStringList{QStringLiteral("200002")});
    EXPECT_EQ(me()->FriendListLastAnchor, QStringLiteral("3"));

    // Relations: a known row, a row with a flag this client can not read, then a removal.
    m_server.command(
        QStringLiteral("contact-relation 13800000001 200002 老乙 乙 13800000002 0 1 - 2"));
    m_server.command(
        QStringLiteral("contact-relation 13800000001 200004 老丁 丁 13800000004 1 zz - 1"));
    // The handler's result is kept in an optional so that "not answered yet" differs from
    // "answered with false".
    std::optional<bool> rows;
    XMPPManager::sharedInstance().getPhoneBookRelationAndBlock(
        [&](const XmppRequestPtr&, bool ok) { rows = ok; });
    ASSERT_TRUE(waitUntil([&] { return rows.has_value(); }, 10000));
    EXPECT_TRUE(*rows);
    // Two relation rows were sent and one is stored. The row with the unreadable flag is left out,
    // yet the request as a whole still reports success and the other row is kept.
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 1);
    EXPECT_EQ(count(QStringLiteral("phone_contact"), QStringLiteral("_mobilePhone = ?"),
                    {QStringLiteral("13800000004")}),
              0);
    // The anchor's value is not assumed, just that it is set now and differs after the next
    // change.
    const QString relationAnchor = me()->PBRelationLastAnchor;
    EXPECT_FALSE(relationAnchor.isEmpty());

    // The same contact as before, with 2 where 1 stood: the row is now a removal, and the table is
    // expected to be empty afterwards.
    m_server.command(
        QStringLiteral("contact-relation 13800000001 200002 老乙 乙 13800000002 0 2 - 2"));
    // Without the reset the wait below would end at once on the previous answer, and the store
    // would be checked too early.
    rows.reset();
    XMPPManager::sharedInstance().getPhoneBookRelationAndBlock(
        [&](const XmppRequestPtr&, bool ok) { rows = ok; });
    ASSERT_TRUE(waitUntil([&] { return rows.has_value(); }, 10000));
    EXPECT_TRUE(*rows);
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 0);
    EXPECT_NE(me()->PBRelationLastAnchor, relationAnchor);
}

// A refused upload must lose nothing: the anchor stays empty and both marked rows stay marked. The
// next push then uploads the same two rows, and after acceptance the marks are closed.
TEST_F(FriendsNetTest, RefusedPhoneBookUploadKeepsTheChangesForTheNextOne)
{
    auto changed = std::make_shared<AppPhoneUser>();
    changed->recordID = QStringLiteral("1");
    changed->name = QStringLiteral("老王");
    changed->mobilePhone = QStringLiteral("13911112222");
    changed->modifyDate = QDateTime::currentDateTime();
    // A flag of 1 marks a contact as changed and -1 marks it as removed; 0 means there is nothing
    // to report. getPartScaleContact returns the rows that are still marked, which is why it
    // counts two here.
    changed->flag = 1;
    auto removed = std::make_shared<AppPhoneUser>();
    removed->recordID = QStringLiteral("2");
    removed->name = QStringLiteral("老李");
    removed->mobilePhone = QStringLiteral("13933334444");
    removed->modifyDate = QDateTime::currentDateTime();
    removed->flag = -1;
    ASSERT_TRUE(store().insertPhoneContactUseTransaction({changed, removed}));

    // The number is how many uploads are refused: the first push meets the refusal, the second one
    // is accepted.
    m_server.command(QStringLiteral("contact-refuse-uploads 1"));
    m_server.command(QStringLiteral("push 13800000001 phonebook anchor="));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("contact-upload")).isEmpty());
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("fullScale rows=2 refused")).isEmpty());
    // The refusal reaches the client after the upload; the next exchange orders after it.
    EXPECT_EQ(friendList(), QStringLiteral("完成获取好友请求！ "));
    EXPECT_TRUE(me()->PhoneBookLastAnchor.isEmpty());
    EXPECT_EQ(store().getPartScaleContact().size(), 2);

    m_server.command(QStringLiteral("clear-report"));
    m_server.command(QStringLiteral("push 13800000001 phonebook anchor="));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("fullScale rows=2 accepted")).isEmpty());
    // The server reports the acceptance when it sends its answer, while the client still has to
    // read it. The stored anchor is the sign that the client has done so, and the store is checked
    // after that.
    ASSERT_TRUE(waitUntil([&] { return !me()->PhoneBookLastAnchor.isEmpty(); }, 10000));
    EXPECT_TRUE(store().getPartScaleContact().isEmpty());
    // Of the two rows the changed one stays, now unmarked, and the one marked as removed is
    // deleted from the local table.
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 1);
    // Compares both ends: the server's copy holds 老王 with the uploaded fields and nothing of the
    // removed number, and its anchor is the one the client stored.
    const QString book = m_server.command(QStringLiteral("contact-phonebook 13800000001"));
    EXPECT_TRUE(book.contains(QStringLiteral("1,老王,13911112222,1"))) << book.toStdString();
    EXPECT_FALSE(book.contains(QStringLiteral("13933334444"))) << book.toStdString();
    EXPECT_TRUE(book.startsWith(QStringLiteral("OK anchor=") + me()->PhoneBookLastAnchor))
        << book.toStdString();
}

TEST_F(FriendsNetTest, RowsThePulledRelationListWroteAreUnmarkedByTheAcceptedUpload)
{
    // Relation rows carry no phone-book record id and no date.
    m_server.command(
        QStringLiteral("contact-relation 13800000001 200002 老乙 乙 13800000002 0 1 - 2"));
    m_server.command(
        QStringLiteral("contact-relation 13800000001 200003 老丙 丙 13800000003 1 3 - 1"));
    std::optional<bool> rows;
    XMPPManager::sharedInstance().getPhoneBookRelationAndBlock(
        [&](const XmppRequestPtr&, bool ok) { rows = ok; });
    ASSERT_TRUE(waitUntil([&] { return rows.has_value(); }, 10000));
    // A precondition for the rest: pulling the list left both rows marked, so the upload has two
    // marks to close.
    ASSERT_EQ(store().getPartScaleContact().size(), 2);

    m_server.command(QStringLiteral("push 13800000001 phonebook anchor="));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("fullScale rows=2 accepted")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !me()->PhoneBookLastAnchor.isEmpty(); }, 10000));
    EXPECT_TRUE(store().getPartScaleContact().isEmpty());
    // Both rows are still there with flag 0. The upload closed their marks without deleting them,
    // although they have no record id by which they could be told apart.
    EXPECT_EQ(count(QStringLiteral("phone_contact"), QStringLiteral("_flag = 0")), 2);
}

// The accepted answer may close a mark just as it was when the upload left. Record 1 was sent with
// flag 1 and is -1 by the time the answer comes, record 3 was sent with 0 and is now 1, and record
// 4 was not sent at all, so all three stay marked. Record 2 went out as -1 and did not change, so
// it is deleted.
TEST_F(FriendsNetTest, AMarkSetWhileAnUploadWaitsForItsAnswerStaysForTheNextUpload)
{
    // Builds a contact from plain literals. The name goes through fromUtf8 because it is Chinese;
    // the record id and the number are ASCII, for which Latin-1 is enough.
    const auto contact = [](const char* record, const char* name, const char* phone, qint64 flag) {
        auto c = std::make_shared<AppPhoneUser>();
        c->recordID = QString::fromLatin1(record);
        c->name = QString::fromUtf8(name);
        c->mobilePhone = QString::fromLatin1(phone);
        c->modifyDate = QDateTime::currentDateTime();
        c->flag = flag;
        return c;
    };
    ASSERT_TRUE(store().insertPhoneContactUseTransaction({contact("1", "老王", "13911112222", 1),
                                                          contact("2", "老李", "13933334444", -1),
                                                          contact("3", "老张", "13955556666", 0)}));

    // The server accepts the upload and reports it but keeps the answer back. This opens a
    // dependable gap between sending and answering in which the test can change the store.
    m_server.command(QStringLiteral("contact-hold-uploads on"));
    m_server.command(QStringLiteral("push 13800000001 phonebook anchor="));
    // Three rows although just two are marked: a full-scale upload carries the unmarked contact as
    // well.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("fullScale rows=3 accepted")).isEmpty());
    // While the answer is on its way: 老张 changes, 老王 is changed again to be removed, and a
    // new contact comes.
    ASSERT_TRUE(store().insertPhoneContactUseTransaction({contact("3", "老张", "13955556666", 1),
                                                          contact("1", "老王", "13911112222", -1),
                                                          contact("4", "老赵", "13977778888", 1)}));
    // Releases the answer. The changes above must be in the store before this line, or the test
    // would no longer cover a mark set during the wait.
    m_server.command(QStringLiteral("contact-hold-uploads off"));
    ASSERT_TRUE(waitUntil([&] { return !me()->PhoneBookLastAnchor.isEmpty(); }, 10000));

    // Each row becomes "record:flag", for example "1:-1", so that one comparison covers which
    // contacts are marked and how. Sorting removes the influence of the row order.
    QStringList marked;
    for (const AppPhoneUserPtr& c : store().getPartScaleContact())
        marked << QStringLiteral("%1:%2").arg(c->recordID).arg(c->flag);
    marked.sort();
    EXPECT_EQ(marked,
              (QStringList{QStringLiteral("1:-1"), QStringLiteral("3:1"), QStringLiteral("4:1")}))
        << "only the marks the answered upload carried are closed";
    EXPECT_EQ(count(QStringLiteral("phone_contact"), QStringLiteral("_recordID = ?"),
                    {QStringLiteral("2")}),
              0)
        << "the contact it carried as removed is gone";
}

// Covers both directions. The client's own invitation must reach the server with the invited jid;
// after that a request from the other account is accepted and the friend has to appear in the
// store.
TEST_F(FriendsNetTest, AcceptedFriendRequestBringsTheNewFriend)
{
    XMPPManager::sharedInstance().inviteNBUser(QStringLiteral("200002@q"));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("contact-add")).isEmpty());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("contact-add"))
                    .value(0)
                    .contains(QStringLiteral("jid=200002@q")));

    // The command answers with a status word followed by the thread; section(' ', 1) drops the
    // first word and keeps the rest.
    const QString thread =
        m_server.command(QStringLiteral("contact-request 13800000002 13800000001")).section(' ', 1);
    ASSERT_FALSE(thread.isEmpty());
    std::optional<bool> accepted;
    XMPPManager::sharedInstance().acceptFriendInvite(
        thread, [&](const XmppRequestPtr&, bool ok) { accepted = ok; });
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }, 10000));
    EXPECT_TRUE(*accepted);
    // The server's friend-list push makes the client negotiate by itself.
    ASSERT_TRUE(
        waitUntil([&] { return friendIds() == QStringList{QStringLiteral("200002")}; }, 10000));

    // The thread was used up by the first acceptance. Accepting it again must be reported as a
    // failure, and the handler must still be called, otherwise the caller would wait for nothing.
    std::optional<bool> again;
    XMPPManager::sharedInstance().acceptFriendInvite(
        thread, [&](const XmppRequestPtr&, bool ok) { again = ok; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }, 10000));
    EXPECT_FALSE(*again);
}

// Runs the requests one by one that bring the helper, the services, the configuration and the
// proxies, and checks where each result ends up: in the store, in the cache or in AppCenter.
TEST_F(FriendsNetTest, HelperServicesConfigurationAndProxiesArriveWithThePullSteps)
{
    std::optional<QString> helper;
    XMPPManager::sharedInstance().getHelperInfo([&](const QString& t) { helper = t; });
    ASSERT_TRUE(waitUntil([&] { return helper.has_value(); }, 10000));
    EXPECT_EQ(*helper, QStringLiteral("完成获取好友请求！ "));
    // The helper is saved as a user like a friend, told apart by its infoType, so it also shows up
    // in friendIds below.
    const AppUserPtr stored = store().loadUserInfo(QStringLiteral("sec.q"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->infoType, int(AppUser::InfoLittleHelper));
    // The helper's avatar is on the local server's own file server.
    EXPECT_TRUE(stored->portrait.startsWith(
        QStringLiteral("http://%1:%2/").arg(m_server.address()).arg(m_server.filePort())))
        << stored->portrait.toStdString();
    EXPECT_TRUE(friendIds().contains(QStringLiteral("sec.q")));
    EXPECT_TRUE(NBCacheManager::sharedInstance().userInfoDic().contains(QStringLiteral("sec.q")));

    m_server.command(QStringLiteral("service-set s1@service.q 新闻 http://p http://i 1"));
    m_server.command(QStringLiteral("service-set s2@service.q 天气 http://p http://i 2"));
    std::optional<QString> services;
    XMPPManager::sharedInstance().getServiceInfo([&](const QString& t) { services = t; });
    ASSERT_TRUE(waitUntil([&] { return services.has_value(); }, 10000));
    EXPECT_EQ(*services, QStringLiteral("完成获取服务信息请求！ "));
    EXPECT_EQ(store().loadAllService().size(), 2);
    // The tag counts the changes: two services set give S2, and the deletion further down gives
    // S3.
    EXPECT_EQ(me()->serviceETag, QStringLiteral("S2"));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("s1@service.q")));
    EXPECT_TRUE(
        NBCacheManager::sharedInstance().userInfoDic().contains(QStringLiteral("s1@service.q")));

    // A pushed removal goes through the same reader.
    m_server.command(QStringLiteral("service-delete s1@service.q"));
    m_server.command(QStringLiteral("service-push 13800000001 s1@service.q"));
    ASSERT_TRUE(waitUntil([&] { return store().loadAllService().size() == 1; }, 10000));
    EXPECT_EQ(me()->serviceETag, QStringLiteral("S3"));

    m_server.command(QStringLiteral("config-set conferenceMaxMember 500"));
    m_server.command(QStringLiteral("config-set atmax-count 3"));
    m_server.command(QStringLiteral("proxy-add proxy.q 127.0.0.1 7777"));
    AppCenter& center = AppCenter::sharedInstance();
    // AppCenter is shared by the whole process and may still hold values from earlier. Zeroing
    // both limits means that 500 and 3 can come from this configuration answer alone.
    center.setGroupMaxMembersNum(0);
    center.setAtMaxCount(0);
    XMPPManager::sharedInstance().getSystemConfiguration();
    XMPPManager::sharedInstance().getFileProxy();
    XMPPManager::sharedInstance().uploadAppVersion();
    EXPECT_TRUE(waitUntil([&] { return center.groupMaxMembersNum() == 500; }, 10000));
    // Has no wait of its own: the test counts on this value being set by the time the group limit
    // from the same configuration request is seen.
    EXPECT_EQ(center.atMaxCount(), 3);
    EXPECT_TRUE(waitUntil([&] { return center.fileProxyArray().size() == 1; }, 10000));
    // The version upload leaves nothing to check on the client, so the server's report is the
    // evidence that it arrived.
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("version-report")).isEmpty());
}

TEST_F(FriendsNetTest, OfferedUpgradeReachesTheWindowOnlyWithAWebAddress)
{
    // Keeps the opener's arguments together, so one optional tells both whether the window was
    // asked for and with what.
    struct Offer
    {
        QString url, desc;
        int mode;
        bool modal;
    };
    std::optional<Offer> offer;
    AppCenter::sharedInstance().setUpgradeWindowOpener(
        [&](const QString& url, const QString& desc, int mode, bool modal) {
            offer = Offer{url, desc, mode, modal};
        });
    // Puts the running program below the 2.0.0 that the server offers.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    m_server.command(QStringLiteral("upgrade-offer 2.0.0 2 https://example.test/t.deb 新版本"));
    m_server.command(QStringLiteral("push 13800000001 upgrade"));
    ASSERT_TRUE(waitUntil([&] { return offer.has_value(); }, 10000));
    EXPECT_EQ(offer->url, QStringLiteral("https://example.test/t.deb"));
    EXPECT_EQ(offer->desc, QStringLiteral("新版本"));
    // The server's 2 reaches the window as mode 1 and not modal: the number is translated on the
    // way, so the two must not be compared directly.
    EXPECT_EQ(offer->mode, 1);
    EXPECT_FALSE(offer->modal);

    // A compulsory offer of another address is no offer; the web address's offer that the
    // server answers next is the one that reaches the window.
    offer.reset();
    m_server.command(QStringLiteral("upgrade-offer 2.0.0 0 file:///bin/sh 强制"));
    // The push above already caused a check. Counting the lines first lets the wait recognise the
    // new check instead of being satisfied by the old one.
    const qsizetype checks = m_server.reportLines(QStringLiteral("upgrade-check")).size();
    XMPPManager::sharedInstance().checkUpdateInfo();
    ASSERT_TRUE(waitUntil(
        [&] { return m_server.reportLines(QStringLiteral("upgrade-check")).size() > checks; },
        10000));
    // That no window opens can not be waited for, so a valid offer follows. Had the file address
    // been passed on, the optional would already hold it, and the comparison of the addresses
    // below would fail.
    m_server.command(QStringLiteral("upgrade-offer 2.0.0 2 https://example.test/t2.deb 新版本"));
    XMPPManager::sharedInstance().checkUpdateInfo();
    ASSERT_TRUE(waitUntil([&] { return offer.has_value(); }, 10000));
    EXPECT_EQ(offer->url, QStringLiteral("https://example.test/t2.deb"));
    EXPECT_EQ(offer->mode, 1);
    // The compulsory offer was dropped completely: it did not leave the forced state behind in
    // AppCenter either.
    EXPECT_FALSE(AppCenter::sharedInstance().forceUpdate());
    // EXPECT_FALSE lets the test go on after a failure, so this line runs in that case too and
    // keeps a forced state from reaching the next test.
    AppCenter::sharedInstance().setForceUpdate(false);
}

// A recall has to hit exactly one message. The test places the same uuid in two conversations,
// recalls it in one of them and checks the other, then recalls a second message by its uuid alone.
// In between it sends notifications under foreign senders, which must not start a fetch.
TEST_F(FriendsNetTest, RecallCommandOnlyFromTheCommandServiceTurnsTheMessageIntoTheHint)
{
    AppMessagePtr message = AppMessage::sendingMsgWithContentType(
        AppMessage::Mix, QStringLiteral("200002@q"), QStringLiteral("chat"));
    message->msgId = 7;
    // Another conversation, stored first, holds a message under the same uuid: senders choose
    // their uuids.
    AppMessagePtr elsewhere = AppMessage::sendingMsgWithContentType(
        AppMessage::Mix, QStringLiteral("200003@q"), QStringLiteral("chat"));
    elsewhere->msgUuid = message->msgUuid;
    elsewhere->msgId = 8;
    ASSERT_TRUE(store().insertChatMsg(elsewhere));
    ASSERT_TRUE(store().insertChatMsg(message));
    // The handler holds its own share of the counter, so the counter lives as long as the
    // subscription does. It is atomic because the signal may be raised on another thread than the
    // one that polls here.
    auto hints = std::make_shared<std::atomic<int>>(0);
    Disposable subscription = NBChatBusinessEngine::shareInstance().racallCommandSignal().subscribe(
        [hints](const AppMessagePtr&) { ++*hints; });

    // This form names the uuid, then 200001@q/mac, and last the conversation 200002@q, which is
    // what separates the message from its twin. The command's answer carries the command id after
    // its first word.
    const QString id = m_server
                           .command(QStringLiteral("command-recall 13800000001 ") +
                                    message->msgUuid + QStringLiteral(" 200001@q/mac 200002@q"))
                           .section(' ', 1);
    // A command of unknown kind waits in the same queue; it must not keep the recall from being
    // acknowledged.
    m_server.command(QStringLiteral("command-raw 13800000001 unknown-thing"));
    // Neither a user nor another service may start a command fetch.
    m_server.command(QStringLiteral("command-notify 13800000001 200002@q"));
    m_server.command(QStringLiteral("command-notify 13800000001 upgrade.q"));
    m_server.command(QStringLiteral("command-notify 13800000001"));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("command-ack")).isEmpty());
    // Three notifications went out and one fetch followed, the one for the notification without a
    // named sender.
    EXPECT_EQ(m_server.reportLines(QStringLiteral("command-query")).size(), 1);
    const QStringList acks = m_server.reportLines(QStringLiteral("command-ack"));
    ASSERT_EQ(acks.size(), 1);
    // The trailing space makes sure that the whole id matches and not a longer id that begins with
    // it.
    EXPECT_TRUE(acks[0].contains(id + QStringLiteral(" ")));
    // Either quoting style is valid XML, so the check does not depend on how the stanza was
    // written out.
    EXPECT_TRUE(acks[0].contains(QStringLiteral("value=\"message-recall\"")) ||
                acks[0].contains(QStringLiteral("value='message-recall'")));
    EXPECT_TRUE(acks[0].contains(QStringLiteral("oper-status")));
    ASSERT_TRUE(waitUntil([&] { return hints->load() == 1; }, 10000));
    // The lookup takes the conversation along with the uuid. Since the uuid is held twice, it
    // alone would not say which copy is returned.
    const AppMessagePtr stored =
        store().getMsgWithMsgUuid(message->msgUuid, QStringLiteral("200002@q"));
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->contentType, message->contentType);
    const AppMessagePtr untouched =
        store().getMsgWithMsgUuid(message->msgUuid, QStringLiteral("200003@q"));
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->contentType, AppMessage::Mix);

    // The server's usual command names the message by its uuid alone: it is recalled in
    // whichever conversation holds it.
    AppMessagePtr plain = AppMessage::sendingMsgWithContentType(
        AppMessage::Mix, QStringLiteral("200003@q"), QStringLiteral("chat"));
    plain->msgId = 9;
    ASSERT_TRUE(store().insertChatMsg(plain));
    // Empties the report, so the acknowledgement awaited below can not be the first recall's.
    m_server.command(QStringLiteral("clear-report"));
    const QString plainId =
        m_server.command(QStringLiteral("command-recall 13800000001 ") + plain->msgUuid)
            .section(' ', 1);
    m_server.command(QStringLiteral("command-notify 13800000001"));
    EXPECT_TRUE(m_server.waitForReport(QStringLiteral("command-ack"))
                    .contains(QStringLiteral(" ") + plainId + QStringLiteral(" ")));
    // The counter keeps running across both recalls, so 2 means that the second one raised the
    // signal exactly once.
    ASSERT_TRUE(waitUntil([&] { return hints->load() == 2; }, 10000));
    subscription.dispose();
    const AppMessagePtr recalled =
        store().getMsgWithMsgUuid(plain->msgUuid, QStringLiteral("200003@q"));
    ASSERT_TRUE(recalled);
    EXPECT_EQ(recalled->contentType, AppMessage::Hint);
    // The second recall named no conversation but another uuid. The first message's twin sits in
    // the very same conversation and must still have its original content type.
    EXPECT_EQ(store().getMsgWithMsgUuid(message->msgUuid, QStringLiteral("200003@q"))->contentType,
              AppMessage::Mix);
}

// Collects the logs twice, first for a period without files and then for one that covers
// everything, and unpacks what was uploaded. The stanza sent beforehand puts a password and a code
// on the logged path; the archive must contain the marker line and neither of these values.
TEST_F(FriendsNetTest, LogCollectionUploadsAnArchiveOfThePeriodWithoutSecrets)
{
    UploadReceiver files(m_server.address());
    // Sends the upload to the receiver above instead of the devserver's file server, so the test
    // can look at the raw multipart body.
    XMPPManager::sharedInstance().XmppStream()->setFileDomain(files.base());
    LogUtility::sharedInstance().setLogDirectory();
    // Each test starts with a fresh data folder: the logger writes a new file there.
    LogUtility::sharedInstance().fileLogger()->rollLogFile();
    // Shows later that the archive really holds this session's log. Without it, an empty archive
    // would pass the checks for absent secrets.
    TLOG_INFO(QStringLiteral("collection marker line"));
    // A registration carries a password and an SMS code through the logged send and answer.
    std::optional<bool> sent;
    const QString id = AppCenter::sharedInstance().getRequestID();
    // What matters is that the stanza and its answer pass through the logging, so the test waits
    // for an answer but does not check whether it was a success.
    XMPPManager::sharedInstance().sendIQRequest(
        QStringLiteral("<iq type='set' id='%1' to='group.q'><operate xmlns='jabber:iq:group' "
                       "oper='add-profile'><item><table><h>tel,password,vc</h><r>13800000001,"
                       "secret-one,483920</r></table></item></operate></iq>")
            .arg(id),
        id, [&](const XmppRequestPtr&, bool ok) { sent = ok; });
    ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }, 10000));
    // Writes out the pending lines before the client packs the log files; otherwise the marker
    // could be missing from the archive.
    Log::flush();

    const QString format = QStringLiteral("yyyy-MM-dd_HH:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    // An inverted period finds no file: acknowledged with the error, nothing uploaded.
    m_server.command(QStringLiteral("command-logs 13800000001 %1 %2")
                         .arg(now.addDays(1).toString(format), now.addDays(-1).toString(format)));
    m_server.command(QStringLiteral("command-notify 13800000001"));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("command-ack"), 15000).isEmpty());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("command-ack"))
                    .value(0)
                    .contains(QStringLiteral("0200301")));
    EXPECT_TRUE(files.received.isEmpty());

    // A period of centuries takes the log folder's files, nothing else.
    m_server.command(QStringLiteral("clear-report"));
    m_server.command(QStringLiteral("command-logs 13800000001 1900-01-01_00:00:00 "
                                    "2999-01-01_00:00:00"));
    m_server.command(QStringLiteral("command-notify 13800000001"));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("command-ack"), 20000).isEmpty());
    const QString ack = m_server.reportLines(QStringLiteral("command-ack")).value(0);
    EXPECT_TRUE(ack.contains(QStringLiteral("log-file-url"))) << ack.toStdString();
    EXPECT_TRUE(ack.contains(QStringLiteral("http://files/log&lt;1"))) << ack.toStdString();
    ASSERT_EQ(files.received.size(), 1);
    const QByteArray body = files.received.first().body;
    // Cuts the archive out of the multipart body: it begins at the zip signature and ends before
    // the closing boundary. The last "\r\n--" is taken because the same bytes may occur inside the
    // compressed data. With start 120 and end 920 the file gets 800 bytes.
    const qsizetype start = body.indexOf("PK\x03\x04");
    const qsizetype end = body.lastIndexOf("\r\n--");
    ASSERT_GE(start, 0);
    const QString path =
        TestSupport::freshDir(QStringLiteral("archive")) + QStringLiteral("/l.zip");
    QFile zip(path);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(body.mid(start, end - start));
    zip.close();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    const QString text = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("collection marker line")));
    // Besides the password, the account token must be absent as well; it is read at run time,
    // since it is no fixed literal.
    for (const QString& secret : {kPassword, LogUtility::getAccountToken()})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("483920"))) << "the SMS code reached the log";
}

// The notice centre reads the history through the adapter the program installs at start.
TEST_F(FriendsNetTest, NoticeHistoryAdapterReportsAFailedRequestAsFailed)
{
    // Installs the adapter that shared() returns below; it stays in place for the whole process
    // until setShared(nullptr) at the end.
    NBNoticeHistoryRequests::install();
    NBNoticeHistory* history = NBNoticeHistory::shared();
    ASSERT_TRUE(history);
    m_server.command(QStringLiteral("notice-send 200001 周会 十点开会 200002"));
    // Holds the two answers separately, each empty until its handler has run. A sequence of -1 can
    // not be mistaken for an answered one.
    struct Outcome
    {
        std::optional<bool> records;
        std::optional<bool> newest;
        qint64 sequence = -1;
    };
    // Sends both history requests and waits until both have been answered, whatever the result.
    // The handlers share ownership of the outcome, so an answer that comes after the wait has
    // given up still writes into a living object.
    const auto ask = [&] {
        auto outcome = std::make_shared<Outcome>();
        history->getRNRecordWithRole(QStringLiteral("sender"), QStringLiteral("[1,20]"),
                                     [outcome](bool ok) { outcome->records = ok; });
        history->getMaxRNRNoticeSequenceWithRole(QStringLiteral("sender"),
                                                 [outcome](bool ok, qint64 sequence) {
                                                     outcome->newest = ok;
                                                     outcome->sequence = sequence;
                                                 });
        EXPECT_TRUE(waitUntil(
            [&] { return outcome->records.has_value() && outcome->newest.has_value(); }, 10000));
        return outcome;
    };
    // From here on the server answers this history query with an error until iq-clear lifts it.
    // The same two requests are then repeated, so the error is the one difference between the
    // rounds.
    ASSERT_EQ(m_server.command(QStringLiteral("iq-error history.q history.vane 0070703 403")),
              QStringLiteral("OK"));
    const auto refused = ask();
    EXPECT_EQ(refused->records, std::optional<bool>(false));
    EXPECT_EQ(refused->newest, std::optional<bool>(false));
    ASSERT_EQ(m_server.command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    const auto answered = ask();
    // The same adapter now reports success, and the one notice sent above gives the newest
    // sequence 1.
    EXPECT_EQ(answered->records, std::optional<bool>(true));
    EXPECT_EQ(answered->newest, std::optional<bool>(true));
    EXPECT_EQ(answered->sequence, 1);
    NBNoticeHistory::setShared(nullptr);
}

// Sends one notice to three accounts and has one of them read it, then asks for the records by
// role, for the counts and for the users. A second notice comes in from another account, so that
// sent and received ones can be told apart.
TEST_F(FriendsNetTest, NoticeToThreeRecipientsWithReadStates)
{
    const QString sent =
        m_server.command(QStringLiteral("notice-send 200001 周会 十点开会 200002 200003 200004"));
    // Takes just the second word of the answer, the notice's id; anything after it is ignored.
    const QString noticeId = sent.section(' ', 1, 1);
    ASSERT_EQ(noticeId, QStringLiteral("N1"));
    m_server.command(QStringLiteral("notice-read N1 200003"));
    m_server.command(QStringLiteral("notice-send 200002 通知 内容 200001"));

    std::optional<qint64> newest;
    XMPPManager::sharedInstance().getMaxRNRNoticeSequenceWithRole(QStringLiteral("sender"),
                                                                  [&](bool ok, qint64 s) {
                                                                      EXPECT_TRUE(ok);
                                                                      newest = s;
                                                                  });
    ASSERT_TRUE(waitUntil([&] { return newest.has_value(); }, 10000));
    // The server knows two notices by now, but the newest one in the sender's role is the first.
    // The second belongs to the receiver's role and has sequence 2.
    EXPECT_EQ(*newest, 1);

    // Plain flags are enough here: a request that reports false leaves its flag unset, so the wait
    // below runs out and the test fails.
    bool sentDone = false, receivedDone = false;
    XMPPManager::sharedInstance().getRNRecordWithRole(
        QStringLiteral("sender"), QStringLiteral("[1,20]"), [&](bool ok) { sentDone = ok; });
    XMPPManager::sharedInstance().getRNRecordWithRole(
        QStringLiteral("receiver"), QStringLiteral("[1,20]"), [&](bool ok) { receivedDone = ok; });
    ASSERT_TRUE(waitUntil([&] { return sentDone && receivedDone; }, 10000));
    EXPECT_TRUE(store().fetchRNotificationWithSequence(1, NBNotifyMsg::Sent));
    const auto received = store().fetchRNotificationWithSequence(2, NBNotifyMsg::Received);
    ASSERT_TRUE(received);
    // For a received notice subUser names the account that sent it.
    EXPECT_EQ(received->subUser, QStringLiteral("200002"));

    const QString id = AppCenter::sharedInstance().getRequestID();
    std::optional<QStringList> numbers;
    XMPPManager::sharedInstance().getRNoticeStatusNumbers(
        QStringLiteral("<iq type='get' to='relnotice.q' id='%1'><query xmlns='relnotice.vane' "
                       "oper='status' id='N1'/></iq>")
            .arg(id),
        id, [&](const QStringList& n) { numbers = n; });
    ASSERT_TRUE(waitUntil([&] { return numbers.has_value(); }, 10000));
    // The first number counts the readers and the second the others: of three recipients 200003
    // has read the notice, which gives 1 and 2.
    EXPECT_EQ(*numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    const QString usersId = AppCenter::sharedInstance().getRequestID();
    std::optional<QVariantList> users;
    XMPPManager::sharedInstance().getRNoticeStatusUsers(
        QStringLiteral("<iq type='get' to='relnotice.q' id='%1'><query xmlns='relnotice.vane' "
                       "oper='users' id='N1'/></iq>")
            .arg(usersId),
        usersId, [&](const QVariantList& u) { users = u; });
    ASSERT_TRUE(waitUntil([&] { return users.has_value(); }, 10000));
    ASSERT_EQ(users->size(), 4);
    // The answer is a list of four entries, and the users who have read the notice are a list of
    // their own in the last one.
    const QVariantList readers = users->at(3).toList();
    ASSERT_EQ(readers.size(), 1);
    EXPECT_EQ(readers[0].value<AppUserPtr>()->account, QStringLiteral("200003"));

    // A failed request still answers the handler.
    std::optional<QStringList> failed;
    // No notice N9 exists, so the server has nothing to count. The handler gets an empty list,
    // which is how a caller recognises the failure.
    const QString missingId = AppCenter::sharedInstance().getRequestID();
    XMPPManager::sharedInstance().getRNoticeStatusNumbers(
        QStringLiteral("<iq type='get' to='relnotice.q' id='%1'><query xmlns='relnotice.vane' "
                       "oper='status' id='N9'/></iq>")
            .arg(missingId),
        missingId, [&](const QStringList& n) { failed = n; });
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }, 10000));
    EXPECT_TRUE(failed->isEmpty());
}

// Follows a friend request through both accounts: a second terminal asks, the helper's message is
// stored on this side, the client accepts with the stored thread, and the terminal receives the
// acceptance. Both the stored message and the returned packet are checked field by field.
TEST_F(FriendsNetTest, FriendRequestComesThroughTheLittleHelperAndItsAnswerGoesBack)
{
    // The user agent stores what arrives.
    NBUserAgent::sharedInstance();
    // A second signed-in account beside the program's own. It sends and reads stanzas directly,
    // since the shared XMPPManager serves just one user.
    RawTerminal requester(m_server);
    ASSERT_FALSE(
        requester.signIn(QStringLiteral("13800000002"), QStringLiteral("secret-two")).isEmpty());
    // The thread is chosen by the requester. It must come back unchanged in the stored request,
    // because the acceptance refers to it.
    requester.send(QStringLiteral("<iq to='contact.q' type='set' id='add-1'><contact "
                                  "xmlns='contact.vane' action='add'><item thread='t-42' "
                                  "jid='200001@q'/></contact></iq>"));
    // The helper's message is stored in its conversation as a request awaiting an answer.
    std::shared_ptr<NBInteractionMsg> request;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QVariantMap> rows =
                sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = 'sec.q'"));
            if (rows.isEmpty())
                return false;
            // A stored message of another kind makes the cast return null, and the wait goes on
            // until the row can be read as an interaction message.
            request = std::dynamic_pointer_cast<NBInteractionMsg>(store().getMsgWithMsgUuid(
                rows.first().value(QStringLiteral("_msgUuid")).toString()));
            return request != nullptr;
        },
        10000));
    EXPECT_EQ(request->type, NBInteractionMsg::FriendRequest);
    EXPECT_EQ(request->statusType, NBInteractionMsg::Awaiting);
    EXPECT_EQ(request->thread, QStringLiteral("t-42"));
    EXPECT_EQ(request->profileId, QStringLiteral("200002"));
    EXPECT_EQ(request->phoneNumber, QStringLiteral("13800000002"));

    std::optional<bool> accepted;
    XMPPManager::sharedInstance().acceptFriendInvite(
        request->thread, [&](const XmppRequestPtr&, bool ok) { accepted = ok; });
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }, 10000));
    EXPECT_TRUE(*accepted);
    // The requester hears the acceptance from the helper, and both friend lists move.
    XMLElementPtr answer;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Empties the terminal's queue on each round and keeps the last message that comes
            // from the helper; other stanzas that arrive in between are skipped.
            for (XMLElementPtr element = requester.next(100); element;
                 element = requester.next(100)) {
                if (element->name() == QLatin1String("message") &&
                    element->attribute(QStringLiteral("from")) == QLatin1String("sec.q"))
                    answer = element;
            }
            return answer != nullptr;
        },
        10000));
    const XMLElementPtr body = answer->elementForName(QStringLiteral("body"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->attribute(QStringLiteral("type")), QStringLiteral("15"));
    // The body's text is the package, whose text is the contact service's packet.
    const XMLElementPtr package = XMLElement::parse(body->stringValue());
    ASSERT_TRUE(package) << body->stringValue().toStdString();
    // The packet is wrapped twice as escaped text, so each layer has to be parsed by itself:
    // parsing the body's text gives the package, and parsing the package's text gives the packet.
    const XMLElementPtr packet = XMLElement::parse(package->stringValue());
    ASSERT_TRUE(packet) << package->stringValue().toStdString();
    EXPECT_EQ(packet->attribute(QStringLiteral("from")), QStringLiteral("contact.q"));
    const XMLElementPtr contact = packet->elementForName(QStringLiteral("contact"));
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->attribute(QStringLiteral("action")), QStringLiteral("accept"));
    // Seen from the requester, the contact in the packet is the account that accepted.
    EXPECT_EQ(contact->elementForName(QStringLiteral("item"))->attribute(QStringLiteral("jid")),
              QStringLiteral("200001@q"));
    // No friend list is requested here: the new friend has to appear through the client's own
    // reaction to the acceptance.
    ASSERT_TRUE(
        waitUntil([&] { return friendIds() == QStringList{QStringLiteral("200002")}; }, 10000));
}

// Runs the log collection with the server's own file server as the target. The address in the
// acknowledgement is checked by downloading the archive again and unpacking it.
TEST_F(FriendsNetTest, LogArchiveGoesUpToTheServersFileServerWithoutSecrets)
{
    // The server list named the devserver's file server; nothing is redirected here.
    EXPECT_EQ(AppCenter::sharedInstance().fileDomain(),
              QStringLiteral("http://%1:%2").arg(m_server.address()).arg(m_server.filePort()));
    LogUtility::sharedInstance().setLogDirectory();
    LogUtility::sharedInstance().fileLogger()->rollLogFile();
    TLOG_INFO(QStringLiteral("served collection marker"));
    std::optional<bool> sent;
    const QString id = AppCenter::sharedInstance().getRequestID();
    XMPPManager::sharedInstance().sendIQRequest(
        QStringLiteral("<iq type='set' id='%1' to='group.q'><operate xmlns='jabber:iq:group' "
                       "oper='add-profile'><item><table><h>tel,password,vc</h><r>13800000001,"
                       "secret-one,591726</r></table></item></operate></iq>")
            .arg(id),
        id, [&](const XmppRequestPtr&, bool ok) { sent = ok; });
    ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }, 10000));
    Log::flush();

    m_server.command(QStringLiteral("command-logs 13800000001 1900-01-01_00:00:00 "
                                    "2999-01-01_00:00:00"));
    m_server.command(QStringLiteral("command-notify 13800000001"));
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("command-ack"), 20000).isEmpty());
    const QString ack = m_server.reportLines(QStringLiteral("command-ack")).value(0);
    EXPECT_TRUE(ack.contains(QStringLiteral("log-file-url"))) << ack.toStdString();
    const QString upload = m_server.reportLines(QStringLiteral("http-upload")).value(0);
    ASSERT_TRUE(upload.endsWith(QStringLiteral(" ok"))) << upload.toStdString();
    // Takes the text after "id=" up to the next space: from a line such as "x id=7 y ok" this
    // gives "7".
    const QString fileId = upload.section(QStringLiteral("id="), 1).section(u' ', 0, 0);
    // The address handed back is where the server keeps the archive.
    EXPECT_TRUE(ack.contains(QStringLiteral("fileId=") + fileId)) << ack.toStdString();

    const QByteArray archive =
        download(m_server, QStringLiteral("/FileTransfer/down?fileId=") + fileId);
    // An empty result from a failed download stops the test here, before the search for secrets
    // could pass on nothing.
    ASSERT_TRUE(archive.startsWith("PK\x03\x04"));
    const QString text = unzippedText(archive);
    // Checked before the secrets for the same reason: a failed unzip gives an empty text, which
    // this line catches.
    EXPECT_TRUE(text.contains(QStringLiteral("served collection marker")));
    for (const QString& secret :
         {kPassword, LogUtility::getAccountToken(), QStringLiteral("591726")})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

TEST_F(FriendsNetTest, BannersFollowTheirTagThroughTheBlockRequest)
{
    m_server.command(QStringLiteral("banner-set b1 http://ad/1.png http://go/1 1"));
    m_server.command(QStringLiteral("banner-set b2 http://ad/2.png http://go/2 2"));
    // Each call waits for its own answer and returns whether the request succeeded and whether the
    // list changed. A timeout gives the same pair as a refusal, but by then the failed EXPECT_TRUE
    // has already marked the test.
    const auto fetch = [&] {
        std::optional<std::pair<bool, bool>> outcome;
        XMPPManager::sharedInstance().getAdvertiseWithBlock([&](bool ok, bool changed) {
            outcome = {ok, changed};
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(std::pair{false, false});
    };
    EXPECT_EQ(fetch(), (std::pair{true, true}));
    // The tag moves with each change on the server: two banners set give A2 and the deletion gives
    // A3. A fetch without news in between does not move it.
    EXPECT_EQ(me()->adETag, QStringLiteral("A2"));
    EXPECT_EQ(me()->adIntervalTime, QStringLiteral("5"));
    EXPECT_EQ(count(QStringLiteral("ad_info")), 2);

    // Nothing new: a change list without items.
    EXPECT_EQ(fetch(), (std::pair{true, false}));
    m_server.command(QStringLiteral("banner-delete b1"));
    EXPECT_EQ(fetch(), (std::pair{true, true}));
    EXPECT_EQ(count(QStringLiteral("ad_info")), 1);
    EXPECT_EQ(me()->adETag, QStringLiteral("A3"));

    // A refused request reports failure and keeps the tag.
    m_server.command(QStringLiteral("iq-error service.q service.vane 0000500 500 down"));
    EXPECT_EQ(fetch(), (std::pair{false, false}));
    EXPECT_EQ(me()->adETag, QStringLiteral("A3"));
}

// Arms refusals for the phone book and an error for the file server, then checks that one reset
// lifts both.
TEST_F(FriendsNetTest, ResetPutsTheAccountServicesAndTheFileServerBack)
{
    auto contact = std::make_shared<AppPhoneUser>();
    contact->recordID = QStringLiteral("1");
    contact->name = QStringLiteral("老王");
    contact->mobilePhone = QStringLiteral("13911112222");
    contact->modifyDate = QDateTime::currentDateTime();
    contact->flag = 1;
    ASSERT_TRUE(store().insertPhoneContactUseTransaction({contact}));
    // Five refusals are armed and none is used before the reset, so the upload at the end can be
    // accepted only if the reset has dropped the remaining ones.
    m_server.command(QStringLiteral("contact-refuse-uploads 5"));
    m_server.command(QStringLiteral("file-reply status 500"));
    // Confirms that the error is in force; otherwise the 200 after the reset would prove nothing.
    EXPECT_EQ(uploadStatus(m_server), QByteArray("HTTP/1.1 500 Internal Server Error"));
    EXPECT_EQ(m_server.command(QStringLiteral("reset")), QStringLiteral("OK"));
    EXPECT_EQ(uploadStatus(m_server), QByteArray("HTTP/1.1 200 OK"));
    m_server.command(QStringLiteral("push 13800000001 phonebook anchor="));
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("rows=1 accepted")).isEmpty());
}

TEST_F(FriendsNetTest, ServiceRequestWithAHandlerTellsWhetherTheListChanged)
{
    // Works like the banner test's helper: one request, one pair of success and change, and a
    // recorded failure when no answer comes.
    const auto fetch = [&] {
        std::optional<std::pair<bool, bool>> outcome;
        XMPPManager::sharedInstance().getServiceWithBlock([&](bool ok, bool changed) {
            outcome = {ok, changed};
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(std::pair{false, false});
    };
    m_server.command(QStringLiteral("service-set s1@service.q 新闻 http://p http://i 1"));
    EXPECT_EQ(fetch(), (std::pair{true, true}));
    EXPECT_EQ(store().loadAllService().size(), 1);
    // Nothing changed since the first fetch, so the request succeeds but reports no change.
    EXPECT_EQ(fetch(), (std::pair{true, false}));
    m_server.command(QStringLiteral("iq-error service.q service.vane 0000500 500 down"));
    EXPECT_EQ(fetch(), (std::pair{false, false}));
    // The refused request leaves the tag of the last successful answer, so a later request can
    // carry on from there.
    EXPECT_EQ(me()->serviceETag, QStringLiteral("S1"));
}

// Takes the account offline, lets a request arrive, and signs in again to receive it. A second
// round offline and online then shows that the server does not deliver the same request twice.
TEST_F(FriendsNetTest, FriendRequestToAnAccountSignedOutWaitsForItsNextSignIn)
{
    NBUserAgent::sharedInstance();
    XMPPManager::sharedInstance().disconnect();
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    // Signed out as far as the server knows.
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_server.streams()
                .filter(QStringLiteral("account=13800000001 state=signed-in"))
                .isEmpty();
        },
        10000));
    const QString thread =
        m_server.command(QStringLiteral("contact-request 13800000002 13800000001")).section(' ', 1);
    // The value terminals=0 says that the invitation reached nobody, so the message found after
    // the sign-in must come from what the server kept.
    EXPECT_FALSE(m_server
                     .reportLines(QStringLiteral("helper-relay 13800000001 invite thread=") +
                                  thread + QStringLiteral(" terminals=0"))
                     .isEmpty());
    // Queries the table again on each call, so the same helper serves for the check that nothing
    // is stored and for the wait after the sign-in.
    const auto stored = [] {
        return sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = 'sec.q'"));
    };
    EXPECT_TRUE(stored().isEmpty());

    ASSERT_TRUE(signIn());
    ASSERT_TRUE(waitUntil([&] { return !stored().isEmpty(); }, 10000));
    const auto request = std::dynamic_pointer_cast<NBInteractionMsg>(
        store().getMsgWithMsgUuid(stored().first().value(QStringLiteral("_msgUuid")).toString()));
    ASSERT_TRUE(request);
    // The request keeps the thread it was created with while it waits, so it can still be accepted
    // after the sign-in.
    EXPECT_EQ(request->thread, thread);
    EXPECT_EQ(request->profileId, QStringLiteral("200002"));
    // Handed over once.
    XMPPManager::sharedInstance().disconnect();
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_server.streams()
                .filter(QStringLiteral("account=13800000001 state=signed-in"))
                .isEmpty();
        },
        10000));
    // Removes the lines of the first delivery, so that a headline found after the next sign-in
    // would have to be a second one.
    m_server.command(QStringLiteral("clear-report"));
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("headline")).isEmpty());
}
