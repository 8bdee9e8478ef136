// ctest-label: e2e
// ctest-timeout: 180
// The capture runs in this process, on a private X server that the test's own main starts before
// the application object, so that the overlay's state can be read while real pointer and key
// events drive it.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/ViewModelFixture.h"
#include "Message/chat/InputViewController.h"
#include "Message/chat/MyTextView.h"
#include "Snip/ImageButton.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipView.h"
#include "Snip/SnipWindow.h"
#include "Snip/SnipWindowController.h"
#include "Snip/ToolContainer.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using TestSupport::waitUntil;

namespace {

// Points at a local of main, which outlives RUN_ALL_TESTS. It stays null when no private X server
// could be started, and then SetUp skips the test and TearDown returns at once.
XvfbDisplay* g_display = nullptr;

// Two windows of known places, each showing a gradient of its own, mapped by the test.
const QRect kWindowA(100, 100, 300, 200);
const QRect kWindowB(450, 150, 200, 300);
// The pane's window, away from both.
const QPoint kPaneAt(600, 560);

// A second X client beside the application, with its own connection. The server destroys a
// client's windows when it disconnects, so the object has to live as long as the test needs the
// two windows on the screen.
class TestWindows
{
public:
    TestWindows()
    {
        m_xcb = xcb_connect(g_display->display().toLocal8Bit().constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        map(screen, kWindowA, 0);
        map(screen, kWindowB, 1);
        // Asking for a reply sends all queued requests and waits until the server has worked
        // through them, so both windows are mapped when the constructor returns. The focus itself
        // is of no interest; the reply is heap memory and has to be freed.
        free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    }
    ~TestWindows() { xcb_disconnect(m_xcb); }

    // What a window manager does when the user goes to another virtual desktop.
    void switchDesktop(quint32 number)
    {
        const char name[] = "_NET_CURRENT_DESKTOP";
        // The length leaves out the terminating zero. The 0 before it asks the server to create
        // the atom when nobody has used that name yet, so that a valid atom comes back on a fresh
        // server.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_xcb, xcb_intern_atom(m_xcb, 0, sizeof(name) - 1, name), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        // Only the property on the root window changes; no window is moved or hidden. A capture
        // that ends after this has reacted to the property alone.
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, screen->root, atom->atom,
                            XCB_ATOM_CARDINAL, 32, 1, &number);
        free(atom);
        // No reply is awaited after the property change, so without the flush it could stay in the
        // client's buffer.
        xcb_flush(m_xcb);
    }

private:
    void map(const xcb_screen_t* screen, const QRect& r, int variant)
    {
        QImage picture(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y) {
            for (int x = 0; x < r.width(); ++x) {
                // Both values run from 0 to just below 255 across the window: in the 300 wide one,
                // x = 299 gives 299 * 255 / 300 = 254. A picture cut from the wrong place
                // therefore differs in colour.
                const int a = x * 255 / r.width(), b = y * 255 / r.height();
                picture.setPixel(x, y, variant ? qRgb(b, 200, a) : qRgb(a, b, 120));
            }
        }
        const xcb_pixmap_t pixmap = xcb_generate_id(m_xcb);
        xcb_create_pixmap(m_xcb, screen->root_depth, pixmap, screen->root, uint16_t(r.width()),
                          uint16_t(r.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_xcb);
        xcb_create_gc(m_xcb, gc, pixmap, 0, nullptr);
        // In strips: one request stays well under the server's request size.
        const int rows = 50;
        // The 200 high window takes four strips and the 300 high one six; min shortens a last
        // strip when the height is no multiple of 50. RGB32 lines have four bytes per pixel and no
        // padding, so following scan lines can be sent as one block.
        for (int y = 0; y < r.height(); y += rows) {
            const int h = std::min(rows, r.height() - y);
            xcb_put_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(r.width()),
                          uint16_t(h), 0, int16_t(y), 0, screen->root_depth,
                          uint32_t(picture.bytesPerLine() * h), picture.constScanLine(y));
        }
        const xcb_window_t window = xcb_generate_id(m_xcb);
        const uint32_t values[] = {pixmap};
        // With the pixmap as its background the server paints the window by itself, also after
        // something has covered it, so this client needs no expose handling. The border width of 0
        // makes the outer size equal the given rectangle.
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(r.x()),
                          int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXMAP,
                          values);
        xcb_map_window(m_xcb, window);
    }

    xcb_connection_t* m_xcb = nullptr;
};

// Account and profile id are the part of the jid before the at sign, so "peer@q" gives "peer" for
// both.
AppUserPtr person(const QString& jid)
{
    auto user = std::make_shared<AppUser>();
    user->Jid = jid;
    user->account = jid.section(QLatin1Char('@'), 0, 0);
    user->profileId = user->account;
    user->nickName = QStringLiteral("Peer");
    return user;
}

// Runs a real input pane and the capture in this process, while xdotool sends the pointer and key
// events from outside. These arrive through the event loop, so a test has to wait for a state
// after an action before it relies on it.
class SnipCaptureE2ETest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before the base class is set up. GoogleTest still calls TearDown
        // after it, which is why TearDown makes the same check first.
        if (!g_display)
            GTEST_SKIP() << "no Xvfb or xdotool";
        ViewModelTest::SetUp();
        // Each test gets an empty account folder, so storedPictures counts just the pictures of
        // this test. The old path is kept for TearDown, because AppCenter is shared by the whole
        // process.
        m_savedAccountPath = AppCenter::sharedInstance().accountSavePath();
        AppCenter::sharedInstance().setAccountSavePath(
            TestSupport::freshDir(QStringLiteral("account")));
        SnipManager::install();
        model = std::make_shared<NBChatMsgViewModel>(person(QStringLiteral("peer@q")));
        auto* layout = new QVBoxLayout(&window);
        pane = new InputViewController(&window);
        layout->addWidget(pane);
        pane->setChatMsgModel(model);
        pane->loadData(person(QStringLiteral("peer@q")));
        window.setGeometry(QRect(kPaneAt, QSize(600, 160)));
        window.show();
        // The clicks go to real screen positions, so the window has to be on the screen before a
        // button's position is used.
        ASSERT_TRUE(waitUntil([this] { return window.windowHandle()->isExposed(); }));
        TestSupport::pumpFor(100);
        // A known text as a marker: leftNothing compares the clipboard with it to see that a
        // cancelled capture put nothing there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(waitUntil(
            [] { return QGuiApplication::clipboard()->text() == QStringLiteral("before"); }));
    }
    void TearDown() override
    {
        if (!g_display)
            return;
        // A failed ASSERT returns from the test in the middle of a capture, so one may still be
        // running here. It is ended with a null image while the pane and the model still exist.
        SnipManager::sharedInstance().endCapture(QImage());
        ChatBaseInputViewContrller::setCaptureStarter({});
        // The pane is a child of the member window, which is destroyed only after TearDown.
        // Deleting it here takes it out of its parent, so it is not deleted twice, and it goes
        // before the model and the base fixture do.
        delete pane;
        model.reset();
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccountPath);
        ViewModelTest::TearDown();
    }

    void mouse(const QStringList& arguments) { g_display->xdotool(arguments); }
    void moveTo(QPoint p)
    {
        mouse({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
               QString::number(p.y())});
    }
    void clickAt(QPoint p)
    {
        moveTo(p);
        mouse({QStringLiteral("click"), QStringLiteral("1")});
    }
    void drag(QPoint from, QPoint to)
    {
        moveTo(from);
        mouse({QStringLiteral("mousedown"), QStringLiteral("1")});
        // Moves in quarters so that the overlay gets motion between press and release. Multiplying
        // before dividing makes the last step end exactly on the target: from (300,150) to
        // (520,280) the first stop is (355,183), the fourth (520,280).
        for (int step = 1; step <= 4; ++step)
            moveTo(from + (to - from) * step / 4);
        mouse({QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    void screenshot(const QString& name)
    {
        const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        g_display->saveScreenshot(dir + QStringLiteral("/snip-") + name + QStringLiteral(".png"));
    }
    // Takes the picture from the X server and not through the capture code, which makes it an
    // independent reference for the stored picture.
    QImage grabScreen()
    {
        const QString path =
            TestSupport::freshDir(QStringLiteral("grab")) + QStringLiteral("/screen.png");
        EXPECT_TRUE(g_display->saveScreenshot(path));
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    static SnipManager& manager() { return SnipManager::sharedInstance(); }
    // Null while there is no overlay. Conditions that may run before the overlay is up have to
    // test it first, as startFromPane does; after that the tests use it directly.
    static SnipWindowController* screen()
    {
        return manager().windowControllerArray().empty()
                   ? nullptr
                   : manager().windowControllerArray().front().get();
    }
    // Starts the capture with a real click on the pane's button; the overlay is up and holds
    // the keyboard and the pointer.
    void startFromPane()
    {
        AppButton* button = pane->captureButton();
        clickAt(button->mapToGlobal(button->rect().center()));
        ASSERT_TRUE(waitUntil([] {
            return screen() && screen()->window() && screen()->window()->hasGrabbedInput() &&
                   screen()->snipView()->hasPainted();
        }));
    }
    QPoint toolAt(ImageButton* tool) const { return tool->mapToGlobal(tool->rect().center()); }
    ToolContainer* toolbar() const { return screen()->snipView()->toolContainer(); }
    // A folder that does not exist gives an empty list, so this also works before the first
    // picture is stored.
    QStringList storedPictures() const
    {
        return QDir(AppCenter::sharedInstance().accountSavePath() + QStringLiteral("/ChatImages"))
            .entryList(QDir::Files, QDir::Name);
    }
    // True when the capture has ended and none of its three possible traces is there: content in
    // the pane, a stored file, or a changed clipboard.
    bool leftNothing() const
    {
        return !manager().isWorking() && pane->myTextView()->document()->isEmpty() &&
               storedPictures().isEmpty() &&
               QGuiApplication::clipboard()->text() == QStringLiteral("before");
    }

    QWidget window;
    InputViewController* pane = nullptr;
    std::shared_ptr<NBChatMsgViewModel> model;
    QString m_savedAccountPath;
};

TEST_F(SnipCaptureE2ETest, OutlineSelectAnnotateAndConfirmIntoThePane)
{
    TestWindows windows;
    TestSupport::pumpFor(200);
    // Taken before the overlay appears but with both windows and the pane on the screen, since the
    // stored picture is compared with it later.
    const QImage before = grabScreen();
    ASSERT_EQ(before.size(), QSize(1280, 800));

    startFromPane();
    moveTo(kWindowA.center());
    EXPECT_TRUE(waitUntil([] { return screen()->captureWindowRect() == QRectF(kWindowA); }))
        << "the window under the pointer is outlined";
    EXPECT_TRUE(screen()->imageShown());
    screenshot(QStringLiteral("1-hover-a"));
    moveTo(kWindowB.center());
    EXPECT_TRUE(waitUntil([] { return screen()->captureWindowRect() == QRectF(kWindowB); }));
    moveTo({20, 20});
    EXPECT_TRUE(waitUntil([] { return screen()->captureWindowRect() == QRectF(0, 0, 1280, 800); }))
        << "over no window: the whole screen";

    const QPoint from(300, 150), to(520, 280);
    drag(from, to);
    // Both end pixels belong to the selection, so the width is 520 - 300 + 1 = 221 and the height
    // 280 - 150 + 1 = 131. It spans parts of both windows and the gap between them.
    const QRectF selection(300, 150, 221, 131);
    ASSERT_TRUE(waitUntil([&] {
        return manager().captureState() == SnipManager::Selected &&
               screen()->captureWindowRect() == selection;
    }));
    ASSERT_TRUE(waitUntil([this] { return toolbar() && toolbar()->isVisible(); }));
    screenshot(QStringLiteral("2-selected"));

    clickAt(toolAt(toolbar()->rectButton()));
    ASSERT_TRUE(waitUntil([] { return manager().captureState() == SnipManager::Annotating; }));
    EXPECT_EQ(toolbar()->imageNameOf(toolbar()->rectButton()),
              QStringLiteral("ScreenCapture_toolbar_rect_effect"));
    drag({320, 170}, {360, 200});
    ASSERT_TRUE(waitUntil([] { return screen()->rectArray().size() == 1; }));
    clickAt(toolAt(toolbar()->arrowButton()));
    ASSERT_TRUE(waitUntil([] { return manager().drawType() == DrawPathInfo::Arrow; }));
    drag({470, 260}, {500, 200});
    ASSERT_TRUE(waitUntil([] { return screen()->rectArray().size() == 2; }));
    EXPECT_EQ(screen()->captureWindowRect(), selection) << "annotating keeps the selection";
    screenshot(QStringLiteral("3-annotated"));

    clickAt(toolAt(toolbar()->okButton()));
    ASSERT_TRUE(waitUntil([this] { return storedPictures().size() == 1; }));
    EXPECT_FALSE(manager().isWorking());
    TestSupport::pumpFor(100);
    screenshot(QStringLiteral("4-in-pane"));

    const QImage picture(AppCenter::sharedInstance().accountSavePath() +
                         QStringLiteral("/ChatImages/") + storedPictures().first());
    ASSERT_EQ(picture.size(), selection.size().toSize());
    const QImage under = before.copy(selection.toRect());
    // Away from the two shapes the picture is the screen as it was.
    const QRect shapes[] = {QRect(20, 20, 40, 30).adjusted(-6, -6, 6, 6),
                            QRect(170, 50, 30, 60).adjusted(-8, -8, 8, 8)};
    // Samples every third pixel, two pixels in from the border. That is 73 by 43 points, 3139 in
    // all; the two shape areas take out 252 and 375, which leaves 2512.
    int compared = 0;
    qint64 total = 0;
    int worst = 0;
    for (int y = 2; y < picture.height() - 2; y += 3) {
        for (int x = 2; x < picture.width() - 2; x += 3) {
            if (shapes[0].contains(x, y) || shapes[1].contains(x, y))
                continue;
            const QColor a = picture.pixelColor(x, y), b = under.pixelColor(x, y);
            // The difference of two pixels is that of their worst channel, so an error in a single
            // colour is not averaged away by the other two.
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            total += d;
            worst = std::max(worst, d);
            ++compared;
        }
    }
    // Guards the mean below against a division by zero and against passing on a handful of pixels.
    // The mean decides; the worst pixel is only reported.
    ASSERT_GT(compared, 2000);
    EXPECT_LT(double(total) / compared, 3.0) << "worst " << worst;
    // The shapes are in it, in red: the rectangle's top edge and the arrow's shaft.
    const QColor edge = picture.pixelColor(40, 20);
    EXPECT_GT(edge.red(), 180);
    EXPECT_LT(edge.green(), 90);
    const QColor shaft = picture.pixelColor(185, 80);
    // The point (185,80) is the middle of the arrow, which runs from (170,110) to (200,50) in the
    // picture. The window beneath has red 68 and green 200 there, so only the drawn shaft can meet
    // both limits.
    EXPECT_GT(shaft.red(), 180);
    EXPECT_LT(shaft.green(), 90);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), picture.size());
}

TEST_F(SnipCaptureE2ETest, EscapeAtEveryStateLeavesNothing)
{
    TestWindows windows;
    TestSupport::pumpFor(200);
    // How far the capture gets before Escape.
    const std::function<void()> steps[] = {
        [] {},
        [this] {
            moveTo({300, 150});
            mouse({QStringLiteral("mousedown"), QStringLiteral("1")});
            waitUntil([] { return manager().captureState() == SnipManager::Pressed; });
        },
        [this] {
            moveTo({300, 150});
            mouse({QStringLiteral("mousedown"), QStringLiteral("1")});
            moveTo({400, 250});
            waitUntil([] { return manager().captureState() == SnipManager::Dragging; });
        },
        [this] {
            drag({300, 150}, {400, 250});
            waitUntil([this] { return toolbar() && toolbar()->isVisible(); });
        },
        [this] {
            drag({300, 150}, {400, 250});
            waitUntil([this] { return toolbar() && toolbar()->isVisible(); });
            clickAt(toolAt(toolbar()->ellipseButton()));
            waitUntil([] { return manager().captureState() == SnipManager::Annotating; });
            drag({320, 170}, {360, 200});
        },
    };
    // The steps stand in the order of the states they reach, and the counter goes up by one per
    // round. This needs Hovering, Pressed, Dragging, Selected and Annotating to be consecutive
    // values in that order.
    qint64 state = SnipManager::Hovering;
    for (const auto& step : steps) {
        startFromPane();
        step();
        EXPECT_EQ(manager().captureState(), state);
        g_display->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(waitUntil([this] { return leftNothing(); })) << "state " << state;
        // The second and third steps leave the button down, so that Escape comes during a press or
        // a drag. It is released here, or the next round's click on the pane would start with a
        // held button.
        mouse({QStringLiteral("mouseup"), QStringLiteral("1")});
        TestSupport::pumpFor(50);
        ++state;
    }
    // The cross on the toolbar ends it the same way.
    startFromPane();
    drag({300, 150}, {400, 250});
    ASSERT_TRUE(waitUntil([this] { return toolbar() && toolbar()->isVisible(); }));
    clickAt(toolAt(toolbar()->cancelButton()));
    EXPECT_TRUE(waitUntil([this] { return leftNothing(); }));
}

TEST_F(SnipCaptureE2ETest, GoingToAnotherDesktopEndsTheCaptureWithNothing)
{
    TestWindows windows;
    startFromPane();
    drag({300, 150}, {400, 250});
    ASSERT_TRUE(waitUntil([] { return manager().captureState() == SnipManager::Selected; }));
    // The capture is in the Selected state here, with a finished selection that could still be
    // confirmed, and the change has to discard it.
    windows.switchDesktop(1);
    EXPECT_TRUE(waitUntil([this] { return leftNothing(); }));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratchHome;
    // A home given from outside is kept. Otherwise a temporary folder serves, which is removed
    // when main returns.
    if (qEnvironmentVariable("TESSEL_HOME").isEmpty())
        qputenv("TESSEL_HOME", scratchHome.path().toUtf8());
    // Declared before the application object and so destroyed after it: the X server is still
    // there while Qt closes its connection.
    XvfbDisplay display;
    if (XvfbDisplay::isAvailable() && display.start()) {
        g_display = &display;
        // Qt chooses its platform plugin and display when QApplication is constructed, so these
        // variables have to be set before that.
        qputenv("DISPLAY", display.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        // Without a private server the application can still start without any display, and the
        // tests report themselves as skipped.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return result;
}
