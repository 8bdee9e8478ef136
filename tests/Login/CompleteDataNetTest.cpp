// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Frame/GuidePageView.h"
#include "Frame/MainWindiwController.h"
#include "Frame/ViewController.h"
#include "Login/LoginWindowController.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Register/CompleteDataViewController.h"
#include "Register/RegisterForm.h"
#include "Register/RegisterFormFixture.h"
#include "UserInfo/Model/CityTable.h"

#include <QtCore/QDate>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");
const QString ProfileId = QStringLiteral("100001");
const QString SubmitFailed = QStringLiteral("提交信息失败，请重新填写资料");

class CompleteDataNetTest : public RegisterFormFixture
{
protected:
    void SetUp() override
    {
        RegisterFormFixture::SetUp();
        AppCenter::sharedInstance().setForceUpdate(false);
        server->command(QStringLiteral("reset"));
        // The report outlives a reset: a refusal counted in an earlier test must not count here.
        server->command(QStringLiteral("clear-report"));
        login().loginSucessChangeUI();
        login().showWindow();
        MainWindiwController::shareInsdtance().window()->hide();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        tokens = {
            center.addObserver(QStringLiteral("goToResumeForMainMenu"),
                               [this](const Notification&) { ++resumed; }),
            center.addObserver(QStringLiteral("LogIn"), [this](const Notification&) { ++logIns; }),
            center.addObserver(QStringLiteral("finishGetData"),
                               [this](const Notification&) { ++gotData; }),
        };
    }
    void TearDown() override
    {
        waitUntil([] { return !login().isLoggingIn(); }, 8000);
        // A finished sign-in starts one more pull ("finishGetData" once as it starts and once as
        // it ends); its requests must not outlive the session. Left in the stream's cache they
        // are written again on the next test's connection, and their answers (a login status of
        // 0) replace the form that test is filling.
        EXPECT_TRUE(waitUntil([this] { return gotData >= 2 * logIns; }, 15000));
        for (quint64 token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
        // Signed out as the program does it, so that what is still in flight fails with the
        // session.
        AppCenter::sharedInstance().clearData();
        if (CompleteDataWindowController* form = login().completeDataWindowController())
            form->window()->hide();
        server->command(QStringLiteral("org-login-status ") + ProfileId + QStringLiteral(" 3"));
        server->command(QStringLiteral("reset"));
        NotificationCenter::defaultCenter().post(QStringLiteral("cancelGrayView"));
        if (GuidePageView* guide = content().guidePage())
            guide->remove();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindiwController::shareInsdtance().window()->hide();
        RegisterFormFixture::TearDown();
    }

    static LoginWindowController& login() { return LoginWindowController::shareInsdtance(); }
    static ViewController& content()
    {
        return *MainWindiwController::shareInsdtance().contentViewController();
    }
    static CompleteDataViewController* form()
    {
        CompleteDataWindowController* window = login().completeDataWindowController();
        return window ? window->contentViewController() : nullptr;
    }
    static bool formShown()
    {
        CompleteDataWindowController* window = login().completeDataWindowController();
        return window && window->window()->isVisible();
    }
    static bool covered() { return content().HUD() && content().HUD()->isVisible(); }

    // Signs the seeded account in at the login button while its profile is still to complete.
    static void signInToComplete()
    {
        ASSERT_TRUE(
            server->command(QStringLiteral("org-login-status ") + ProfileId + QStringLiteral(" 0"))
                .startsWith(QStringLiteral("OK")));
        login().pNoTextField()->setText(Phone);
        login().pwdTextField()->setText(Password);
        login().checkTextFieldValue();
        login().loginBtn(login().loginButton());
        ASSERT_TRUE(waitUntil([] { return formShown(); }, 15000));
        EXPECT_TRUE(MainWindiwController::shareInsdtance().window()->isVisible());
        EXPECT_TRUE(covered());
        EXPECT_FALSE(login().window()->isVisible());
    }

    static QStringList completions(const QString& what = QString())
    {
        return server->reportLines(QStringLiteral("account ") + what);
    }

    int resumed = 0;
    int logIns = 0;
    int gotData = 0;
    QList<quint64> tokens;
};

// The form opens above the cover; once the server took the profile the cover goes, the guide
// lies over the main window, and the sign-in finishes as any other.
TEST_F(CompleteDataNetTest, CompletedProfileLiftsTheCoverAndFinishesTheSignIn)
{
    ASSERT_NO_FATAL_FAILURE(signInToComplete());
    CompleteDataViewController& pane = *form();
    EXPECT_FALSE(pane.submitButton()->isEnabled());
    EXPECT_EQ(resumed, 0);
    server->command(QStringLiteral("clear-report"));
    type(pane.nameTextField(), QStringLiteral("Alice"));
    ASSERT_TRUE(pane.submitButton()->isEnabled());
    pane.submitButton()->click();

    ASSERT_TRUE(waitUntil([this] { return resumed == 1; }, 15000));
    EXPECT_EQ(completions(QStringLiteral("modify-profile ") + ProfileId +
                          QStringLiteral(" profile-id+user-name+name+sex+birthday+address+"
                                         "hometown+school"))
                  .size(),
              1);
    EXPECT_FALSE(formShown());
    EXPECT_FALSE(covered());
    ASSERT_TRUE(content().guidePage());
    EXPECT_TRUE(content().guidePage()->isVisible());
    EXPECT_TRUE(AppCenter::sharedInstance().appUser()->registerFinished);
    EXPECT_TRUE(MainWindiwController::shareInsdtance().window()->isVisible());

    // The guide's button takes it away and leaves the window usable.
    QPointer<GuidePageView> guide = content().guidePage();
    guide->closeButton()->click();
    EXPECT_TRUE(guide.isNull() || !guide->isVisible());
    EXPECT_FALSE(covered());
}

// A refused completion keeps the form above the cover with its text; the next submission is
// sent again and taken.
TEST_F(CompleteDataNetTest, RefusedCompletionKeepsTheFormWithItsText)
{
    ASSERT_NO_FATAL_FAILURE(signInToComplete());
    CompleteDataViewController& pane = *form();
    ASSERT_EQ(server->command(QStringLiteral("complete-answer-status 403")), QStringLiteral("OK"));
    type(pane.nameTextField(), QStringLiteral("Alice"));
    pane.submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane.msgLab()->text() == SubmitFailed; }, 10000));
    EXPECT_TRUE(formShown());
    EXPECT_TRUE(covered());
    EXPECT_FALSE(content().guidePage());
    EXPECT_EQ(pane.nameTextField()->text(), QStringLiteral("Alice"));
    EXPECT_TRUE(pane.submitButton()->isEnabled());
    EXPECT_EQ(resumed, 0);

    pane.submitButton()->click();
    ASSERT_TRUE(waitUntil([this] { return resumed == 1; }, 15000));
    EXPECT_FALSE(formShown());
    EXPECT_FALSE(covered());
}

// The folded form still sends every column: sex 0, today as the birthday, empty places.
TEST_F(CompleteDataNetTest, FoldedFormSendsEveryColumn)
{
    ASSERT_NO_FATAL_FAILURE(signInToComplete());
    CompleteDataViewController& pane = *form();
    EXPECT_TRUE(pane.isOn());
    EXPECT_FALSE(pane.sexComboBox()->isVisible());
    type(pane.nameTextField(), QStringLiteral("Alice"));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(pane.requestValues(),
              (QStringList{
                  ProfileId, QStringLiteral("Alice"), QStringLiteral("0"),
                  QStringLiteral("%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day()),
                  QStringLiteral("@/@/@/"), QStringLiteral("@/@/"), QString()}));
    pane.clickChangeWindowHeight();
    EXPECT_FALSE(pane.isOn());
    EXPECT_TRUE(pane.sexComboBox()->isVisible());
    EXPECT_EQ(login().completeDataWindowController()->window()->height(), 467);

    // Unfolded, the place boxes cascade over the bundle's region table.
    auto* provinces = pane.findChild<QComboBox*>(QStringLiteral("ProvincesID"));
    auto* cities = pane.findChild<QComboBox*>(QStringLiteral("CityID"));
    auto* areas = pane.findChild<QComboBox*>(QStringLiteral("areasComboxBox"));
    ASSERT_TRUE(provinces && cities && areas);
    EXPECT_EQ(provinces->count(), CityTable::provinces().size());
    const int guangdong = provinces->findText(QStringLiteral("广东"));
    ASSERT_GE(guangdong, 0);
    provinces->setCurrentIndex(guangdong);
    Q_EMIT provinces->activated(guangdong);
    const int shenzhen = cities->findText(QStringLiteral("深圳"));
    ASSERT_GE(shenzhen, 0);
    cities->setCurrentIndex(shenzhen);
    Q_EMIT cities->activated(shenzhen);
    ASSERT_GE(areas->currentIndex(), 0);
    EXPECT_TRUE(pane.requestValues().value(4).startsWith(QStringLiteral("广东@/深圳@/") +
                                                         areas->currentText()));
    pane.clickChangeWindowHeight();
    EXPECT_EQ(login().completeDataWindowController()->window()->height(), 210);
}

// The form's checks, in their order; each failing one writes its text and sends nothing.
TEST_F(CompleteDataNetTest, ChecksRefuseBeforeSending)
{
    ASSERT_NO_FATAL_FAILURE(signInToComplete());
    CompleteDataViewController& pane = *form();
    pane.clickChangeWindowHeight();
    struct Case
    {
        QString name, address, school, message;
    };
    const QList<Case> cases = {
        {QStringLiteral("A"), QString(), QString(),
         QStringLiteral("用户名格式错误，且为2—12个字，请重新输入,谢谢！")},
        {QStringLiteral("Abcdefghijklm"), QString(), QString(),
         QStringLiteral("用户名格式错误，且为2—12个字，请重新输入,谢谢！")},
        {QStringLiteral("Alice"), QStringLiteral("a,b"), QString(),
         QStringLiteral("详细地址格式错误,且为20个字以内,请重新输入，谢谢！")},
        // A comma would shift the row's columns.
        {QStringLiteral("Alice"), QString(), QStringLiteral("a,b"),
         QStringLiteral("毕业院校格式错误，且为2—20个字以内,请重新输入，谢谢！")},
    };
    server->command(QStringLiteral("clear-report"));
    for (const Case& c : cases) {
        type(pane.nameTextField(), c.name);
        type(pane.addressTextField(), c.address);
        type(pane.universityTextField(), c.school);
        pane.submitBtn();
        EXPECT_EQ(pane.msgLab()->text(), c.message) << c.name.toStdString();
    }
    // A birthday after today is set back to today.
    pane.yearComboBox()->setCurrentIndex(0);
    pane.monthComboBox()->setCurrentIndex(11);
    pane.dayComboBox()->setCurrentIndex(pane.dayComboBox()->count() - 1);
    type(pane.nameTextField(), QStringLiteral("Alice"));
    type(pane.addressTextField(), QString());
    type(pane.universityTextField(), QString());
    const QDate today = QDate::currentDate();
    if (today != QDate(today.year(), 12, 31)) {
        pane.submitBtn();
        EXPECT_EQ(pane.msgLab()->text(), QStringLiteral("生日设置不应超过当前时间，请重新输入"));
        EXPECT_EQ(pane.settingBirthStr(),
                  QStringLiteral("%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day()));
    }
    // A long address is cut to 20 characters as it is typed.
    type(pane.addressTextField(), QString(25, u'x'));
    EXPECT_EQ(pane.addressTextField()->text(), QString(20, u'x'));
    EXPECT_TRUE(completions(QStringLiteral("modify-profile")).isEmpty());
    EXPECT_TRUE(formShown());
}

// The server takes a completion only from the account's own stream and in the client's form.
TEST_F(CompleteDataNetTest, ServerRefusesACompletionOutOfForm)
{
    ASSERT_NO_FATAL_FAILURE(signInToComplete());
    const QStringList columns = form()->requestColumns();
    struct Case
    {
        const char* what;
        QStringList values;
    };
    const QList<Case> cases = {
        {"another profile",
         {QStringLiteral("100002"), QStringLiteral("Alice"), QStringLiteral("0"),
          QStringLiteral("1990-5-9"), QStringLiteral("@/@/@/"), QStringLiteral("@/@/"), QString()}},
        {"sex not 0 or 1",
         {ProfileId, QStringLiteral("Alice"), QStringLiteral("2"), QStringLiteral("1990-5-9"),
          QStringLiteral("@/@/@/"), QStringLiteral("@/@/"), QString()}},
        {"birthday",
         {ProfileId, QStringLiteral("Alice"), QStringLiteral("0"), QStringLiteral("yesterday"),
          QStringLiteral("@/@/@/"), QStringLiteral("@/@/"), QString()}},
        {"address parts",
         {ProfileId, QStringLiteral("Alice"), QStringLiteral("0"), QStringLiteral("1990-5-9"),
          QStringLiteral("x"), QStringLiteral("@/@/"), QString()}},
    };
    for (const Case& c : cases) {
        const QString id = AppCenter::sharedInstance().getRequestID();
        const QString iq = URLCenter::sharedInstance().completeMyInfoWithKey(columns, c.values, id);
        ASSERT_FALSE(iq.isEmpty()) << c.what;
        std::optional<bool> answer;
        XMPPManager::sharedInstance().sendIQRequest(iq, id, [&](const XmppRequestPtr&, bool ok) {
            DispatchQueue::main().async([&, ok] { answer = ok; });
        });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << c.what;
        EXPECT_FALSE(*answer) << c.what;
    }
    EXPECT_EQ(
        completions(QStringLiteral("improve-profile ") + ProfileId + QStringLiteral(" refused"))
            .size(),
        cases.size());
    EXPECT_TRUE(formShown());
}

} // namespace
