// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/helper/View/HelperCell/HelperApplicationCell.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::waitUntil;

namespace {

// Runs the little helper's application cells against a local server, from a request's arrival to
// its stored answer. A is signed in as the program's user, while B's requests come from a server
// command or from a raw terminal. The user agent stores the relayed message, a test reads it back
// from msg_center and configures a cell with it, and a button press sends the answer. Each outcome
// is then checked in up to three places: the cell's result label, the server's report and the
// row's _fileStatus. The program's managers are singletons, so the fixture has to set up and clear
// what they hold around each test.
const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");

// Friend requests relayed by the local server's little helper, answered from their cells.
class HelperApplicationCellNetTest : public StoreTest
{
protected:
    // The order matters: the client guard is built on the started server, and the user agent must
    // exist before A signs in, or a message relayed right after sign-in could arrive with nothing
    // to store it. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        // The user agent stores what arrives, as in the program.
        NBUserAgent::sharedInstance();
        ASSERT_TRUE(signInA());
    }
    // The client is let go first, while the server member is still alive and the store still open.
    // The cached messages are cleared next, so that none reaches the following test through the
    // shared cache manager.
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

    // B asks A to be friends; the little helper's message as A's store keeps it.
    std::shared_ptr<NBInteractionMsg> friendRequestFromB(QString* thread = nullptr)
    {
        // The reply's first word is dropped and the rest is the request's thread: "OK t7" gives
        // "t7". The thread is the key that finds this request in the store.
        const QString asked =
            m_server.command(QStringLiteral("contact-request %1 %2").arg(kPhoneB, kPhoneA))
                .section(u' ', 1);
        // Handed out before the wait, so the caller has the thread even when the message never
        // arrives.
        if (thread)
            *thread = asked;
        std::shared_ptr<NBInteractionMsg> request;
        // The wait's own result is not used: after ten seconds without the message the pointer is
        // still null, which is why callers assert on it.
        waitUntil(
            [&] {
                request = storedRequest(asked);
                return request != nullptr;
            },
            10000);
        return request;
    }

    // Read afresh from the store, as after a restart.
    std::shared_ptr<NBInteractionMsg> storedRequest(const QString& thread)
    {
        // The query narrows the rows to the helper's messages, and the thread is compared on the
        // rebuilt objects. The cast gives null for a helper message of another kind, which is
        // passed over. Null comes back when no row matches, so the function can be polled.
        for (const QVariantMap& row :
             sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = 'sec.q'"))) {
            auto request = std::dynamic_pointer_cast<NBInteractionMsg>(
                store().getMsgWithMsgUuid(row.value(QStringLiteral("_msgUuid")).toString()));
            if (request && request->thread == thread)
                return request;
        }
        return nullptr;
    }

    static std::unique_ptr<HelperApplicationCell>
    cellFor(const std::shared_ptr<NBInteractionMsg>& request)
    {
        auto cell = std::make_unique<HelperApplicationCell>(QRect(0, 0, 600, 160),
                                                            QStringLiteral("0_ApplicationCellID"));
        // The height is worked out from the request and kept on it, and the cell is resized to it
        // after being configured. The 160 passed to the constructor is only a starting height.
        request->cellHeight = quint64(HelperApplicationCell::sizeWithContentText(request).height());
        cell->configWithModel(request);
        cell->resize(600, int(request->cellHeight));
        cell->show();
        return cell;
    }

    static bool offersButtons(const HelperApplicationCell& cell)
    {
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents. One hidden button is enough to make this false.
        return !cell.agreeButton()->isHidden() && !cell.refuseButton()->isHidden();
    }

    // A hidden label gives a null string, so comparing with an expected text proves both the text
    // and that the label is shown.
    static QString result(const HelperApplicationCell& cell)
    {
        return cell.resultLabel()->isHidden() ? QString() : cell.resultLabel()->text();
    }

    // Counts what reached the server, not what the cell claims. For "accept" it takes the
    // "contact-accept" report lines and counts those carrying a thread: two such lines, one of
    // them without " thread=", give 1.
    int answersSent(const QString& action)
    {
        int sent = 0;
        for (const QString& line : m_server.reportLines(QStringLiteral("contact-") + action))
            sent += line.contains(QLatin1String(" thread=")) ? 1 : 0;
        return sent;
    }

    // The row's kept answer has reached the store: its file state is no longer 0.
    bool answerStored(const std::shared_ptr<NBInteractionMsg>& request, int expected)
    {
        // Polled, so a caller need not assume that the row is written by the time the label
        // changes. A missing row counts as not stored yet. The tests expect 1 after an accepted
        // answer and 2 after a refused one.
        return waitUntil([&] {
            const QList<QVariantMap> rows =
                sql(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE _msgUuid = ?"),
                    {request->msgUuid});
            return !rows.isEmpty() &&
                   rows.first().value(QStringLiteral("_fileStatus")).toInt() == expected;
        });
    }

    // Only the database is closed and opened again; A's connection stays up. Call it once
    // answerStored has held, so that the row read afterwards carries the answer.
    void restartStore()
    {
        store().closeDB();
        store().selectDB(kPhoneA);
    }

    // The default accounts and a group of A's that holds applications for his decision.
    DevServer m_server{
        TestSupport::fixturePath(QStringLiteral("devserver/helper-applications.json"))};
    // Declared after the server it is built from, so it would also be destroyed before it.
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(HelperApplicationCellNetTest, AcceptedOnceAndStillAcceptedAfterARestart)
{
    QString thread;
    const std::shared_ptr<NBInteractionMsg> request = friendRequestFromB(&thread);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->statusType, NBInteractionMsg::Awaiting);
    const auto cell = cellFor(request);
    EXPECT_TRUE(offersButtons(*cell));
    EXPECT_EQ(cell->applyDetailLabel()->text(), QStringLiteral("测试乙请求添加您为好友"));

    cell->agreeButton()->click();
    // While the answer runs nothing can be pressed, here or in another row of the same request.
    EXPECT_FALSE(offersButtons(*cell));
    // The second cell shares the request object with the first, so it has to learn of the running
    // answer from somewhere other than its own button state.
    const auto second = cellFor(request);
    EXPECT_FALSE(offersButtons(*second));
    // The handlers are called directly, past the hidden buttons, so the cell's own check has to
    // stop them. One repeats the acceptance and the other contradicts it; the counts of 1 and 0
    // below show that neither went out.
    cell->agreeBtnDown(cell->agreeButton());
    second->refuseBtnDown(second->refuseButton());

    ASSERT_TRUE(waitUntil([&] { return result(*cell) == QStringLiteral("已通过"); }, 10000));
    EXPECT_FALSE(offersButtons(*cell));
    EXPECT_EQ(answersSent(QStringLiteral("accept")), 1);
    EXPECT_EQ(answersSent(QStringLiteral("reject")), 0);
    // The server made the two friends: B's request is gone, another answer is refused.
    std::optional<bool> again;
    // The optional stays empty until the callback runs, which keeps "no reply yet" apart from a
    // reply that says no.
    XMPPManager::sharedInstance().acceptFriendInvite(
        thread, [&](const XmppRequestPtr&, bool ok) { again = ok; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }, 10000));
    EXPECT_FALSE(*again);

    ASSERT_TRUE(answerStored(request, 1));
    restartStore();
    // A new object built from the row, so its status comes from what was stored and not from the
    // object the cell changed.
    const std::shared_ptr<NBInteractionMsg> reread = storedRequest(thread);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->statusType, NBInteractionMsg::Accepted);
    const auto afterRestart = cellFor(reread);
    EXPECT_FALSE(offersButtons(*afterRestart));
    EXPECT_EQ(result(*afterRestart), QStringLiteral("已通过"));
}

TEST_F(HelperApplicationCellNetTest, RefusedFromItsCellAndKept)
{
    QString thread;
    const std::shared_ptr<NBInteractionMsg> request = friendRequestFromB(&thread);
    ASSERT_TRUE(request);
    const auto cell = cellFor(request);
    cell->refuseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return result(*cell) == QStringLiteral("已拒绝"); }, 10000));
    EXPECT_EQ(answersSent(QStringLiteral("reject")), 1);
    EXPECT_EQ(answersSent(QStringLiteral("accept")), 0);

    // A refusal is kept as 2, where an acceptance is kept as 1; after the restart it must read
    // back as Refused.
    ASSERT_TRUE(answerStored(request, 2));
    restartStore();
    const std::shared_ptr<NBInteractionMsg> reread = storedRequest(thread);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->statusType, NBInteractionMsg::Refused);
    EXPECT_EQ(result(*cellFor(reread)), QStringLiteral("已拒绝"));
}

// The request was answered on another terminal: this answer fails, is said, and the buttons
// come back; nothing is kept.
TEST_F(HelperApplicationCellNetTest, FailedAnswerIsSaidAndTheButtonsComeBack)
{
    QString thread;
    const std::shared_ptr<NBInteractionMsg> request = friendRequestFromB(&thread);
    ASSERT_TRUE(request);
    std::optional<bool> elsewhere;
    // Sent through the manager and not through a cell, so the server closes the request while A's
    // copy still counts as awaiting and its cell still offers both buttons.
    XMPPManager::sharedInstance().rejectFriendInvite(
        thread, [&](const XmppRequestPtr&, bool ok) { elsewhere = ok; });
    ASSERT_TRUE(waitUntil([&] { return elsewhere.has_value(); }, 10000));
    ASSERT_TRUE(*elsewhere);

    const auto cell = cellFor(request);
    cell->agreeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return result(*cell) == QStringLiteral("申请失败"); }, 10000));
    EXPECT_TRUE(offersButtons(*cell));
    EXPECT_EQ(request->statusType, NBInteractionMsg::Awaiting);
    // Read once, after the failure is on show. Polling for 0 would prove nothing, since the row
    // starts with that value.
    const QList<QVariantMap> rows =
        sql(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE _msgUuid = ?"),
            {request->msgUuid});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("_fileStatus")).toInt(), 0);
}

// An answer that arrives after its row was reused for another request leaves that one alone;
// a request that did not come from the little helper is never answered.
TEST_F(HelperApplicationCellNetTest, LateAnswerStaysWithItsRequestAndForgedOnesAreNotSent)
{
    QString first;
    const std::shared_ptr<NBInteractionMsg> answered = friendRequestFromB(&first);
    ASSERT_TRUE(answered);
    QString secondThread;
    const std::shared_ptr<NBInteractionMsg> other = friendRequestFromB(&secondThread);
    ASSERT_TRUE(other);
    // Both requests go from B to A, so only the thread tells them apart; with equal threads
    // storedRequest could return the wrong one.
    ASSERT_NE(first, secondThread);

    const auto cell = cellFor(answered);
    cell->agreeButton()->click();
    // Reused straight after the click, with no wait between, so the reply is handled when the cell
    // already shows the other request.
    cell->configWithModel(other);
    // The cell can no longer show this outcome, so the wait is on the first request's row.
    ASSERT_TRUE(answerStored(answered, 1));
    EXPECT_EQ(answered->statusType, NBInteractionMsg::Accepted);
    EXPECT_TRUE(offersButtons(*cell));
    EXPECT_EQ(result(*cell), QString());

    const std::shared_ptr<NBInteractionMsg> forged = storedRequest(secondThread);
    ASSERT_TRUE(forged);
    // Only this freshly read copy is altered; the stored row and the object shown in the first
    // cell keep the helper as sender. The changed msgUuid keeps the copy from passing for the
    // genuine message.
    forged->fromUser = QStringLiteral("200002@q");
    forged->msgUuid = QStringLiteral("forged-1");
    const auto forgedCell = cellFor(forged);
    forgedCell->agreeButton()->click();
    // The next real answer goes after it on the same stream.
    cell->refuseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return result(*cell) == QStringLiteral("已拒绝"); }, 10000));
    // The single acceptance belongs to the first request and the single refusal to the second. Had
    // the altered copy been answered, acceptances would be 2.
    EXPECT_EQ(answersSent(QStringLiteral("accept")), 1);
    EXPECT_EQ(answersSent(QStringLiteral("reject")), 1);
    EXPECT_EQ(forged->statusType, NBInteractionMsg::Awaiting);
}

// A creates an organisation, so administers it; B applies from a terminal of his own. The
// little helper brings A the application, which A accepts from its cell: B is a member then.
TEST_F(HelperApplicationCellNetTest, OrganisationApplicationAcceptedByItsAdministrator)
{
    AppCenter& center = AppCenter::sharedInstance();
    std::optional<bool> made;
    XmppRequestPtr creation;
    XMPPManager::sharedInstance().sendIQRequestWithData(
        URLCenter::sharedInstance().createOrg(QStringLiteral("审核协会"), QStringLiteral("审核"),
                                              QStringLiteral("测试甲"), QStringLiteral("a@b.cn"),
                                              QStringLiteral("教育"), center.getRequestID(),
                                              QStringLiteral("0")),
        std::any(), [&](const XmppRequestPtr& request, bool ok) {
            // The request is kept because its reply, read below, holds the new organisation's id.
            creation = request;
            made = ok;
        });
    ASSERT_TRUE(waitUntil([&] { return made.has_value(); }, 10000));
    ASSERT_TRUE(*made && creation && creation->myIQ);
    // The id is taken from the first row of the reply's table, by column name. A missing row or
    // column gives an empty string, which the next assertion catches.
    const QString orgId =
        AppCenter::parseXMLTable(creation->myIQ->children().value(0)->children().value(0))
            .value(0)
            .value(QStringLiteral("org-id"))
            .toString();
    ASSERT_FALSE(orgId.isEmpty());

    // B needs a connection of his own, because the program's single manager is signed in as A.
    RawTerminal b(m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, QStringLiteral("secret-two")).isEmpty());
    // The table names its columns in one element and gives the values in the next, in the same
    // order: for organisation 12 the row reads "12,200002", the second value being B's profile id.
    b.send(QStringLiteral("<iq type='set' to='group.q' id='apply-1'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='add-member-apply'><item><table>"
                          "<h>org-id,profile-id</h><r>%1,200002</r></table></item></operate></iq>")
               .arg(orgId));
    std::shared_ptr<NBInteractionMsg> application;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QVariantMap& row :
                 sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = 'sec.q'"))) {
                // Found by type, since this test never learns the thread beforehand. The cast can
                // give null, so the pointer is tested before its type is read.
                application = std::dynamic_pointer_cast<NBInteractionMsg>(
                    store().getMsgWithMsgUuid(row.value(QStringLiteral("_msgUuid")).toString()));
                if (application && application->type == NBInteractionMsg::OrgApplication)
                    return true;
            }
            return false;
        },
        10000));
    EXPECT_EQ(application->statusType, NBInteractionMsg::Awaiting);
    EXPECT_EQ(application->phoneNumber, kPhoneB);

    const auto cell = cellFor(application);
    ASSERT_TRUE(offersButtons(*cell));
    cell->agreeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return result(*cell) == QStringLiteral("已通过"); }, 10000));
    EXPECT_EQ(m_server.reportLines(QStringLiteral("org agree-member ") + orgId).size(), 1);
    // The server's own list must show the same thread and applicant as A's stored message: thread
    // t9 gives "OK t9:200002:1".
    EXPECT_EQ(m_server.command(QStringLiteral("org-applications ") + orgId),
              QStringLiteral("OK %1:200002:1").arg(application->thread));
    ASSERT_TRUE(answerStored(application, 1));
}

// B asks to join A's group, which holds applications; A refuses from the request's cell. An
// answer of any other status decides nothing.
TEST_F(HelperApplicationCellNetTest, GroupApplicationRefusedByTheGroupsOwner)
{
    RawTerminal b(m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, QStringLiteral("secret-two")).isEmpty());
    // B's request names the room and his own address; the room must be the one the fixture file
    // gives A, as the check on roomjidStr confirms.
    b.send(QStringLiteral("<iq type='set' to='conference.q' id='join-1'><x xmlns='conference.vane' "
                          "action='memmanage'><roomjid>G5@conference.q</roomjid><item "
                          "jid='200002@q' affiliation='member'/></x></iq>"));
    std::shared_ptr<NBInteractionMsg> application;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QVariantMap& row :
                 sql(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE _fromUser = 'sec.q'"))) {
                application = std::dynamic_pointer_cast<NBInteractionMsg>(
                    store().getMsgWithMsgUuid(row.value(QStringLiteral("_msgUuid")).toString()));
                if (application && application->type == NBInteractionMsg::CustomGroup)
                    return true;
            }
            return false;
        },
        10000));
    EXPECT_EQ(application->roomjidStr, QStringLiteral("G5@conference.q"));

    std::optional<bool> odd;
    // Tried before the cell answers, so the refusal that succeeds afterwards also shows that the
    // odd status left the application open.
    XMPPManager::sharedInstance().joinCustomGroupInviteWithJid(
        application->jidStr, application->roomjidStr, application->invitejid,
        application->managerStr, application->thread, QStringLiteral("maybe"),
        [&](const XmppRequestPtr&, bool ok) { odd = ok; });
    ASSERT_TRUE(waitUntil([&] { return odd.has_value(); }, 10000));
    EXPECT_FALSE(*odd);

    const auto cell = cellFor(application);
    ASSERT_TRUE(offersButtons(*cell));
    cell->refuseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return result(*cell) == QStringLiteral("已拒绝"); }, 10000));
    // Exactly one decision for this room and applicant, and it is a rejection: the "maybe" answer
    // left no second line of this kind.
    EXPECT_EQ(
        m_server.reportLines(QStringLiteral("group-decided G5@conference.q 200002 reject")).size(),
        1);
    ASSERT_TRUE(answerStored(application, 2));
}

} // namespace
