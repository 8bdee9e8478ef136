// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/WindowHelpers.h"
#include "Frame/MainWindiwController.h"
#include "Frame/MainWindow.h"
#include "Frame/ViewController.h"
#include "Login/ShellServerFixture.h"
#include "Platform/NotificationCenter.h"
#include "Setting/NBAboutViewController.h"
#include "Setting/NBFeedBackController.h"
#include "Setting/NBNoUpgradeWindowController.h"
#include "Setting/NBSettingWindowController.h"
#include "Setting/UpdateWindowController.h"
#include "support/UrlOpenRecorder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <optional>

using TestSupport::waitUntil;

namespace {

// Walks the application's top-level widgets, so a window is found whoever created it, even one
// that has the main window as its parent. Hidden ones are left out: a size of 1 means exactly one
// offer is on screen. The pointers are borrowed and may go stale once an offer is closed or
// replaced, so the tests ask again after such a step.
QList<UpdateWindowController*> upgradeWindows()
{
    QList<UpdateWindowController*> out;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<UpdateWindowController*>(widget);
            window && window->isVisible())
            out.append(window);
    }
    return out;
}

// The about window as the menu opens it, signed in to the devserver, with the browser and the
// end of the program replaced.
class UpgradeWindowsTest : public ShellServerFixture
{
protected:
    // The base fixture comes first because the lines below use its server. The terminator is
    // replaced before a window can show, and the about window is opened last, when version and
    // offer are settled.
    void SetUp() override
    {
        ShellServerFixture::SetUp();
        // The offers are measured against this version: 2.0.0 counts as an upgrade, while an offer
        // of 1.0.0 is treated as none.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        // The callback holds this, so TearDown has to take it out again before the fixture is
        // destroyed.
        UpdateWindowController::setTerminator([this] { ++terminations; });
        server->command(QStringLiteral("upgrade-clear"));
        NBSettingWindowController::showWindow(NBSettingWindowController::Kind::About);
    }
    void TearDown() override
    {
        // The list is a copy, so closing windows inside the loop does not disturb the iteration.
        for (UpdateWindowController* window : upgradeWindows()) {
            // Closing a window in mode 0 counts as its cancel and calls the terminator. Switching
            // to mode 1 first makes the close a plain one.
            window->updateUrl(QString(), QString(), 1);
            window->close();
        }
        // The notice and the about window are shared objects that outlive the test. A notice left
        // visible would satisfy the next test's wait at once.
        NBNoUpgradeWindowController::shared().hide();
        NBSettingWindowController::windowOf(NBSettingWindowController::Kind::About).hide();
        UpdateWindowController::setTerminator({});
        // The flag sits in the shared AppCenter. The compulsory offer raises it, and a later test
        // expects to find it down.
        AppCenter::sharedInstance().setForceUpdate(false);
        ShellServerFixture::TearDown();
    }

    // Turns the log-in callback into a plain result. The optional stays empty until the callback
    // runs, so both a refusal and 15 seconds without an answer give false, and the user is set
    // only after a success.
    bool signIn()
    {
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            QStringLiteral("13900000001"), QStringLiteral("demo1234"),
            [&](bool ok, const auto&) { result = ok; });
        waitUntil([&] { return result.has_value(); }, 15000);
        if (!result.value_or(false))
            return false;
        // The signed-in user, as a log-in makes him: requests then go on the signed-in stream.
        auto me = std::make_shared<AppUser>();
        me->account = QStringLiteral("13900000001");
        me->profileId = QStringLiteral("100001");
        me->Jid = QStringLiteral("100001@q");
        AppCenter::sharedInstance().setAppUser(me);
        return true;
    }

    // The cast gives null when the pane is of another type. Callers use the result unchecked and
    // so depend on SetUp having opened the about window.
    static NBAboutViewController* about()
    {
        return qobject_cast<NBAboutViewController*>(
            NBSettingWindowController::windowOf(NBSettingWindowController::Kind::About).pane());
    }
    // Renders the widget itself instead of reading the screen, so windows lying above it do not
    // get into the picture. The return value is the folder, not the path of the file.
    static QString screenshot(QWidget* widget, const QString& name)
    {
        const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        widget->grab().save(folder + QLatin1Char('/') + name);
        return folder;
    }

    // The desktop's browser.
    UrlOpenRecorder browser{
        {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")}};
    // Raised by the replaced terminator, which turns the end of the program into a number. Each
    // test has its own fixture object and starts from 0.
    int terminations = 0;
};

TEST_F(UpgradeWindowsTest, TheAboutPaneShowsTheVersionAndOpensTheTerms)
{
    EXPECT_EQ(about()->versionTextField()->text(),
              QStringLiteral("Tessel for Linux V%1").arg(about()->currentViersion()));
    // An empty version could still match the text above, with both sides ending in a bare "V".
    EXPECT_FALSE(about()->currentViersion().isEmpty());
    EXPECT_EQ(about()->hostWindow(),
              &NBSettingWindowController::windowOf(NBSettingWindowController::Kind::About));
    about()->agreementButton()->click();
    // Asserted and not just expected, because first() below needs an element.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().toString(),
              AppCenter::getHtmlHttp() + QStringLiteral("/serviceUseItem.jsp"));
    screenshot(about()->window(), QStringLiteral("about-pane.png"));
    about()->feedbackButton()->click();
    EXPECT_TRUE(NBFeedBackController::shareInsdtance().isVisible());
    NBFeedBackController::shareInsdtance().hide();
}

// Runs the about pane's check against four answers that must all end in the same shared notice,
// then repeats the check while that notice is still up.
TEST_F(UpgradeWindowsTest, NoOfferOrAnUnusableOneShowsTheSingleUpToDateNotice)
{
    ASSERT_TRUE(signIn());
    QWidget* aboutWindow = about()->window();
    struct Case
    {
        const char* name;
        QString offer;
    };
    // An offer line carries version, mode, address and description in this order. Each of the
    // three spoiled offers has one fault: no description, a file address, or a version equal to
    // the running one.
    const Case cases[] = {
        {"no offer", QString()},
        {"address without description", QStringLiteral("upgrade-offer 2.0.0 1 https://u.test/t")},
        {"not a web address", QStringLiteral("upgrade-offer 2.0.0 1 file:///bin/sh 新版本")},
        {"the same version", QStringLiteral("upgrade-offer 1.0.0 1 https://u.test/t 新版本")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the notice of the case before would satisfy the wait below before the new
        // answer has come.
        NBNoUpgradeWindowController::shared().hide();
        server->command(c.offer.isEmpty() ? QStringLiteral("upgrade-clear") : c.offer);
        about()->updateAppButton()->click();
        // The visible notice proves that the answer was handled, so the missing upgrade window is
        // judged after the answer and not too early.
        ASSERT_TRUE(waitUntil([] { return NBNoUpgradeWindowController::shared().isVisible(); }));
        EXPECT_EQ(NBNoUpgradeWindowController::shared().parentWindow(), aboutWindow);
        EXPECT_TRUE(upgradeWindows().isEmpty());
    }
    // A second check while the notice is up reuses it, centred on the about window again.
    NBNoUpgradeWindowController& notice = NBNoUpgradeWindowController::shared();
    // Moving by 40 and 30 shifts the about window's centre by a Manhattan length of 70, far beyond
    // the 6 allowed below. The wait therefore passes only if the notice is centred anew.
    aboutWindow->move(aboutWindow->pos() + QPoint(40, 30));
    about()->updateAppButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        return (notice.frameGeometry().center() - aboutWindow->frameGeometry().center())
                   .manhattanLength() <= 6;
    }));
    EXPECT_EQ(&NBNoUpgradeWindowController::shared(), &notice);
    EXPECT_TRUE(browser.opened.isEmpty());
    // Lets the notice become opaque for the picture. The result is not checked, since only the
    // screenshot depends on it.
    waitUntil([&] { return notice.windowOpacity() > 0.99; });
    screenshot(&notice, QStringLiteral("about-up-to-date.png"));
}

// Takes the same mode 2 offer twice, once through each button, because either button closes the
// window.
TEST_F(UpgradeWindowsTest, AnOptionalOfferClosesOnCancelAndQuitsAfterOpeningOnUpdate)
{
    ASSERT_TRUE(signIn());
    server->command(QStringLiteral("upgrade-offer 2.0.0 2 https://u.test/t.deb 修复若干问题"));
    about()->updateAppButton()->click();
    ASSERT_TRUE(waitUntil([] { return upgradeWindows().size() == 1; }));
    UpdateWindowController* window = upgradeWindows().first();
    EXPECT_EQ(about()->updateCtr(), window);
    EXPECT_EQ(window->modeType(), 2);
    EXPECT_EQ(window->textView()->toPlainText(), QStringLiteral("修复若干问题"));
    screenshot(window, QStringLiteral("upgrade-optional.png"));
    // The close happens within the click, so the next line can look without waiting.
    window->cancelBtn()->click();
    EXPECT_TRUE(upgradeWindows().isEmpty());
    EXPECT_EQ(terminations, 0) << "cancelling an optional upgrade only closes its window";

    // The server still holds the offer, so a second check brings up a window for it again.
    about()->updateAppButton()->click();
    ASSERT_TRUE(waitUntil([] { return upgradeWindows().size() == 1; }));
    upgradeWindows().first()->updateBtn()->click();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), QUrl(QStringLiteral("https://u.test/t.deb")));
    // The window closes on this path too, and in mode 2 that adds no second end to the one from
    // the update button.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(upgradeWindows().isEmpty());
}

// Drives a window built right here, with no sign-in and no server answer. As the terminator only
// counts, one window can go through several ends that would each stop the real program.
TEST_F(UpgradeWindowsTest, ACompulsoryOfferEndsTheProgramFromBothButtonsAndNeverOpensOtherAddresses)
{
    UpdateWindowController window;
    window.updateUrl(QStringLiteral("https://u.test/t.deb"), QStringLiteral("必须升级"), 0);
    window.show();
    window.cancelBtn()->click();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(window.isVisible()) << "a compulsory offer stays until the program ends";
    window.close();
    EXPECT_EQ(terminations, 2) << "closing a compulsory offer is its cancel";
    // click() needs an enabled button, not a visible one, so it works whatever the close above did
    // to the window.
    window.updateBtn()->click();
    EXPECT_EQ(terminations, 3);
    // The two cancels before opened nothing, so the single entry comes from the update button.
    ASSERT_EQ(browser.opened.size(), 1);

    struct Case
    {
        QString url;
        bool opens;
    };
    const Case cases[] = {{"http://u.test/a", true},     {"HTTPS://u.test/a", true},
                          {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
                          {"https:///nohost", false},    {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(UpdateWindowController::isOpenableAddress(c.url), c.opens);
        // Drops the addresses of earlier steps, so the count below belongs to this case alone.
        browser.opened.clear();
        window.updateUrl(c.url, QString(), 0);
        EXPECT_EQ(window.updateBtn()->isEnabled(), c.opens);
        // Called directly because a disabled button ignores click(). This shows that update()
        // turns down a bad address by itself and does not lean on the button's state.
        window.update();
        EXPECT_EQ(browser.opened.size(), c.opens ? 1 : 0);
    }
    // Takes the window out of mode 0 before it leaves scope, so that its end cannot count as a
    // compulsory cancel.
    window.updateUrl(QString(), QString(), 1);
}

// Follows an automatic answer through AppCenter and the main window: the offer raises the force
// flag, the window becomes application modal with the main window as parent, and the cover goes up
// until the window is closed.
TEST_F(UpgradeWindowsTest, TheAutomaticCompulsoryOfferShowsAboveTheCoverAndLiftsItWhenClosed)
{
    // Each test of automatic answers calls this before it asks for one; the tests that use only
    // the about pane's check do without it.
    UpdateWindowController::install();
    MainWindiwController& main = MainWindiwController::shareInsdtance();
    main.showWindow();
    AppCenter& center = AppCenter::sharedInstance();
    center.setIsOnlineOnMainWindow(true);
    ASSERT_TRUE(signIn());
    server->command(QStringLiteral("upgrade-offer 2.0.0 0 https://u.test/t.deb 必须升级"));
    // Only sends the question. The answer arrives later through the event loop, hence the wait.
    XMPPManager::sharedInstance().checkUpdateInfo();
    ASSERT_TRUE(waitUntil([] { return upgradeWindows().size() == 1; }));
    UpdateWindowController* window = upgradeWindows().first();
    EXPECT_TRUE(center.forceUpdate());
    EXPECT_EQ(window->modeType(), 0);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->parentWidget(), main.window());
    auto* content = main.window()->findChild<ViewController*>();
    ASSERT_TRUE(content);
    ASSERT_TRUE(content->groupGrayView()) << "the main window lies under its cover";
    screenshot(main.window(), QStringLiteral("upgrade-compulsory-main.png"));
    screenshot(window, QStringLiteral("upgrade-compulsory.png"));
    // The counting terminator lets the test go on with the window still open, which the second
    // half needs.
    window->cancelBtn()->click();
    EXPECT_EQ(terminations, 1);

    // An optional offer over the main window: its close lifts the cover.
    int lifted = 0;
    // Registered before the close so that its post is counted, and removed right after it because
    // the callback refers to the local counter.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"),
        [&](const Notification&) { ++lifted; });
    // Turns the open compulsory window into an optional one, so the close that follows is no
    // cancel.
    window->updateUrl(QString(), QString(), 1);
    window->close();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(lifted, 1);
    EXPECT_TRUE(waitUntil([&] { return !content->groupGrayView(); }));
    // AppCenter and the main window are shared between tests, so the online flag and the
    // visibility are put back.
    center.setIsOnlineOnMainWindow(false);
    main.window()->hide();
}

TEST_F(UpgradeWindowsTest, EachAutomaticAnswerReplacesTheUpgradeWindowBeforeIt)
{
    UpdateWindowController::install();
    AppCenter& center = AppCenter::sharedInstance();
    ASSERT_TRUE(signIn());
    // Waits for one single window and for its text together. The count alone would not do: while
    // the first version is still up there is also exactly one window, but with the old text.
    const auto shows = [](const QString& text) {
        return waitUntil([&] {
            const QList<UpdateWindowController*> open = upgradeWindows();
            return open.size() == 1 && open.first()->textView()->toPlainText() == text;
        });
    };
    // The server's push and the check of the start-up and of every data pull ask the same.
    server->command(QStringLiteral("upgrade-offer 2.0.0 2 https://u.test/a.deb 第一版"));
    server->command(QStringLiteral("push 13900000001 upgrade"));
    ASSERT_TRUE(shows(QStringLiteral("第一版")));
    UpdateWindowController* first = upgradeWindows().first();
    EXPECT_EQ(center.updateCtr(), first);
    // This push is sent while the first offer still stands and is followed at once by a new offer
    // and a check, so two answers can come in a row. Only the window of the second offer may
    // remain.
    server->command(QStringLiteral("push 13900000001 upgrade"));
    server->command(QStringLiteral("upgrade-offer 2.0.0 2 https://u.test/b.deb 第二版"));
    XMPPManager::sharedInstance().checkUpdateInfo();
    ASSERT_TRUE(shows(QStringLiteral("第二版")));
    UpdateWindowController* second = upgradeWindows().first();
    EXPECT_EQ(second->url(), QStringLiteral("https://u.test/b.deb"));
    EXPECT_EQ(center.updateCtr(), second);
    EXPECT_EQ(terminations, 0) << "a replaced offer is no answer of the user";

    // Over the main window: a compulsory answer replacing a compulsory one keeps the cover, an
    // optional one after it lifts it.
    MainWindiwController& main = MainWindiwController::shareInsdtance();
    // From here the answers arrive with the main window online, so the cover comes into play.
    main.showWindow();
    center.setIsOnlineOnMainWindow(true);
    auto* content = main.window()->findChild<ViewController*>();
    ASSERT_TRUE(content);
    // The two descriptions differ so that the wait can tell the second compulsory window from the
    // one it replaces.
    for (const char* desc : {"必须升级一", "必须升级二"}) {
        server->command(QStringLiteral("upgrade-offer 2.0.0 0 https://u.test/c.deb %1")
                            .arg(QString::fromUtf8(desc)));
        server->command(QStringLiteral("push 13900000001 upgrade"));
        ASSERT_TRUE(shows(QString::fromUtf8(desc)));
        EXPECT_TRUE(waitUntil([&] { return content->groupGrayView() != nullptr; })) << desc;
    }
    EXPECT_TRUE(content->groupGrayView()) << "the replaced window left the cover to the new one";
    EXPECT_EQ(upgradeWindows().first()->windowModality(), Qt::ApplicationModal);
    server->command(QStringLiteral("upgrade-offer 2.0.0 1 https://u.test/d.deb 可选升级"));
    server->command(QStringLiteral("push 13900000001 upgrade"));
    ASSERT_TRUE(shows(QStringLiteral("可选升级")));
    EXPECT_TRUE(waitUntil([&] { return !content->groupGrayView(); }));
    // Two mode 0 windows were replaced on the way. A close of such a window is normally its
    // cancel, yet their replacement did not call the terminator.
    EXPECT_EQ(terminations, 0);
    center.setIsOnlineOnMainWindow(false);
    main.window()->hide();
}

// Proves that something does not happen, which needs a sign that the answer was read. The about
// pane's check, sent second, gives that sign with its notice.
TEST_F(UpgradeWindowsTest, AnAutomaticOfferOfAnAddressThatIsNotAWebAddressIsNoOffer)
{
    UpdateWindowController::install();
    MainWindiwController& main = MainWindiwController::shareInsdtance();
    main.showWindow();
    AppCenter& center = AppCenter::sharedInstance();
    center.setIsOnlineOnMainWindow(true);
    ASSERT_TRUE(signIn());
    auto* content = main.window()->findChild<ViewController*>();
    ASSERT_TRUE(content);
    // Two wrong schemes and a web scheme without a host. Mode 0 is used because an accepted offer
    // would then leave clear marks: a window, the force flag and the cover.
    for (const char* address : {"file:///bin/sh", "javascript:alert(1)", "https:///nohost"}) {
        SCOPED_TRACE(address);
        server->command(
            QStringLiteral("upgrade-offer 2.0.0 0 %1 必须升级").arg(QString::fromLatin1(address)));
        XMPPManager::sharedInstance().checkUpdateInfo();
        // Answers come in order: once the about pane's check is answered, the first was read.
        about()->updateAppButton()->click();
        ASSERT_TRUE(waitUntil([] { return NBNoUpgradeWindowController::shared().isVisible(); }))
            << "the about pane's check counts it as no offer too";
        // Hidden again so that the wait of the next round cannot pass on this round's notice.
        NBNoUpgradeWindowController::shared().hide();
        EXPECT_TRUE(upgradeWindows().isEmpty());
        EXPECT_FALSE(center.forceUpdate());
        EXPECT_FALSE(content->groupGrayView()) << "no compulsory offer covered the main window";
    }
    EXPECT_EQ(terminations, 0);
    center.setIsOnlineOnMainWindow(false);
    main.window()->hide();
}

// Leaves out signIn(), which makes the check fail on the client's side. The failure must be told
// apart from the answer that there is no offer.
TEST_F(UpgradeWindowsTest, AFailedCheckSaysSoOverTheAboutWindow)
{
    // No signed-in stream: the request is never sent.
    about()->updateAppButton()->click();
    QWidget* aboutWindow = about()->window();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searches below the about window only and accepts just boxes marked as alerts, so an
        // unrelated message box does not end the wait.
        for (QMessageBox* box : aboutWindow->findChildren<QMessageBox*>()) {
            if (box->property(WindowHelpers::kAlertProperty).toBool() && box->isVisible())
                alert = box;
        }
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->text(), QString::fromUtf8(NBAboutViewController::kCheckFailed));
    alert->close();
    // A failed check says nothing about the version, so the up-to-date notice must stay away.
    EXPECT_FALSE(NBNoUpgradeWindowController::shared().isVisible());
}

} // namespace
