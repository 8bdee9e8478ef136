// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Frame/AppDelegate.h"
#include "Frame/MainWindiwController.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/ViewModelFixture.h"
#include "Message/chat/InputViewController.h"
#include "Message/chat/MyTextView.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/ScreenCapture.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipWindow.h"
#include "Snip/SnipWindowController.h"
#include "support/TestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The desktop the offscreen platform cannot give: one grey screen, no windows.
class FakeDesktop : public ScreenCapture
{
public:
    // Tests clear this to take the path where no capture can be made.
    bool available = true;
    bool isAvailable() const override { return available; }
    QList<Shot> grabScreens() override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        Shot shot;
        shot.geometry = screen->geometry();
        // The image has as many pixels as the screen has logical units, so captured positions need
        // no scaling. A new QImage holds uninitialised memory, hence the fill below.
        shot.image = QImage(shot.geometry.size(), QImage::Format_RGB32);
        shot.image.fill(QColor(90, 90, 90));
        return {shot};
    }
    QList<Window> windowList() override { return {}; }
};

AppUserPtr person(const QString& jid, const QString& nick)
{
    auto user = std::make_shared<AppUser>();
    user->Jid = jid;
    // The account is the part before the at sign, so peer0@q becomes peer0, and it doubles as the
    // profile id.
    user->account = jid.section(QLatin1Char('@'), 0, 0);
    user->profileId = user->account;
    user->nickName = nick;
    return user;
}

// Two conversations' input panes, both shown, wired as the shell wires them.
class SnipWiringTest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        // The path belongs to a shared instance that outlives the fixture, so it is kept here for
        // TearDown to put back.
        m_savedAccountPath = AppCenter::sharedInstance().accountSavePath();
        AppCenter::sharedInstance().setAccountSavePath(
            TestSupport::freshDir(QStringLiteral("account")));
        SnipManager::install();
        // The manager gets the address of a fixture member, which is why TearDown sets it back to
        // null before the fixture is destroyed.
        SnipManager::sharedInstance().setScreenCapture(&desktop);
        for (int i = 0; i < 2; ++i) {
            auto user = person(QStringLiteral("peer%1@q").arg(i), QStringLiteral("Peer"));
            models[i] = std::make_shared<NBChatMsgViewModel>(user);
            auto* layout = new QVBoxLayout(&windows[i]);
            // The window is the pane's parent, but TearDown deletes the panes itself so that they
            // go before the models. A deleted child leaves its parent's list, so the window does
            // not delete it again.
            panes[i] = new InputViewController(&windows[i]);
            layout->addWidget(panes[i]);
            panes[i]->setChatMsgModel(models[i]);
            panes[i]->loadData(user);
            windows[i].resize(600, 160);
            windows[i].show();
        }
        // Known text on the clipboard means that a picture found there later came from the
        // capture.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override
    {
        // Ends a capture that a failed assertion may have left running, while the fake desktop is
        // still attached.
        SnipManager::sharedInstance().endCapture(QImage());
        SnipManager::sharedInstance().setScreenCapture(nullptr);
        ChatBaseInputViewContrller::setCaptureStarter({});
        // A test that deletes a pane itself must set its entry to null, since deleting null does
        // nothing but deleting twice would be an error.
        for (auto*& pane : panes)
            delete pane;
        for (auto& model : models)
            model.reset();
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccountPath);
        ViewModelTest::TearDown();
    }

    static SnipWindowController& screen()
    {
        // This needs a running capture, because front on an empty list is undefined. FakeDesktop
        // supplies a single screen, so the first controller is the one wanted.
        return *SnipManager::sharedInstance().windowControllerArray().front();
    }
    // Selects a rectangle by dragging and confirms with the tick.
    static void selectAndConfirm(QRectF r)
    {
        SnipManager& manager = SnipManager::sharedInstance();
        manager.mousePressed(r.topLeft(), 1);
        // The drag ends one short of the far corner because selectionFromDrag counts both end
        // points: from 10,20 to 129,99 makes 120 by 80.
        manager.mouseDragged(r.bottomRight() - QPointF(1, 1));
        manager.mouseReleased(r.bottomRight() - QPointF(1, 1));
        screen().toolClick(1);
    }
    // The panes start empty, so content in the document stands for the picture. The pane pointer
    // is followed unchecked, so a test that deleted a pane may ask only about the other.
    bool holdsPicture(int i) const { return !panes[i]->myTextView()->document()->isEmpty(); }

    FakeDesktop desktop;
    QWidget windows[2];
    InputViewController* panes[2] = {};
    std::shared_ptr<NBChatMsgViewModel> models[2];
    QString m_savedAccountPath;
};

TEST_F(SnipWiringTest, OnlyThePaneWhoseButtonAskedTakesThePicture)
{
    SnipManager& manager = SnipManager::sharedInstance();
    // The second pane is used on purpose: if the picture simply went to the first open
    // conversation, the checks below would fail.
    panes[1]->captureButton()->click();
    ASSERT_TRUE(manager.isWorking());
    ASSERT_TRUE(screen().window());
    EXPECT_TRUE(screen().window()->isVisible());
    selectAndConfirm(QRectF(10, 20, 120, 80));
    EXPECT_FALSE(manager.isWorking());
    EXPECT_FALSE(holdsPicture(0)) << "another open conversation takes nothing";
    EXPECT_TRUE(holdsPicture(1));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/jpeg")));

    // A cancelled capture from the other pane leaves both as they are.
    panes[0]->captureButton()->click();
    ASSERT_TRUE(manager.isWorking());
    // Tool 0 cancels, where selectAndConfirm uses 1 to accept.
    screen().toolClick(0);
    EXPECT_FALSE(holdsPicture(0));
    EXPECT_FALSE(manager.isWorking());
}

TEST_F(SnipWiringTest, APaneThatWentAwayLeavesThePictureToNobody)
{
    SnipManager& manager = SnipManager::sharedInstance();
    panes[0]->captureButton()->click();
    ASSERT_TRUE(manager.isWorking());
    // The pane goes while its capture is still running, so the manager has to finish with the
    // requester gone. The other pane is still open and must not inherit the picture.
    delete panes[0];
    panes[0] = nullptr;
    selectAndConfirm(QRectF(10, 20, 50, 40));
    EXPECT_FALSE(holdsPicture(1));
}

TEST_F(SnipWiringTest, ACaptureFromTheMenuGoesToTheOpenConversation)
{
    // With the first window hidden, the second pane is the only one on show. startCapture names no
    // pane, so visibility has to decide who takes the picture.
    windows[0].hide();
    SnipManager::sharedInstance().startCapture();
    selectAndConfirm(QRectF(10, 20, 50, 40));
    EXPECT_FALSE(holdsPicture(0));
    EXPECT_TRUE(holdsPicture(1));
}

TEST_F(SnipWiringTest, WithoutACaptureTheButtonSaysSoOnce)
{
    SnipManager& manager = SnipManager::sharedInstance();
    QStringList told;
    manager.setUnavailableReporter([&](const QString& text) { told.append(text); });
    desktop.available = false;
    // Three attempts, two by button and one directly, share one message, so the memory of having
    // told the user lies in the manager and not in a pane.
    panes[0]->captureButton()->click();
    panes[1]->captureButton()->click();
    manager.startCapture();
    EXPECT_FALSE(manager.isWorking());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), QString::fromUtf8(SnipManager::kUnavailableText));
    // The reporter refers to the local list, which ends with this test.
    manager.setUnavailableReporter({});
}

// The signed-in shell's account menu carries the screenshot command.
TEST(SnipMenuTest, TheMenuItemStartsACapture)
{
    FakeDesktop desktop;
    SnipManager& manager = SnipManager::sharedInstance();
    manager.setScreenCapture(&desktop);
    auto delegate = std::make_unique<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    delegate->initMenuSet();
    QAction* item = nullptr;
    // The item is found by its title, so renaming the command makes the assertion below fail
    // instead of triggering a null action.
    for (QAction* action : delegate->accountMenu()->actions()) {
        if (action->text() == QStringLiteral("截图"))
            item = action;
    }
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_TRUE(manager.isWorking());
    // The capture ends before the desktop is detached, and the delegate that owns the menu goes
    // last.
    manager.endCapture(QImage());
    manager.setScreenCapture(nullptr);
    delegate.reset();
}

} // namespace
