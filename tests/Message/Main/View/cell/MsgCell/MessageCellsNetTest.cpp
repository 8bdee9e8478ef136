// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/cell/MsgCell/ChatMixCell.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kGroup = QStringLiteral("G7@conference.q");

// Group rows of senders the directory cache does not know yet, shown while signed in to the
// local server.
class MessageCellsNetTest : public StoreTest
{
protected:
    // The server must be listening before the client guard is built from it, hence the order here.
    // A failed start ends SetUp at the assertion and leaves m_client null, which the reset in
    // TearDown accepts.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
    }
    // Undoes SetUp in reverse: the client guard goes while the server object still exists. The
    // cache is a singleton, so it is cleared here; a sender learnt in one test would otherwise
    // break the "not known yet" assertions at the start of the next.
    void TearDown() override
    {
        m_client.reset();
        NBCacheManager::sharedInstance().clearAllCacheData();
        StoreTest::TearDown();
    }

    bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA,
                   [](AppUser& user) { user.nickName = QStringLiteral("测试甲"); });
        return connectProgram(kPhoneA, kPasswordA);
    }

    // Builds a received group row: fromUser is the group and subUser the member who wrote it, the
    // account the profile requests are counted by. The id also goes into the text and the uuid, so
    // a new id gives a distinct message.
    static AppMessagePtr groupMessage(qint64 id, const QString& sender)
    {
        auto mix =
            std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(AppMessage::Mix));
        mix->appendText(QStringLiteral("第%1条").arg(id));
        mix->msgType = QStringLiteral("groupchat");
        mix->fromUser = kGroup;
        mix->toUser = QStringLiteral("200001@q");
        mix->subUser = sender;
        mix->msgId = id;
        mix->msgUuid = QStringLiteral("g-%1").arg(id);
        mix->msgDate = QDateTime::currentDateTime();
        mix->cellHeight = 60;
        return mix;
    }

    // Counts over the whole report of the server, so the result is a running total and not the
    // number since the last call. The account is matched as a substring of the line, so the
    // accounts used in one test must not contain each other.
    int profileRequestsFor(const QString& account)
    {
        int count = 0;
        for (const QString& line : m_server.reportLines(QStringLiteral("get-profile-summary"))) {
            if (line.startsWith(QLatin1String("tcp ")) && line.contains(account))
                ++count;
        }
        return count;
    }

    // Declared before m_client, so it is destroyed after the guard that was built from it.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(MessageCellsNetTest, UnknownSenderIsAskedForOnceAndEveryWaitingRowShowsHim)
{
    ASSERT_TRUE(signInA());
    ASSERT_FALSE(NBCacheManager::sharedInstance().userInfoDic().contains(QStringLiteral("200002")));

    // Rows of one unknown sender configured, and configured again, as a scroll does before the
    // answer is in; one row is reused for a known sender meanwhile.
    const QRect frame(0, 0, 600, 60);
    std::vector<std::unique_ptr<ChatMixCell>> cells;
    for (int i = 0; i < 3; ++i)
        cells.push_back(std::make_unique<ChatMixCell>(frame, QStringLiteral("0_MixCellID")));
    // Nine configurations with ids 1 to 9 for one sender: round 2 with i = 2 gives 1 + 2 + 6 = 9.
    // No wait stands between them, so they all fall in the time before the answer is handled.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i)
            cells[size_t(i)]->configWithModel(
                groupMessage(1 + i + 3 * round, QStringLiteral("200002")));
    }
    // This sender goes into the cache before his row is configured, which is why the count of
    // requests for him stays at 0 below.
    auto known = std::make_shared<AppUser>();
    known->profileId = QStringLiteral("200009");
    known->account = known->profileId;
    known->Jid = QStringLiteral("200009@q");
    known->nickName = QStringLiteral("测试玖");
    NBCacheManager::sharedInstance().modifyUserInfoDic({known}, false);
    cells[2]->configWithModel(groupMessage(20, QStringLiteral("200009")));

    // Only the first two rows are waited for, since the third now shows another sender and must
    // not take this name.
    ASSERT_TRUE(waitUntil([&] {
        return cells[0]->nameLabel()->text() == QStringLiteral("测试乙") &&
               cells[1]->nameLabel()->text() == QStringLiteral("测试乙");
    }));
    EXPECT_EQ(profileRequestsFor(QStringLiteral("200002")), 1);
    // The reused row keeps the sender of the message it shows now.
    EXPECT_EQ(cells[2]->nameLabel()->text(), QStringLiteral("测试玖"));
    EXPECT_EQ(profileRequestsFor(QStringLiteral("200009")), 0);

    // Once answered, he is known: no more requests for him.
    cells[2]->configWithModel(groupMessage(21, QStringLiteral("200002")));
    EXPECT_EQ(cells[2]->nameLabel()->text(), QStringLiteral("测试乙"));
    EXPECT_EQ(profileRequestsFor(QStringLiteral("200002")), 1);
}

TEST_F(MessageCellsNetTest, RowShowsTheSenderTheMessageCarriesUntilTheAnswerComes)
{
    ASSERT_TRUE(signInA());
    ASSERT_FALSE(NBCacheManager::sharedInstance().userInfoDic().contains(QStringLiteral("200002")));

    // The record the message came with (read from the store on arrival), older than the
    // server's.
    auto carried = std::make_shared<AppUser>();
    carried->profileId = QStringLiteral("200002");
    carried->account = carried->profileId;
    carried->nickName = QStringLiteral("旧名字");
    carried->portrait = QStringLiteral("男孩");
    const AppMessagePtr message = groupMessage(1, QStringLiteral("200002"));
    // The record goes on the message alone and not into the cache, so the sender still counts as
    // unknown and is asked for.
    message->setSuberUserInfo(carried);

    ChatMixCell cell(QRect(0, 0, 600, 60), QStringLiteral("0_MixCellID"));
    cell.configWithModel(message);
    // Checked before any wait, so name and portrait can only come from the carried record.
    EXPECT_EQ(cell.nameLabel()->text(), QStringLiteral("旧名字"));
    EXPECT_EQ(cell.userHead()->ImageUrl(), QStringLiteral("男孩"));

    ASSERT_TRUE(waitUntil([&] { return cell.nameLabel()->text() == QStringLiteral("测试乙"); }));
    EXPECT_EQ(profileRequestsFor(QStringLiteral("200002")), 1);
}

// The request for the stranger is made once and its answer brings no record for him. The test then
// uses other accounts as markers: when a later request has been answered and shown, the earlier
// traffic has been dealt with, and the count for the stranger is final.
TEST_F(MessageCellsNetTest, SenderTheAnswerDoesNotBringIsNotAskedForAgainOnScroll)
{
    ASSERT_TRUE(signInA());
    const QString stranger = QStringLiteral("299999");
    const QRect frame(0, 0, 600, 60);
    ChatMixCell row(frame, QStringLiteral("0_MixCellID"));
    ChatMixCell other(frame, QStringLiteral("0_MixCellID"));

    row.configWithModel(groupMessage(1, stranger));
    ASSERT_TRUE(waitUntil([&] { return profileRequestsFor(stranger) == 1; }));
    // A later request's answer shown means the stranger's earlier one was handled too.
    other.configWithModel(groupMessage(2, QStringLiteral("200002")));
    ASSERT_TRUE(waitUntil([&] { return other.nameLabel()->text() == QStringLiteral("测试乙"); }));

    // Scrolling shows his rows again and again.
    for (int i = 0; i < 3; ++i)
        row.configWithModel(groupMessage(3 + i, stranger));
    // This row asks for one more unknown account after the scrolling. Once its name is shown, a
    // repeated request for the stranger sent before it would already be in the report, so the
    // count of 1 does not depend on a fixed delay.
    other.configWithModel(groupMessage(10, QStringLiteral("200009")));
    ASSERT_TRUE(waitUntil([&] { return other.nameLabel()->text() == QStringLiteral("停用账号"); }));
    EXPECT_EQ(profileRequestsFor(stranger), 1);
    EXPECT_EQ(profileRequestsFor(QStringLiteral("200009")), 1);
}

} // namespace
