// ctest-label: ui net
// ctest-timeout: 120
#include "Message/groupChat/Controller/GroupInfoWindowController.h"
#include "Base/Model/AppError.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/ViewEvents.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/GroupCardWindows.h"
#include "Message/Main/View/cell/MsgCell/MsgGroupCardCell.h"
#include "Platform/NotificationCenter.h"
#include "UserInfo/PersonCardFixture.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Drives the group card window against a local development server. The seed file gives the server
// its accounts and groups, the fixture starts the server, and signIn() connects the test user.
// openCard() then shows a received card as a message cell, clicks its button and returns the
// window this opens, so signing in has to come first. Results are read from the window and, for
// requests, from the report lines the server keeps. The closing table test needs no server and
// checks only which text a join error turns into.
const QString kMe = QStringLiteral("13800000001");
const QString kMyId = QStringLiteral("400001");
const QString kOwner = QStringLiteral("13800000002");
const QString kPassword = QStringLiteral("pw");
// The user's own group, an open custom group, one that asks for approval, a discussion group
// closed to new members and a department group.
const QString kMine = QStringLiteral("c1@conference.q");
const QString kOpen = QStringLiteral("c2@conference.q");
const QString kAudited = QStringLiteral("c3@conference.q");
const QString kClosed = QStringLiteral("d1@conference.q");
const QString kDepartment = QStringLiteral("p1@conference.q");

// Writes one JSON object with the accounts and groups into a fresh directory and returns its path,
// which the fixture's constructor hands to the server. An empty string means that the file could
// not be opened or written.
QString seedFile()
{
    QJsonArray accounts;
    // 400001 has to equal kMyId, which signIn() gives to useAccount(). 400002 is the sender that
    // openCard() puts on its cards.
    for (const auto& [phone, id, name] :
         {std::tuple{kMe, "400001", "周明"}, std::tuple{kOwner, "400002", "群主"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)},
                                {QStringLiteral("nickName"), QString::fromUtf8(name)}};
    // Sets only what the seeded groups share. The owner is kOwner throughout, so the test user is
    // a plain member at most, and the two special groups get their extra key after the call.
    const auto group = [](const QString& jid, int type, const char* subject, QJsonArray members) {
        return QJsonObject{{QStringLiteral("jid"), jid},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("subject"), QString::fromUtf8(subject)},
                           {QStringLiteral("owner"), kOwner},
                           {QStringLiteral("members"), members}};
    };
    // Same type as the open group. The needAudit key alone makes the server answer a join with a
    // pending application instead of a membership.
    QJsonObject audited = group(kAudited, 2, "审核群", {});
    audited.insert(QStringLiteral("needAudit"), true);
    // Type 0 is a discussion group; invite set to false is what closes it to a join.
    QJsonObject closed = group(kClosed, 0, "讨论组甲", {});
    closed.insert(QStringLiteral("invite"), false);
    // kMe is a member of kMine alone, so the other four groups offer a join. The types are 2 for
    // custom, 0 for discussion and 1 for department. The department group carries no extra key and
    // still has its join refused.
    const QJsonArray groups{group(kMine, 2, "读书会", QJsonArray{kMe}),
                            group(kOpen, 2, "跑步群", {}), audited, closed,
                            group(kDepartment, 1, "研发部", {})};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("group-card-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    // write() returns -1 on failure, hence the comparison with 0. The QFile destructor flushes and
    // closes the file on return, before the server is started in SetUp().
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Finds the first visible message box that carries the program's alert property, or null when
// there is none. The pointer is only borrowed from Qt's widget list, and a box that stays open is
// found again by the next call.
QMessageBox* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
            return box;
    }
    return nullptr;
}

// Fixture with a seeded server, a client bound to it and the card cell shown last. The server is
// built in the constructor but started in SetUp(), where a fatal assertion can end the test with
// the server's error text.
class GroupInfoWindowControllerTest : public StoreTest
{
protected:
    GroupInfoWindowControllerTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        // The base goes first here and last in TearDown(), so the store is there for as long as
        // the client and the cell are.
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
        // An empty saver: whatever BubbleSize wants saved while a card is laid out is dropped.
        BubbleSize::setSaver([](const AppMessagePtr&) {});
        // What the program's start-up registers.
        GroupInfoWindowController::install();
    }
    void TearDown() override
    {
        // The cell is destroyed while the client and the store still exist.
        m_cell.reset();
        // topLevelWidgets() returns a list of its own, so deleting a box does not disturb the
        // loop. Boxes are deleted so that openAlert() in a later test cannot find them; the group
        // window is only closed, because the fixture does not own it.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w))
                delete w;
            else if (qobject_cast<GroupInfoWindowController*>(w))
                w->close();
        }
        // Both hooks are shared state that would outlive this test, so they are cleared once the
        // windows are closed.
        GroupCardWindows::setShared(nullptr);
        BubbleSize::setSaver(nullptr);
        m_client.reset();
        StoreTest::TearDown();
    }

    // Counts join requests as the server saw them: report lines that contain " memmanage " and
    // begin with "group-iq ". The report grows during a test, so a caller takes the count before
    // an action and compares afterwards.
    qsizetype joinsAsked()
    {
        qsizetype n = 0;
        for (const QString& line : m_server.reportLines(QStringLiteral(" memmanage ")))
            n += line.startsWith(QLatin1String("group-iq ")) ? 1 : 0;
        return n;
    }

    // Asks for the user's groups and waits up to ten seconds. The optional keeps "no answer yet"
    // apart from "answered with failure", and it is read only after the wait has succeeded.
    // Success also needs kMine in the store, since a good answer alone does not show that the list
    // was saved.
    bool pullGroups()
    {
        std::optional<bool> pulled;
        XMPPManager::sharedInstance().getMyGroupsInfoWithHintAndBlock(
            [&](const XmppRequestPtr&, bool ok) { pulled = ok; });
        return waitUntil([&] { return pulled.has_value(); }, 10000) && *pulled &&
               store().loadGroupInfo(kMine) != nullptr;
    }

    // Sets the account, loads its sessions and connects, in that order. With pull false the group
    // list is not fetched, so the client does not know that it belongs to kMine and offers a join
    // there.
    bool signIn(bool pull)
    {
        useAccount(kMe, kMyId, kPassword, [](AppUser& user) { user.registerFinished = true; });
        NBSessionMgr::defaultMgr().loadData();
        if (!connectProgram(kMe, kPassword))
            return false;
        return !pull || pullGroups();
    }

    // A card of `jid` received from the owner, shown in the message list, and its 点击查看
    // clicked; the window it opened.
    GroupInfoWindowController* openCard(const QString& jid, const QString& title)
    {
        auto card = std::static_pointer_cast<NBRichTextMsg>(
            AppMessage::appMsgWithType(AppMessage::RichText));
        card->msgType = QStringLiteral("chat");
        card->fromUser = QStringLiteral("400002@q");
        card->subUser = QStringLiteral("400002");
        card->toUser = kMyId + QStringLiteral("@q");
        card->sndState = AppMessage::Sent;
        // The counter keeps the cards of one test apart: the first gets id 9001 and second
        // 1700000060, the next 9002 and a time one minute later.
        card->msgId = 9000 + (++m_cards);
        card->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + m_cards * 60);
        card->roomJid = jid;
        card->titleStr = title;
        // Replaces the cell of the previous card; a group window that is already open stays open.
        // The cast is unchecked, so the card must be one for which the factory builds a
        // MsgGroupCardCell.
        m_cell.reset(static_cast<MsgGroupCardCell*>(
            ChatCellKinds::cellForRow(nullptr, card, 700, 0, nullptr, nullptr)));
        // The width repeats the 700 the cell was built for, and the height is the one computed for
        // this card's row.
        m_cell->resize(700, ChatCellKinds::rowHeight(card));
        m_cell->show();
        QApplication::processEvents();
        // A card without its button gives null, which callers tell from an opened window with
        // their assertion.
        if (!m_cell->showCardButton()->isVisibleTo(m_cell.get()))
            return nullptr;
        ViewEvents::click(m_cell->showCardButton());
        // The window is looked for straight after the click with no turn of the event loop, so it
        // has to open within the click. The caller does not own the result, and a later card
        // returns the same pointer.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<GroupInfoWindowController*>(w);
                window && window->isVisible())
                return window;
        }
        return nullptr;
    }

    // Declared before m_client, so it is destroyed after it; the guard was built from this server.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
    std::unique_ptr<MsgGroupCardCell> m_cell;
    int m_cards = 0;
};

// Takes one window through five cards. Each card must replace everything shown for the one before,
// and an answer counts only while its own group is on display.
TEST_F(GroupInfoWindowControllerTest, ACardOpensTheWindowForItsGroupWithTheServersNameAndItsCode)
{
    ASSERT_TRUE(signIn(true));
    // The title differs from the seeded name on purpose: the change to the new text can then come
    // only from the server's answer.
    GroupInfoWindowController* window = openCard(kOpen, QStringLiteral("旧名字"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->groupUser()->Jid, kOpen);
    // The card's name at once, the group's own once the server has answered.
    EXPECT_EQ(window->groupNameText()->text(), QStringLiteral("旧名字"));
    EXPECT_TRUE(
        waitUntil([&] { return window->groupNameText()->text() == QStringLiteral("跑步群"); }));
    // Both sides are brought to 8-bit grey first, because images of different formats do not
    // compare equal. The code holds "TSGroup" followed by the group's jid.
    EXPECT_EQ(
        window->groupQRCodeImage()->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8),
        WindowHelpers::getQRCodeWithInfo(QStringLiteral("TSGroup") + kOpen, 272));
    EXPECT_EQ(window->joinGroupButton()->text(), QStringLiteral("申请加入"));
    EXPECT_FALSE(window->isMember());
    // A card without an avatar shows the group default, whatever the group's type.
    EXPECT_EQ(window->groupHeadImage()->image(),
              BundleImageCache::image(QStringLiteral("默认部门群头像")));

    // A second card replaces the first: its group, and a member's way in.
    GroupInfoWindowController* second = openCard(kMine, QStringLiteral("读书会"));
    ASSERT_EQ(second, window);
    EXPECT_EQ(window->groupUser()->Jid, kMine);
    EXPECT_EQ(
        window->groupQRCodeImage()->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8),
        WindowHelpers::getQRCodeWithInfo(QStringLiteral("TSGroup") + kMine, 272));
    EXPECT_TRUE(window->isMember());
    EXPECT_EQ(window->joinGroupButton()->text(), QStringLiteral("发送消息"));
    // The first group's details, answered after the second card replaced it, change nothing;
    // the second group is unknown to the server, so its own answer corrects nothing.
    const QString unknown = QStringLiteral("gone@conference.q");
    // Empties the report so that the wait below sees only requests caused by the next two cards.
    m_server.command(QStringLiteral("clear-report"));
    // Its answer may still be on the way when the next card takes over the window. If it were
    // applied then, the name would turn into the seeded one instead of staying as the second card
    // gave it.
    ASSERT_EQ(openCard(kOpen, QStringLiteral("甲")), window);
    ASSERT_EQ(openCard(unknown, QStringLiteral("乙")), window);
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("config ") + unknown).isEmpty());
    // That nothing changes cannot be waited for, so the late answers get a fixed 300 ms to arrive
    // before the name is checked.
    TestSupport::pumpFor(300);
    EXPECT_EQ(window->groupNameText()->text(), QStringLiteral("乙"));
    EXPECT_EQ(window->groupUser()->Jid, unknown);
    ASSERT_EQ(openCard(kMine, QStringLiteral("读书会")), window);
    window->grab().save(TestSupport::freshDir(QStringLiteral("screens")) +
                        QStringLiteral("/group-card.png"));
}

// For a member the same button leads to the conversation: it posts a notification with the
// session's row, closes the window and sends the server no join.
TEST_F(GroupInfoWindowControllerTest, AMemberOpensTheConversationAndSendsNoJoin)
{
    ASSERT_TRUE(signIn(true));
    GroupInfoWindowController* window = openCard(kMine, QStringLiteral("读书会"));
    ASSERT_NE(window, nullptr);
    // Optional, because row 0 is a valid row and must not look like a missing notification.
    std::optional<qint64> row;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"), [&](const Notification& note) {
            row = note.userInfo.value(QStringLiteral("row")).toLongLong();
        });
    ViewEvents::click(window->joinGroupButton());
    // Removed before the first assertion. The observer refers to a local variable, and a failing
    // ASSERT would return with it still registered.
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(NBSessionMgr::defaultMgr().getSessionIndex(kMine), *row);
    EXPECT_FALSE(window->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(joinsAsked(), 0);
}

// Runs five joins on one server. In each the button is clicked twice, one request may reach the
// server, and the alert, the membership and the button text must follow the answer.
TEST_F(GroupInfoWindowControllerTest, AJoinIsAskedOnceAndTheServersAnswerDecides)
{
    // The order of the rows matters: the one that needs an unlisted group has to come before the
    // first that pulls the list, since a pull cannot be undone within the test.
    const struct
    {
        QString group;
        bool pulled; // the user's groups were listed before the card was opened
        const char* alert;
        bool member; // a member once the alert shows
    } cases[] = {
        // Not listed yet, so offered the join; the server knows better.
        {kMine, false, "您已经在该群里，无法再申请加入。", false},
        {kOpen, true, "加入成功", true},
        {kAudited, true, "已提交申请，请等待群主或管理员审核。", false},
        {kClosed, true, "申请加入失败，请稍后重试。", false},
        {kDepartment, true, "申请加入失败，请稍后重试。", false},
    };
    ASSERT_TRUE(signIn(false));
    bool pulled = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group.toStdString());
        if (c.pulled && !pulled) {
            ASSERT_TRUE(pullGroups());
            pulled = true;
        }
        GroupInfoWindowController* window = openCard(c.group, QStringLiteral("群"));
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->joinGroupButton()->text(), QStringLiteral("申请加入"));
        // Baseline for this row; the report still holds the requests of the rows before it.
        const qsizetype asked = joinsAsked();
        ViewEvents::click(window->joinGroupButton());
        // Pressed again while the first is under way: nothing more is sent.
        ViewEvents::click(window->joinGroupButton());
        ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }, 10000));
        EXPECT_EQ(openAlert()->text(), QString::fromUtf8(c.alert));
        EXPECT_EQ(openAlert()->parentWidget(), window);
        EXPECT_EQ(joinsAsked(), asked + 1);
        // The flag is up while a request is under way, which is why the second click sent nothing.
        // It has to be down again after every answer, refusals included.
        EXPECT_FALSE(window->btnCreatGroupPressed());
        EXPECT_EQ(window->isMember(), c.member);
        EXPECT_EQ(window->joinGroupButton()->text(),
                  c.member ? QStringLiteral("发送消息") : QStringLiteral("申请加入"));
        EXPECT_TRUE(window->joinGroupButton()->isEnabled());
        // Without this the next row's wait would end at once on the old alert.
        delete openAlert();
    }
    // One line each despite the double clicks: the open group was joined, while the audited one
    // only recorded an application.
    EXPECT_EQ(m_server.reportLines(QStringLiteral("group-joined ") + kOpen).size(), 1);
    EXPECT_EQ(m_server.reportLines(QStringLiteral("group-apply ") + kAudited).size(), 1);
}

TEST_F(GroupInfoWindowControllerTest, AJoinThatIsNeverAnsweredFailsAndLeavesTheCardUsable)
{
    // Created before sign-in and kept to the end of the test. advanceMs() moves its time forward,
    // so the timeout needs no real waiting.
    PersonCard::ClockGuard clock;
    ASSERT_TRUE(signIn(true));
    // Given after signIn(true), because pulling the group list still needs an answer.
    ASSERT_TRUE(m_server.command(QStringLiteral("iq-silent conference.q conference.vane"))
                    .startsWith(QStringLiteral("OK")));
    GroupInfoWindowController* window = openCard(kOpen, QStringLiteral("跑步群"));
    ASSERT_NE(window, nullptr);
    ViewEvents::click(window->joinGroupButton());
    ASSERT_TRUE(window->btnCreatGroupPressed());
    // The clock may move only once the server has swallowed a request; otherwise the time could
    // run out before anything was sent.
    ASSERT_TRUE(
        waitUntil([&] { return !m_server.reportLines(QStringLiteral("iq-silent")).isEmpty(); }));
    // Twenty one-second ticks without an answer.
    clock.advanceMs(21000);
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }, 10000));
    EXPECT_EQ(openAlert()->text(), QStringLiteral("申请加入失败，请稍后重试。"));
    EXPECT_TRUE(window->isVisible());
    // The flag and the button are released as after an answer, so the user can try again in the
    // same window.
    EXPECT_FALSE(window->btnCreatGroupPressed());
    EXPECT_TRUE(window->joinGroupButton()->isEnabled());
    EXPECT_EQ(window->joinGroupButton()->text(), QStringLiteral("申请加入"));
}

// Known codes have a fixed text and ignore the error string: 0020510 with "whatever" still says
// that the user is already a member. For 0020401 the server's own string is shown, unless it is
// empty or the literal "(null)", in which case the general failure text appears.
TEST(GroupCardJoinText, EachRefusalShowsItsText)
{
    const struct
    {
        const char* code;
        const char* errorString;
        const char* shown;
    } cases[] = {
        {"0020512", "", "该群人数已达上限，无法申请加入。"},
        {"0020510", "whatever", "您已经在该群里，无法再申请加入。"},
        {"0020503", "x", "申请加入失败，请稍后重试。"},
        {"0020504", "", "申请加入失败，请稍后重试。"},
        {"0020505", "", "申请加入失败，请稍后重试。"},
        {"0020401", "不允许", "不允许"},
        {"0020401", "", "申请加入失败，请稍后重试。"},
        {"0020401", "(null)", "申请加入失败，请稍后重试。"},
        {"", "", "申请加入失败，请稍后重试。"},
    };
    for (const auto& c : cases) {
        AppError error;
        error.code = QString::fromLatin1(c.code);
        error.errorString = QString::fromUtf8(c.errorString);
        EXPECT_EQ(GroupInfoWindowController::joinFailureText(error), QString::fromUtf8(c.shown))
            << c.code;
    }
}

} // namespace
