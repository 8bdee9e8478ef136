// ctest-label: ui net
// ctest-timeout: 180
#include "Message/groupChat/GroupInputViewController.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Runs the group input pane against a local DevServer and checks that the reminder button, the
// two-entry menu, the AppGroup object and the stored group agree on whether a group reminds. The
// fixture seeds one group, signs in its owner and collects refresh notifications and log lines,
// which the tests use as signals that an answer has arrived. Each test stores a group, loads it
// into the pane and opens the menu. A choice moves the menu's check at once, while the button, the
// object and the store change only when the server accepts.
const QString kPhoneA = QStringLiteral("13800000001");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPassword = QStringLiteral("pw");
const QString kGroup = QStringLiteral("g1@conference.q");

// Writes the seed to a fresh directory and returns its path, or an empty string if the file can't
// be opened or written. Only kGroup is seeded, so the other group ids used in the tests exist in
// the local store but not in the seed.
QString seedFile()
{
    QJsonArray accounts;
    // Both pairs deduce to the same QString and const char* type, which the braced list needs. The
    // id paired with kPhoneA must match the account that SetUp signs in with.
    for (const auto& [phone, id] : {std::pair{kPhoneA, "200001"}, std::pair{kPhoneB, "200002"}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::fromLatin1(id)}};
    // The owner has a field of its own and is not repeated among the members, so this group has
    // two people in it.
    const QJsonArray groups{QJsonObject{{QStringLiteral("jid"), kGroup},
                                        {QStringLiteral("type"), 0},
                                        {QStringLiteral("subject"), QStringLiteral("讨论组一")},
                                        {QStringLiteral("owner"), kPhoneA},
                                        {QStringLiteral("members"), QJsonArray{kPhoneB}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("reminder-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    // QFile::write returns -1 on failure, hence the test for a negative count. The file is flushed
    // and closed when out leaves scope, before the caller gets the path.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Image equality in Qt also depends on the pixel format, and a trip through QPixmap can change it.
// The tests convert the button's images to this same format before comparing.
QImage named(const QString& name)
{
    return AppBundle::imageNamed(name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The signed-in owner of a group, its group pane in a window, and the devserver behind it.
class GroupInputViewControllerTest : public StoreTest
{
protected:
    // The seed is written while the fixture is being constructed, but the server starts in SetUp,
    // where a failed ASSERT can stop the test.
    GroupInputViewControllerTest() : m_server(seedFile()) {}

    // The store comes first, then the server, the client guard and the sign-in, and the pane last.
    // If an ASSERT stops this early, the test body is skipped but TearDown still runs, so it has
    // to cope with a pane that was never made.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        ASSERT_TRUE(signIn(QStringLiteral("200001"), kPhoneA));
        m_refreshObserver = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(GroupInputViewController::kTableRefreshRow),
            [this](const Notification& note) {
                // These expectations run inside the callback, so every refresh posted during a
                // test is checked for carrying neither object nor user info, not just counted.
                ++refreshes;
                EXPECT_FALSE(note.object.isValid());
                EXPECT_TRUE(note.userInfo.isEmpty());
            });
        Log::setSink([this](LogLevel, const QString& line) { logLines << line; });

        pane = new GroupInputViewController;
        pane->resize(600, 130);
        pane->show();
        // windowHandle() is null until the native window exists, so it is tested before
        // isExposed() is asked.
        ASSERT_TRUE(waitUntil(
            [this] { return pane->windowHandle() && pane->windowHandle()->isExposed(); }));
    }
    // The pane is deleted while the client and store are still up. The log sink and the observer
    // both capture this fixture, so they must be detached before it is destroyed.
    void TearDown() override
    {
        delete pane;
        Log::setSink({});
        NotificationCenter::defaultCenter().removeObserver(m_refreshObserver);
        m_client.reset();
        XMPPManager::sharedInstance().pool().clear();
        StoreTest::TearDown();
    }

    // Takes the account id first and the phone second, while useAccount wants the phone first.
    // Both are QStrings, so swapping them would still compile.
    bool signIn(const QString& account, const QString& phone)
    {
        useAccount(phone, account, kPassword, [](AppUser& user) { user.registerFinished = true; });
        return connectProgram(phone, kPassword);
    }

    // Returns the same object that was handed to the store, so a test can check that object and
    // the result of loadGroupInfo separately. EXPECT is used because ASSERT can't appear in a
    // function that returns a value.
    AppGroupPtr storedGroup(const QString& jid, bool noticed)
    {
        auto group = std::make_shared<AppGroup>();
        group->Jid = jid;
        group->gName = QStringLiteral("讨论组一");
        group->isMsgNoticed = noticed;
        EXPECT_TRUE(store().insertGroup(group));
        return group;
    }

    // Collects every checked entry instead of stopping at the first, so comparing with a
    // one-element list also proves that the other entry is unchecked.
    QStringList checkedTitles()
    {
        QStringList titles;
        for (QAction* action : pane->noticeMenu()->actions()) {
            if (action->isChecked())
                titles << action->text();
        }
        return titles;
    }

    // The results of mkpath and save are ignored, so a screenshot that can't be written does not
    // fail a test.
    void saveScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        pane->grab().save(dir + QStringLiteral("/input-pane-") + name + QStringLiteral(".png"));
    }

    DevServer m_server;
    // Declared after m_server, which it is built from, so it would also be destroyed first if
    // TearDown had not already reset it.
    std::unique_ptr<DevServerClientGuard> m_client;
    // Owned by the fixture and deleted in TearDown; it stays null if SetUp stops before creating
    // it.
    GroupInputViewController* pane = nullptr;
    int refreshes = 0;
    QStringList logLines;
    quint64 m_refreshObserver = 0;
};

// One pane goes through both states, so the second pass also shows that nothing of the reminding
// state is left behind.
TEST_F(GroupInputViewControllerTest, TheButtonAndMenuFollowTheGroupsReminder)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "reminding" : "silent");
        // The second pass stores the same jid again with the flag reversed, so insertGroup must
        // report success for a group that is already there.
        pane->loadData(storedGroup(kGroup, on));
        EXPECT_EQ(pane->isOpenNotice(), on);
        // The trailing 1 selects the reminding artwork: on gives 消息提醒1（普通状态） for the normal image,
        // off gives 消息提醒（普通状态）.
        const QString name = on ? QStringLiteral("消息提醒1") : QStringLiteral("消息提醒");
        EXPECT_EQ(pane->remindButton()->originImage().toImage().convertToFormat(
                      QImage::Format_ARGB32_Premultiplied),
                  named(name + QStringLiteral("（普通状态）")));
        EXPECT_EQ(pane->remindButton()->highlightImage().toImage().convertToFormat(
                      QImage::Format_ARGB32_Premultiplied),
                  named(name + QStringLiteral("（点击状态）")));
        QMenu* menu = pane->prepareNoticeMenu();
        EXPECT_EQ(menu->title(), QStringLiteral("111111"));
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(checkedTitles(), QStringList{on ? QStringLiteral("消息提醒")
                                                  : QStringLiteral("接受消息但不提醒")});
        // Entry 0 means remind and entry 1 means silent; the tests below pick their actions by
        // these positions.
        EXPECT_EQ(pane->preMenuItem(), menu->actions().at(on ? 0 : 1));
        saveScreenshot(on ? QStringLiteral("reminder-on") : QStringLiteral("reminder-off"));
    }
}

TEST_F(GroupInputViewControllerTest, ChoosingSilentSendsTheSwitchAndFollowsTheAnswer)
{
    pane->loadData(storedGroup(kGroup, true));
    QMenu* menu = pane->prepareNoticeMenu();
    // Cleared before the switch, so that the report awaited below belongs to it.
    m_server.command(QStringLiteral("clear-report"));
    pane->changeStatus(menu->actions().at(1));
    // Nothing has waited since changeStatus, so the check must have moved inside that call, before
    // any answer.
    EXPECT_EQ(checkedTitles(), QStringList{QStringLiteral("接受消息但不提醒")})
        << "the check moves at once";

    const QString line = m_server.waitForReport(QStringLiteral("memconfig"), 10000);
    ASSERT_FALSE(line.isEmpty());
    EXPECT_TRUE(line.contains(QStringLiteral("<roomjid>g1@conference.q</roomjid>")));
    EXPECT_TRUE(line.contains(QStringLiteral("<notice>0</notice>"))) << line.toStdString();

    // This is the only wait for the answer. The object, store, image, refresh count and log line
    // are read straight after it, so they must be updated by the time isOpenNotice() turns false.
    ASSERT_TRUE(waitUntil([&] { return !pane->isOpenNotice(); }, 10000));
    EXPECT_FALSE(pane->chatGroup()->isMsgNoticed);
    EXPECT_FALSE(store().loadGroupInfo(kGroup)->isMsgNoticed);
    EXPECT_EQ(pane->remindButton()->originImage().toImage().convertToFormat(
                  QImage::Format_ARGB32_Premultiplied),
              named(QStringLiteral("消息提醒（普通状态）")));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(logLines.filter(QStringLiteral("notice swich success!")).size() == 1);
    saveScreenshot(QStringLiteral("reminder-switched-off"));

    // And back on.
    pane->changeStatus(pane->prepareNoticeMenu()->actions().at(0));
    // The way back must also reach the store and post one more refresh, which takes the count from
    // 1 to 2.
    ASSERT_TRUE(waitUntil([&] { return pane->isOpenNotice(); }, 10000));
    EXPECT_TRUE(store().loadGroupInfo(kGroup)->isMsgNoticed);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(GroupInputViewControllerTest, ARefusedSwitchChangesOnlyTheCheckUntilTheMenuOpensAgain)
{
    // A group the server does not know answers with an error.
    const QString unknown = QStringLiteral("g9@conference.q");
    pane->loadData(storedGroup(unknown, false));
    QMenu* menu = pane->prepareNoticeMenu();
    pane->changeStatus(menu->actions().at(0));
    // The check moves here too, since the refusal has not arrived yet.
    EXPECT_EQ(checkedTitles(), QStringList{QStringLiteral("消息提醒")});
    ASSERT_TRUE(waitUntil(
        [&] { return !logLines.filter(QStringLiteral("notice swich Failed!")).isEmpty(); }, 10000));
    // The checks below expect that nothing changed, so they could pass too soon. Pumping a little
    // longer gives anything queued behind the log line a chance to show up.
    TestSupport::pumpFor(20);
    EXPECT_FALSE(pane->isOpenNotice());
    EXPECT_FALSE(pane->chatGroup()->isMsgNoticed);
    EXPECT_FALSE(store().loadGroupInfo(unknown)->isMsgNoticed);
    EXPECT_EQ(refreshes, 0);
    // Preparing the menu again sets the check from the group's unchanged state, which drops the
    // refused choice.
    pane->prepareNoticeMenu();
    EXPECT_EQ(checkedTitles(), QStringList{QStringLiteral("接受消息但不提醒")});
}

TEST_F(GroupInputViewControllerTest, ALateAnswerNeverTouchesTheNextGroupsButton)
{
    const AppGroupPtr first = storedGroup(kGroup, true);
    // Both groups start out reminding, so an answer applied to the wrong one would show as a false
    // here.
    const AppGroupPtr second = storedGroup(QStringLiteral("g2@conference.q"), true);
    pane->loadData(first);
    pane->changeStatus(pane->prepareNoticeMenu()->actions().at(1));
    // The pane moves to the second group with no wait after changeStatus, so the answer for the
    // first arrives while the second is shown.
    pane->loadData(second);
    // Waits on the refresh count because the pane's own state is expected to stay as it is and
    // can't signal the answer.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }, 10000));
    EXPECT_FALSE(first->isMsgNoticed);
    EXPECT_FALSE(store().loadGroupInfo(kGroup)->isMsgNoticed);
    EXPECT_TRUE(pane->isOpenNotice()) << "the pane now shows the second group";
    EXPECT_TRUE(store().loadGroupInfo(second->Jid)->isMsgNoticed);
}

} // namespace
