// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Frame/AppDelegate.h"
#include "Frame/MainWindiwController.h"
#include "Login/LoginWindowController.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "Setting/NBCommonViewController.h"
#include "Setting/NBFeedBackController.h"
#include "Setting/NBSettingWindowController.h"
#include "support/TestSupport.h"
#include <QtWidgets/QComboBox>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

class RunningTask : public NRFileTask
{
public:
    void cancel() override {}
};

// The signed-in shell's commands: quitting while files move, and the account menu.
class ShellCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearTransfers();
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        delegate->initMenuSet();
        MainWindiwController::shareInsdtance().showWindow();
    }
    void TearDown() override
    {
        while (QMessageBox* box = alert())
            answer(box, QStringLiteral("取消"));
        delegate.reset();
        clearTransfers();
        NBFeedBackController::shareInsdtance().hide();
        AppCenter::sharedInstance().setIsBeKicked(false);
        AppCenter::sharedInstance().setIsBeKickedForContact(false);
    }

    static void clearTransfers()
    {
        NRFileManager& files = NRFileManager::shareInstance();
        files.xmppSingleInFileMsgArray().clear();
        files.xmppGroupInFileMsgArray().clear();
        files.afnOutgoingDic().clear();
        files.getXmppOutFileTransferDic().clear();
    }

    // The quit question over the main window, once it is up.
    static QMessageBox* alert()
    {
        for (QMessageBox* box :
             MainWindiwController::shareInsdtance().window()->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
    static void answer(QMessageBox* box, const QString& button)
    {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                break;
            }
        }
        waitUntil([] { return !alert(); }, 2000);
    }

    QAction* accountItem(const QString& title) const
    {
        for (QAction* item : delegate->accountMenu()->actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    }

    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ShellCommandsTest, QuitAsksWhileFilesMoveAndStopsOnlyWhenConfirmed)
{
    struct Case
    {
        bool incoming;
        bool outgoing;
        QString text;
    };
    const Case cases[] = {
        {true, false, QStringLiteral("正在接收文件，退出将导致接收失败")},
        {false, true, QStringLiteral("正在发送文件，退出将导致发送失败")},
        {true, true, QStringLiteral("正在接收文件，退出将导致接收失败")},
    };
    NRFileManager& files = NRFileManager::shareInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.outgoing ? " out" : ""));
        clearTransfers();
        if (c.incoming) {
            auto offer = std::make_shared<NBChatFileMsg>();
            offer->msgId = 1;
            offer->fileUrl = QStringLiteral("http://f/a");
            files.addOffLineFileToSingleChat(offer);
        }
        if (c.outgoing)
            files.afnOutgoingDic().insert(QStringLiteral("7"), std::make_shared<RunningTask>());

        delegate->exitTesselDown();
        ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }, 3000));
        EXPECT_EQ(alert()->text(), c.text);
        answer(alert(), QStringLiteral("取消"));
        EXPECT_FALSE(delegate->stopRequested()) << "取消 keeps the application";
        EXPECT_EQ(files.isHasInComingFile(), c.incoming);
    }

    // The same through the window system's quit, confirmed this time.
    delegate->applicationShouldTerminate();
    ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }, 3000));
    answer(alert(), QStringLiteral("确定"));
    EXPECT_TRUE(delegate->stopRequested());
}

TEST_F(ShellCommandsTest, QuitWithNothingMovingStopsAtOnce)
{
    delegate->exitTesselDown();
    EXPECT_TRUE(delegate->stopRequested());
    TestSupport::pumpFor(50);
    EXPECT_FALSE(alert());
}

TEST_F(ShellCommandsTest, FeedbackOpensTheFeedbackWindow)
{
    QAction* feedback = accountItem(QStringLiteral("意见反馈"));
    ASSERT_TRUE(feedback);
    feedback->trigger();
    EXPECT_TRUE(NBFeedBackController::shareInsdtance().isVisible());
}

TEST_F(ShellCommandsTest, PreferencesOpenOneKeptPreferencesWindow)
{
    QAction* preferences = accountItem(QStringLiteral("偏好设置"));
    ASSERT_TRUE(preferences);
    preferences->trigger();
    NBSettingWindowController& window =
        NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Preferences);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("偏好设置"));
    window.close();
    preferences->trigger();
    EXPECT_TRUE(window.isVisible()) << "closing only hides the window";
    window.close();
}

TEST_F(ShellCommandsTest, AutoAwayMinutesChosenInThePreferencesReachTheShellAtOnce)
{
    auto me = std::make_shared<AppUser>();
    me->account = QStringLiteral("13900000108");
    AppCenter::sharedInstance().setAppUser(me);
    NBCommonViewController pane;
    for (const int index : {1, 2, 0}) {
        pane.leaveTimeBox()->setCurrentIndex(index);
        Q_EMIT pane.leaveTimeBox()->activated(index);
        EXPECT_EQ(delegate->leaveTime(), pane.leaveTimeArray().at(index) * 60);
    }
    AppCenter::sharedInstance().setAppUser({});
}

TEST_F(ShellCommandsTest, ClearingLocalDataSignsOutAndDeletesTheAccountAndTheSettings)
{
    const QString account = QStringLiteral("13900000009");
    const QString folder = Paths::appSupport() + QLatin1Char('/') + account;
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Tessel_DB")));
    QFile file(folder + QStringLiteral("/Tessel_DB/kept.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    UserDefaults::standard().setValue(QStringLiteral("lastAccounts"), account);
    UserDefaults::standard().setValue(QStringLiteral("MakePhoneMethod"), 2);
    LoginWindowController& login = LoginWindowController::shareInsdtance();
    login.pNoTextField()->setText(account);
    login.pwdTextField()->setText(QStringLiteral("secret12"));

    QAction* clear = accountItem(QStringLiteral("清除本地数据"));
    ASSERT_TRUE(clear);
    // It asks first; 取消 keeps everything.
    clear->trigger();
    ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }));
    EXPECT_TRUE(alert()->text().contains(QStringLiteral("聊天记录")));
    answer(alert(), QStringLiteral("取消"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Tessel_DB/kept.txt")));
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("lastAccounts")), account);
    EXPECT_FALSE(delegate->isLogout());
    EXPECT_EQ(login.pwdTextField()->text(), QStringLiteral("secret12"));

    clear->trigger();
    ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }));
    answer(alert(), QStringLiteral("确定"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(UserDefaults::standard().allKeys().isEmpty());
    EXPECT_TRUE(delegate->isLogout());
    EXPECT_TRUE(login.window()->isVisible());
    EXPECT_FALSE(MainWindiwController::shareInsdtance().window()->isVisible());
    EXPECT_TRUE(login.pNoTextField()->text().isEmpty());
    EXPECT_TRUE(login.pwdTextField()->text().isEmpty());
}

// The question names each account whose data goes: the last account's folder, every kept password.
TEST_F(ShellCommandsTest, ClearingLocalDataNamesEveryAccountWhoseDataGoes)
{
    struct Saved
    {
        const char* account;
        const char* phone;
        bool remembered;
    };
    struct Case
    {
        const char* what;
        QList<Saved> saved;
        bool lastHasFolder;
        QStringList named;
        QStringList notNamed;
    };
    const Case cases[] = {
        {"two remembered accounts",
         {{"100001", "13900000001", true}, {"100002", "13900000002", true}},
         true,
         {QStringLiteral("账号13900000001在本机保存的聊天记录"),
          QStringLiteral("账号13900000001、13900000002已记住的密码"), QStringLiteral("全部设置")},
         {}},
        {"the other account keeps no password",
         {{"100001", "13900000001", true}, {"100002", "13900000002", false}},
         true,
         {QStringLiteral("账号13900000001已记住的密码"), QStringLiteral("全部设置")},
         {QStringLiteral("13900000002")}},
        {"no password kept, the last account without a folder",
         {{"100001", "13900000001", false}},
         false,
         {QStringLiteral("全部设置")},
         {QStringLiteral("聊天记录"), QStringLiteral("密码")}},
    };
    QAction* clear = accountItem(QStringLiteral("清除本地数据"));
    ASSERT_TRUE(clear);
    for (const Case& c : cases) {
        UserDefaults::standard().clear();
        QDir(Paths::appSupport() + QStringLiteral("/100001")).removeRecursively();
        for (const Saved& saved : c.saved) {
            auto user = std::make_shared<AppUser>();
            user->account = QString::fromLatin1(saved.account);
            user->accountPhone = QString::fromLatin1(saved.phone);
            user->PW = QStringLiteral("secret12");
            user->isRememberPW = saved.remembered;
            AppCenter::sharedInstance().addUserAccount(user);
        }
        UserDefaults::standard().setValue(QStringLiteral("lastAccounts"), QStringLiteral("100001"));
        if (c.lastHasFolder) {
            ASSERT_TRUE(QDir().mkpath(Paths::appSupport() + QStringLiteral("/100001/Tessel_DB")));
        }

        clear->trigger();
        ASSERT_TRUE(waitUntil([] { return alert() != nullptr; })) << c.what;
        const QString question = alert()->text();
        for (const QString& named : c.named)
            EXPECT_TRUE(question.contains(named)) << c.what << ": " << question.toStdString();
        for (const QString& other : c.notNamed)
            EXPECT_FALSE(question.contains(other)) << c.what << ": " << question.toStdString();
        answer(alert(), QStringLiteral("取消"));
    }
    for (const char* account : {"100001", "100002"})
        AppCenter::sharedInstance().deleteUserAccount(QString::fromLatin1(account));
    QDir(Paths::appSupport() + QStringLiteral("/100001")).removeRecursively();
}

} // namespace
