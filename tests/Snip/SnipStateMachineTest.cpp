// ctest-label: ui
#include "Platform/NotificationCenter.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipWindowController.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QScreen>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Two screens side by side, the right one at twice the pixels; a window on each.
class SnipStateMachineTest : public ::testing::Test
{
public:
    // The text put on the clipboard is a marker: as long as it reads "before", no capture has
    // written there.
    void SetUp() override
    {
        observer = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(SnipManager::kCaptureEndNotification),
            [this](const Notification& note) { ends.push_back(note.userInfo); });
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(observer); }

    // Takes the size in logical units. The right screen's 1280 by 720 at ratio 2 becomes 2560 by
    // 1440 pixels, and the ratio set on the image keeps its logical size at 1280 by 720.
    static QImage screenImage(QSize size, qreal ratio, QColor colour)
    {
        QImage image(size * ratio, QImage::Format_RGB32);
        image.fill(colour);
        image.setDevicePixelRatio(ratio);
        return image;
    }
    // Hands the manager ready-made pictures and window rectangles, so the outcome does not depend
    // on the real screen. The default pointer lies inside the left window, which spans 600 to 900
    // across and 300 to 500 down.
    void start(QPointF pointer = {700, 400})
    {
        manager.startCaptureWithoutWindows(
            {{kLeft, screenImage(kLeft.size().toSize(), 1, Qt::darkGreen)},
             {kRight, screenImage(kRight.size().toSize(), 2, Qt::darkBlue)}},
            {{QRectF(600, 300, 300, 200), 0}, {QRectF(2000, 100, 400, 300), 0}}, pointer);
    }
    // The controllers stand in the order of the pictures given to start(). The array is emptied
    // when a capture ends, so left() and right() may be used only while one runs.
    SnipWindowController& left() const { return *manager.windowControllerArray()[0]; }
    SnipWindowController& right() const { return *manager.windowControllerArray()[1]; }
    bool clipboardUntouched() const
    {
        return QGuiApplication::clipboard()->text() == QStringLiteral("before");
    }

    const QRectF kLeft{0, 0, 1920, 1080};
    // Begins at x 1920, just where the left screen stops. Pointer positions and window rectangles
    // share this one coordinate space.
    const QRectF kRight{1920, 0, 1280, 720};
    SnipManager manager;
    quint64 observer = 0;
    std::vector<QVariantMap> ends;
};

// Checks that the highlight is shown on one screen at a time and falls back to the whole screen
// where no window lies under the pointer.
TEST_F(SnipStateMachineTest, TheHighlightFollowsThePointerAcrossScreens)
{
    start();
    EXPECT_EQ(manager.captureState(), SnipManager::Hovering);
    EXPECT_EQ(left().captureWindowRect(), QRectF(600, 300, 300, 200));
    EXPECT_TRUE(left().imageShown());
    EXPECT_FALSE(right().imageShown());

    // Inside the right window, which spans 2000 to 2400 across and 100 to 400 down.
    manager.mouseMoved({2100, 200});
    EXPECT_FALSE(left().imageShown()) << "the first screen's highlight goes";
    EXPECT_TRUE(right().imageShown());
    EXPECT_EQ(right().captureWindowRect(), QRectF(2000, 100, 400, 300));
    manager.mouseMoved({3000, 600});
    EXPECT_EQ(right().captureWindowRect(), kRight) << "no window there: the whole screen";
    // Over no window on the left, away to the right, and back: the whole left screen again.
    manager.mouseMoved({100, 900});
    manager.mouseMoved({3000, 600});
    manager.mouseMoved({100, 900});
    EXPECT_TRUE(left().imageShown()) << "the highlight comes back with the pointer";
    EXPECT_EQ(left().captureWindowRect(), kLeft);
    EXPECT_FALSE(right().imageShown());
}

// A press and release at one place, with no drag between, takes over the highlighted rectangle.
// The toolbar waits for the release.
TEST_F(SnipStateMachineTest, AClickSelectsTheHighlightedWindowAndShowsTheToolbar)
{
    start();
    manager.mousePressed({700, 400}, 1);
    EXPECT_EQ(manager.captureState(), SnipManager::Pressed);
    EXPECT_FALSE(left().toolbarShown());
    manager.mouseReleased({700, 400});
    EXPECT_EQ(manager.captureState(), SnipManager::Selected);
    EXPECT_EQ(left().captureWindowRect(), QRectF(600, 300, 300, 200));
    EXPECT_TRUE(left().toolbarShown());
    EXPECT_TRUE(ends.empty());
}

TEST_F(SnipStateMachineTest, ADragUpAndLeftSelectsAPositiveRectangle)
{
    start();
    manager.mousePressed({500, 500}, 1);
    manager.mouseDragged({400, 450});
    manager.mouseDragged({300, 350});
    EXPECT_EQ(manager.captureState(), SnipManager::Dragging);
    manager.mouseReleased({300, 350});
    EXPECT_EQ(manager.captureState(), SnipManager::Selected);
    // Spans from the release point to the press point with both included: 500 - 300 + 1 = 201 and
    // 500 - 350 + 1 = 151. The drag stop at 400, 450 leaves no trace.
    EXPECT_EQ(left().captureWindowRect(), QRectF(300, 350, 201, 151));
    manager.mouseMoved({100, 100});
    EXPECT_EQ(left().captureWindowRect(), QRectF(300, 350, 201, 151))
        << "after the selection, moving the pointer changes nothing";
}

// Moves a selection against the screen's edge and back, then pulls one corner across the opposite
// one. The steps build on each other, so a changed number shifts the later expectations.
TEST_F(SnipStateMachineTest, AMovedSelectionStopsAtTheEdgeAndFollowsOnlyFromTheGrabbedPlace)
{
    start();
    manager.mousePressed({700, 400}, 1);
    manager.mouseReleased({700, 400});
    // Grabbed 100 right of the selection's left edge, dragged 700 to the left.
    manager.mousePressed({700, 400}, 1);
    // Direction 8 is a grab of the inside, which moves the whole rectangle.
    EXPECT_EQ(left().dragDirection(), 8);
    manager.mouseDragged({0, 400});
    // The left edge would go to 600 - 700 = -100 and is held at 0, with the size unchanged.
    EXPECT_EQ(left().captureWindowRect(), QRectF(0, 300, 300, 200));
    EXPECT_TRUE(left().tipShown());
    manager.mouseDragged({50, 400});
    EXPECT_EQ(left().captureWindowRect(), QRectF(0, 300, 300, 200))
        << "the pointer is still left of where it holds the selection";
    // The selection is held 100 from its left edge, so a pointer at 150 puts that edge at 50. At
    // 50 it would have been -50, which is why the step before changed nothing.
    manager.mouseDragged({150, 400});
    EXPECT_EQ(left().captureWindowRect(), QRectF(50, 300, 300, 200))
        << "back past the grabbed place: the selection follows again";
    manager.mouseReleased({150, 400});
    EXPECT_FALSE(left().tipShown());
    EXPECT_TRUE(left().toolbarShown());

    // A handle: the bottom-right corner dragged across the top-left one.
    manager.mousePressed({350, 500}, 1);
    // The selection now covers 50 to 350 and 300 to 500, so the press hits its bottom-right
    // corner, direction 7.
    EXPECT_EQ(left().dragDirection(), 7);
    manager.mouseDragged({0, 250});
    EXPECT_EQ(left().captureWindowRect(), QRectF(0, 250, 50, 50));
    // The fixed corner stays at 50, 300 and the sizes keep their sign: 0 - 50 and 250 - 300 both
    // give -50. The capture rectangle above is the same area turned positive, starting at 0, 250.
    EXPECT_EQ(left().dragWindowRect(), QRectF(50, 300, -50, -50));
    manager.mouseReleased({0, 250});
}

// Once a tool is chosen, a drag adds a shape when it starts inside the selection and does nothing
// when it starts outside. The selection itself no longer changes.
TEST_F(SnipStateMachineTest, ShapesAreDrawnOnlyFromInsideAndFreezeTheSelection)
{
    start();
    manager.mousePressed({700, 400}, 1);
    manager.mouseReleased({700, 400});
    left().toolClick(4);
    EXPECT_EQ(manager.captureState(), SnipManager::Annotating);
    EXPECT_EQ(manager.drawType(), DrawPathInfo::Arrow);
    manager.mousePressed({650, 350}, 1);
    manager.mouseDragged({700, 380});
    // Holds the unfinished shape during the drag; the release moves it to the list.
    ASSERT_TRUE(left().currentInfo());
    // Released away from the last drag point, which shows that the end point is taken from the
    // release.
    manager.mouseReleased({800, 450});
    ASSERT_EQ(left().rectArray().size(), 1);
    EXPECT_EQ(left().rectArray()[0].endPoint, QPointF(800, 450));
    EXPECT_EQ(left().rectArray()[0].drawType, DrawPathInfo::Arrow);

    manager.mousePressed({100, 100}, 1);
    manager.mouseDragged({200, 200});
    manager.mouseReleased({200, 200});
    EXPECT_EQ(left().rectArray().size(), 1) << "a drag from outside draws nothing";
    EXPECT_EQ(left().captureWindowRect(), QRectF(600, 300, 300, 200));
    left().toolClick(2);
    EXPECT_EQ(manager.drawType(), DrawPathInfo::Rectangle);
    left().toolClick(9);
    EXPECT_EQ(manager.captureState(), SnipManager::Annotating) << "an unknown tool does nothing";
}

TEST_F(SnipStateMachineTest, ConfirmingGivesTheSelectionAsJpegOnTheClipboardAndToTheListener)
{
    // Starts over the right window, so the result comes from the screen with twice the pixels: 400
    // by 300 units give 800 by 600.
    start({2100, 200});
    manager.mousePressed({2100, 200}, 1);
    manager.mouseReleased({2100, 200});
    right().toolClick(1);
    EXPECT_FALSE(manager.isWorking());
    ASSERT_EQ(ends.size(), 1u);
    const QImage image = ends[0].value(QStringLiteral("image")).value<QImage>();
    EXPECT_EQ(image.size(), QSize(800, 600)) << "the right screen's own pixels";
    EXPECT_EQ(image.pixelColor(400, 300).blue(), QColor(Qt::darkBlue).blue());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    QByteArray jpeg = data->data(QStringLiteral("image/jpeg"));
    // A JPEG stream begins with the bytes FF D8.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(800, 600));
    EXPECT_TRUE(manager.windowControllerArray().empty());
}

TEST_F(SnipStateMachineTest, ADoubleClickFinishesExceptWhileHovering)
{
    start();
    // The second argument is the click count. With nothing selected yet, the 2 is treated like a 1
    // and a release has to follow.
    manager.mousePressed({700, 400}, 2);
    EXPECT_TRUE(manager.isWorking()) << "a double click while hovering is a press";
    manager.mouseReleased({700, 400});
    // A single click inside the finished selection leaves it as it was, as the size at the end
    // shows.
    manager.mousePressed({700, 400}, 1);
    manager.mouseReleased({700, 400});
    // With a selection in place the double click confirms on the press itself, without a release.
    manager.mousePressed({700, 400}, 2);
    EXPECT_FALSE(manager.isWorking());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].value(QStringLiteral("image")).value<QImage>().size(), QSize(300, 200));
}

// Crosses five stages with three ways to cancel, fifteen captures in all. The stages are hovering,
// pressed, dragging, selected and with a tool chosen; the press at 500, 500 misses the window, so
// the selected area is the whole left screen.
TEST_F(SnipStateMachineTest, EveryCancelEndsWithNothingAtEachState)
{
    // How far the capture gets before it is cancelled, and how it is cancelled.
    const std::function<void(SnipStateMachineTest&)> steps[] = {
        [](SnipStateMachineTest&) {},
        [](SnipStateMachineTest& t) {
            t.manager.mousePressed({500, 500}, 1);
        },
        [](SnipStateMachineTest& t) {
            t.manager.mousePressed({500, 500}, 1);
            t.manager.mouseDragged({600, 600});
        },
        [](SnipStateMachineTest& t) {
            t.manager.mousePressed({500, 500}, 1);
            t.manager.mouseReleased({500, 500});
        },
        [](SnipStateMachineTest& t) {
            t.manager.mousePressed({500, 500}, 1);
            t.manager.mouseReleased({500, 500});
            t.left().toolClick(3);
        },
    };
    for (int cancel = 0; cancel < 3; ++cancel) {
        for (const auto& step : steps) {
            // Cleared for every round, so the count of 1 below proves that this cancel posted
            // exactly once.
            ends.clear();
            start();
            step(*this);
            // The tool is called on the controller directly, so it also cancels at stages where no
            // toolbar is shown.
            if (cancel == 0)
                left().toolClick(0);
            else if (cancel == 1)
                manager.endCapture(QImage());
            else
                manager.screenChanged();
            EXPECT_FALSE(manager.isWorking());
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_TRUE(ends[0].isEmpty());
            EXPECT_TRUE(clipboardUntouched());
        }
    }
    // No capture runs here, so both calls must leave the single entry of the last round alone.
    manager.endCapture(QImage());
    manager.screenChanged();
    EXPECT_EQ(ends.size(), 1u) << "outside a capture nothing is posted";
}

// Emits the signals by hand while the real screens stay as they are. The capture must be over by
// the time each emit returns, since the checks follow without a wait.
TEST_F(SnipStateMachineTest, AChangeOfTheScreensEndsTheCaptureWithNothing)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    // What the platform reports: a screen added, removed, or one of them resized.
    const std::function<void()> changes[] = {
        [&] { Q_EMIT qApp->screenAdded(primary); },
        [&] { Q_EMIT qApp->screenRemoved(primary); },
        [&] { Q_EMIT primary->geometryChanged(primary->geometry()); },
    };
    for (const auto& change : changes) {
        ends.clear();
        start();
        manager.mousePressed({500, 500}, 1);
        change();
        EXPECT_FALSE(manager.isWorking());
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(ends[0].isEmpty());
    }
}

TEST_F(SnipStateMachineTest, ASecondStartWhileOneRunsIsIgnored)
{
    start();
    manager.mousePressed({500, 500}, 1);
    // Had this start taken effect, the state would be back at hovering. The pressed state and the
    // two controllers show that the first capture goes on.
    start();
    EXPECT_EQ(manager.windowControllerArray().size(), 2u);
    EXPECT_EQ(manager.captureState(), SnipManager::Pressed);
}

} // namespace
