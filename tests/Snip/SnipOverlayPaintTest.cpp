// ctest-label: ui
#include "Platform/Widgets/ScreenCapture.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipView.h"
#include "Snip/SnipWindow.h"
#include "Snip/SnipWindowController.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// A screen whose every pixel differs from its neighbours, so that a part painted from the wrong
// place or left from an earlier selection shows; two windows to hover over.
class PatternDesktop : public ScreenCapture
{
public:
    bool isAvailable() const override { return true; }
    QList<Shot> grabScreens() override
    {
        Shot shot;
        shot.geometry = QGuiApplication::primaryScreen()->geometry();
        shot.image = QImage(shot.geometry.size(), QImage::Format_RGB32);
        for (int y = 0; y < shot.image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shot.image.scanLine(y));
            for (int x = 0; x < shot.image.width(); ++x)
                line[x] = qRgb(x & 255, y & 255, (x * 7 + y * 3) & 255);
        }
        return {shot};
    }
    QList<Window> windowList() override
    {
        return {{QRect(50, 40, 300, 200), 0}, {QRect(200, 150, 400, 300), 0}};
    }
};

class SnipOverlayPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.setScreenCapture(&desktop);
        ASSERT_TRUE(manager.startCapture());
        ASSERT_TRUE(waitUntil([this] { return view().hasPainted(); }));
    }
    void TearDown() override
    {
        manager.endCapture(QImage());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SnipWindowController& screen() const { return *manager.windowControllerArray().front(); }
    SnipView& view() const { return *screen().snipView(); }
    // Lets the pending repaint reach the window.
    static void paint()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // What the window shows now, against the whole overlay painted afresh.
    void expectShownAsPaintedAfresh(const char* step)
    {
        QWidget* window = view().window();
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(window->windowHandle()->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size()) << step;
        int wrong = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) != fresh.pixel(x, y)) {
                    if (wrong++ == 0)
                        first = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << step << ": first wrong pixel at " << first.x() << "," << first.y();
    }

    PatternDesktop desktop;
    SnipManager manager;
};

// Each step repaints only what changed; what the window shows must still be the whole overlay.
TEST_F(SnipOverlayPaintTest, EveryStepShowsWhatAWholeRepaintShows)
{
    manager.mouseMoved({100, 100});
    paint();
    manager.mouseMoved({500, 400});
    paint();
    expectShownAsPaintedAfresh("the highlight moved to the other window");

    manager.mousePressed({120, 90}, 1);
    // Growing, shrinking, past the start to the other side, and out again.
    const QPointF drag[] = {{400, 300}, {430, 320}, {700, 500}, {300, 200}, {121, 91},
                            {60, 40},   {20, 10},   {500, 450}, {505, 452}};
    for (const QPointF& p : drag) {
        manager.mouseDragged(p);
        paint();
    }
    expectShownAsPaintedAfresh("dragged");

    manager.mouseReleased({505, 452});
    paint();
    expectShownAsPaintedAfresh("selected, with its handles");

    // Moving the selection by its inside.
    manager.mousePressed({300, 300}, 1);
    for (const QPointF& p : {QPointF(310, 305), QPointF(250, 260), QPointF(400, 200)}) {
        manager.mouseDragged(p);
        paint();
    }
    manager.mouseReleased({400, 200});
    paint();
    expectShownAsPaintedAfresh("moved");
}

} // namespace
