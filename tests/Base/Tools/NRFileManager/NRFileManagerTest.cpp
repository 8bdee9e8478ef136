/*
 * Exercises the bookkeeping around file transfers without starting one: the manager's lists and
 * task tables, the status rules, the speed text, the HTTP operation's tag and the upload address.
 * The manager tests share one process-wide instance and fill its lists and tables directly through
 * the references its accessors return, so the fixture empties it before and after each test. The
 * status tests run through tables of states, and the speed tests move time by hand through a
 * captured variable.
 */
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Base/Tools/NRFileManager/NRHttpOperation.h"
#include "Base/Tools/NRFileManager/NRSpeedWindow.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/Clock.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<NBChatFileMsg> fileMsg(qint64 id, const QString& url, const QString& sid = {})
{
    auto message = std::make_shared<NBChatFileMsg>();
    message->msgId = id;
    message->fileUrl = url;
    message->fileSid = sid;
    return message;
}

// Stands in for a transfer or request and counts cancels, to tell one from none or two.
class CountingTask : public NRFileTask
{
public:
    void cancel() override { ++cancels; }
    int cancels = 0;
};

// The manager is one per process: every test starts from empty lists and tables.
class NRFileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // removeAllFileArray() cancels and empties the task tables but leaves the incoming single-chat
    // list as it is, so the message lists are emptied here one by one. Otherwise an address added
    // by one test would count as a duplicate in the next.
    static void clear()
    {
        NRFileManager& m = NRFileManager::shareInstance();
        m.removeAllFileArray();
        m.xmppSingleInFileMsgArray().clear();
        m.xmppGroupInFileMsgArray().clear();
        m.xmppSingleOutMsgArray().clear();
    }

    NRFileManager& manager = NRFileManager::shareInstance();
};

TEST_F(NRFileManagerTest, FileAreaListsKeepOneEntryPerAddress)
{
    const QString announced = QStringLiteral("[文件]");
    EXPECT_TRUE(NRFileManager::isContainsOffLineFileArray({}, fileMsg(1, announced)));
    EXPECT_FALSE(NRFileManager::isContainsOffLineFileArray({}, fileMsg(1, QStringLiteral("u1"))));

    // The first message takes u1. Message 2 repeats the address and message 3 carries the
    // announced text, which counts as contained even in an empty list, so both are dropped and id
    // 1 stays. The group chat has a list of its own and accepts u1 again.
    manager.addOffLineFileToSingleChat(fileMsg(1, QStringLiteral("u1")));
    manager.addOffLineFileToSingleChat(fileMsg(2, QStringLiteral("u1")));
    manager.addOffLineFileToSingleChat(fileMsg(3, announced));
    manager.addOffLineFileToGroupChat(fileMsg(4, QStringLiteral("u1")));
    ASSERT_EQ(manager.xmppSingleInFileMsgArray().size(), 1);
    EXPECT_EQ(manager.xmppSingleInFileMsgArray().first()->msgId, 1);
    EXPECT_EQ(manager.xmppGroupInFileMsgArray().size(), 1);

    // An undownloaded file-server file counts as incoming even with no transfer running.
    EXPECT_TRUE(manager.isHasInComingFile());
    // Removal goes by address: id 9 was never added, yet this message takes out the entry with id
    // 1.
    manager.removeOnLineFileFromSingleChat(fileMsg(9, QStringLiteral("u1")));
    EXPECT_TRUE(manager.xmppSingleInFileMsgArray().isEmpty());
    EXPECT_TRUE(manager.isHasInComingFile()) << "the group list still holds one";
    manager.xmppGroupInFileMsgArray().clear();
    EXPECT_FALSE(manager.isHasInComingFile());
}

TEST_F(NRFileManagerTest, LookUpsBySidAndById)
{
    // Ids and sids repeat on purpose: s1 names two incoming messages, and id 7 occurs once among
    // them and twice among the own sends, so the expectations below can tell which entry a lookup
    // picked.
    manager.xmppSingleInFileMsgArray() = {fileMsg(7, QStringLiteral("a"), QStringLiteral("s1")),
                                          fileMsg(8, QStringLiteral("b"), QStringLiteral("s1"))};
    manager.xmppSingleOutMsgArray() = {fileMsg(7, QStringLiteral("c"), QStringLiteral("s2")),
                                       fileMsg(7, QStringLiteral("d"), QStringLiteral("s3"))};
    EXPECT_EQ(manager.fileMsgBySid(QStringLiteral("s1"))->msgId, 7) << "the first match";
    EXPECT_EQ(manager.getMsgBySid(QStringLiteral("s1"))->fileUrl, QStringLiteral("a"));
    EXPECT_EQ(manager.fileMsgBySid(QStringLiteral("s2")), nullptr);
    EXPECT_EQ(manager.onLineOutFileMsgBySid(QStringLiteral("s3"))->fileUrl, QStringLiteral("d"));

    // Own sends win over incoming files, and within a list the last match.
    EXPECT_EQ(manager.fileMsgByMsgId(QStringLiteral("7"))->fileUrl, QStringLiteral("d"));
    // No own send has id 8, so the search goes on to the incoming list; id 9 is in neither and
    // gives null.
    EXPECT_EQ(manager.fileMsgByMsgId(QStringLiteral("8"))->fileUrl, QStringLiteral("b"));
    EXPECT_EQ(manager.fileMsgByMsgId(QStringLiteral("9")), nullptr);
}

TEST_F(NRFileManagerTest, SwitchListAndForwarding)
{
    manager.addFileSwitchArray(QStringLiteral("-5"));
    manager.addFileSwitchArray(QStringLiteral("-5"));
    EXPECT_TRUE(manager.isSwitchFileMessage(QStringLiteral("-5")));
    EXPECT_FALSE(manager.isSwitchFileMessage(QStringLiteral("5")));

    const QString peer = QStringLiteral("p@q");
    EXPECT_TRUE(manager.getForwardingFileDicWithJid(peer).isEmpty());
    manager.addForwardingfilePathWithPath(QStringLiteral("/a"), peer);
    manager.addForwardingfilePathWithPath(QStringLiteral("/b"), peer);
    manager.addForwardingfilePathWithPath(QStringLiteral("/a"), peer);
    EXPECT_EQ(manager.getForwardingFileDicWithJid(peer),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    manager.removeForwardingFileDicWithJid(peer);
    EXPECT_TRUE(manager.getForwardingFileDicWithJid(peer).isEmpty());
}

TEST_F(NRFileManagerTest, SignOutStopsEveryTransferAndRequest)
{
    auto send = std::make_shared<CountingTask>();
    auto receive = std::make_shared<CountingTask>();
    auto upload = std::make_shared<CountingTask>();
    auto download = std::make_shared<CountingTask>();
    EXPECT_FALSE(manager.isHasOutGoingFile());
    manager.afnOutgoingDic().insert(QStringLiteral("12"), upload);
    EXPECT_TRUE(manager.isHasOutGoingFile());
    manager.getXmppOutFileTransferDic().insert(QStringLiteral("s1"), send);
    manager.getXmppInFileTransferDic().insert(QStringLiteral("s2"), receive);
    manager.afnInComingDic().insert(QStringLiteral("http://f/x"), download);
    manager.getXmppInFileSocktsIQDic().insert(QStringLiteral("s2"),
                                              std::make_shared<XMLElement>(QStringLiteral("iq")));
    manager.xmppSingleInFileMsgArray().append(fileMsg(1, QStringLiteral("u")));

    manager.removeAllFileArray();
    // Exactly one cancel per task: emptying a table without cancelling would leave the count at 0.
    for (const auto& task : {send, receive, upload, download})
        EXPECT_EQ(task->cancels, 1);
    EXPECT_FALSE(manager.isHasOutGoingFile());
    EXPECT_TRUE(manager.getXmppInFileTransferDic().isEmpty());
    EXPECT_TRUE(manager.afnInComingDic().isEmpty());
    EXPECT_TRUE(manager.getXmppInFileSocktsIQDic().isEmpty());
    EXPECT_EQ(manager.xmppSingleInFileMsgArray().size(), 1) << "the lists stay";
}

TEST(NRFileStatusTest, FailureStatesPreferWhatWasRecorded)
{
    const std::optional<int> none;
    // Each row holds a recorded state, the transfer's own state and the three failure states
    // expected. Recorded 6 and 7 survive in all three columns, while 3, 5 and 8 survive for online
    // transfers and become 7 for HTTP. Recorded 9 shows that receiving looks at both inputs: with
    // own state 2 it stays 9, with own state 9 it becomes 5.
    const struct
    {
        std::optional<int> stored;
        int own;
        int receive;
        int onlineSend;
        int http;
    } cases[] = {
        {-1, 2, 5, 5, 5}, {0, 2, 5, 5, 5}, {1, 2, 5, 5, 5},    {2, 2, 5, 5, 5}, {9, 2, 9, 9, 5},
        {9, 9, 5, 9, 5},  {3, 2, 3, 3, 7}, {4, 9, 5, 4, 7},    {6, 2, 6, 6, 6}, {7, 2, 7, 7, 7},
        {8, 2, 8, 8, 7},  {5, 2, 5, 5, 7}, {none, 0, 5, 5, 5},
    };
    for (const auto& c : cases) {
        const QString name = QStringLiteral("stored %1 own %2")
                                 .arg(c.stored ? QString::number(*c.stored) : QStringLiteral("-"))
                                 .arg(c.own);
        EXPECT_EQ(NRFileStatus::failedReceiveState(c.stored, c.own), c.receive) << qPrintable(name);
        EXPECT_EQ(NRFileStatus::failedOnlineSendState(c.stored), c.onlineSend) << qPrintable(name);
        EXPECT_EQ(NRFileStatus::failedHttpState(c.stored), c.http) << qPrintable(name);
    }
    // The sweep covers both edges: 3 to 8 are ended, -1, 1, 2 and 9 are running, and 0 is neither.
    for (int state = -1; state <= 9; ++state) {
        const bool running = state == -1 || state == 1 || state == 2 || state == 9;
        EXPECT_EQ(NRFileStatus::isRunning(state), running) << state;
        EXPECT_EQ(NRFileStatus::isEnded(state), state >= 3 && state <= 8) << state;
    }
}

TEST(NRFileStatusTest, LateProgressOrRefusalNeverReopensAnEndedTransfer)
{
    for (int from = -1; from <= 9; ++from) {
        for (int to : {2, 5}) {
            // A fresh message for each pair keeps an ended state from an earlier pair from
            // blocking this one. From 7, both 2 and 5 are ignored; from 9, either is taken.
            NBChatFileMsg message;
            message.setFileStatus(from);
            message.setFileStatus(to);
            EXPECT_EQ(message.fileStatus(), NRFileStatus::isEnded(from) ? from : to)
                << from << " -> " << to;
        }
    }
}

TEST(NRSpeedWindowTest, SpeedChangesOncePerSecondOfTheInjectedClock)
{
    double now = 100.0;
    NRSpeedWindow window([&now] { return now; });
    // (seconds since the last step, bytes of the report) -> text shown with that report
    const struct
    {
        double advance;
        qint64 bytes;
        const char* text;
    } steps[] = {
        {0.0, 500, ""},          // the first second shows nothing
        {0.5, 500, ""},          //
        {0.5, 536, "2KB/S"},     // 1536 bytes in 1 s: "%0.0fKB" of 1.5
        {0.25, 9000, "2KB/S"},   // between two changes the last text stays
        {0.75, 1039576, "1M/S"}, // 1048576 bytes in the second window
        {2.0, 2046, "1023B/S"},  // 2046 bytes over 2 s
        {1.0, 0, "0B/S"},        {1.0, 3 * 1048576, "3M/S"},
    };
    for (const auto& step : steps) {
        // Time moves before the report, so a report's bytes count in the window it closes. The
        // 9000 bytes that arrive between two changes are carried along: 9000 + 1039576 = 1048576
        // over 0.25 + 0.75 s gives 1M/S.
        now += step.advance;
        EXPECT_EQ(window.addBytes(step.bytes), QString::fromLatin1(step.text))
            << "at " << now << " after " << step.bytes << " bytes";
    }
    EXPECT_EQ(window.speedText(), QStringLiteral("3M/S"));
}

TEST(NRSpeedWindowTest, ByDefaultTheWindowReadsTheServerClock)
{
    double now = 1.7e9;
    // The first lambda refers to the local `now`, so the process-wide source must be reset before
    // the test returns. The checks are EXPECTs, which let it run on to that reset even when one
    // fails.
    Clock::setSourceForTesting([&now] { return now; }, [] { return qint64(0); });
    NRSpeedWindow window;
    EXPECT_EQ(window.addBytes(4096), QString());
    now += 2.0;
    // The first report counts too: 8192 bytes over 2 s are 4096 per second.
    EXPECT_EQ(window.addBytes(4096), QStringLiteral("4KB/S"));
    Clock::resetForTesting();
}

TEST(NRHttpOperationTest, SettingNoTagKeepsTheAttachedObject)
{
    std::unique_ptr<HttpClient> client = HttpClient::create();
    NRHttpOperation operation(*client);
    auto message = fileMsg(7, QStringLiteral("u"));
    operation.setTagObj(message);
    // A null tag is ignored, so an attached object cannot be detached this way.
    operation.setTagObj(nullptr);
    EXPECT_EQ(operation.tagObj(), message);
}

TEST(URLCenterUploadTest, OfflineFileAddressKeepsItsDoubleAmpersands)
{
    // Just the last part of the path goes into the address, percent-encoded as UTF-8: the two
    // characters become three bytes each and the space %20, while the folder names do not appear.
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(URLCenter::publicIMFileAddress(QStringLiteral("http://127.0.0.9:8080"),
                                             QStringLiteral("P-me"),
                                             QStringLiteral("/home/u/文件 夹/报告 1.pdf"), md5),
              QStringLiteral("http://127.0.0.9:8080/upload?category=pub&&type=im&&profileId=P-me"
                             "&&fileName=%E6%8A%A5%E5%91%8A%201.pdf&&hashCode=") +
                  md5);
}

} // namespace
