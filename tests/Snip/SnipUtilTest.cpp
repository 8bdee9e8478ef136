// ctest-label: ui
#include "Snip/SnipUtil.h"
#include "Snip/DrawPathInfo.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// These tests pin down the arithmetic behind picking a screen area: where handles sit, which one a
// point grips, how a drag changes the rectangle, and where the toolbar and size tip land. The
// steps share one numbering: handles 0 to 7 run row by row from the top left, 8 is the whole
// selection and -1 is nothing, so a grip found by dragDirectionFromPoint can go straight into
// dragRect. Later cases cover picking a window, mapping native pixels to logical ones, and the
// paths of drawn shapes. Expected values are exact unless square roots are involved.
const QRectF kSelection(100, 100, 200, 100);

TEST(SnipUtilTest, HandlesSitOnTheCornersAndEdgeMiddles)
{
    const QRectF r(100, 200, 40, 60);
    // The order is the handle numbering itself: three along the top, left and right middles, then
    // three along the bottom. There is no centre entry, which is why 3 is followed directly by the
    // right middle.
    const QPointF expected[] = {{100, 200}, {120, 200}, {140, 200}, {100, 230},
                                {140, 230}, {100, 260}, {120, 260}, {140, 260}};
    for (int handle = 0; handle < 8; ++handle) {
        EXPECT_EQ(SnipUtil::dragPointCenter(handle, r), expected[handle]) << handle;
        // A handle's rectangle is centred on its point, so handle 0 at 100,200 covers 95,195 to
        // 105,205.
        EXPECT_EQ(SnipUtil::pointRect(handle, r),
                  QRectF(expected[handle] - QPointF(5, 5), QSizeF(10, 10)))
            << handle;
    }
}

TEST(SnipUtilTest, GripTakesTheNearestHandleTheWholeSelectionOrNothing)
{
    // The cases fix the tolerance at 8. Shrinking kSelection by 8 gives 108 to 292 across and 108
    // to 192 down, and its corner 108,108 already counts as a move. Outside that area a handle
    // must be less than 8 away, so 100,108 misses handle 0. The 16 wide selection would shrink to
    // no width at all, so there 15,50 still moves it, while 17,50 lies outside and grips handle 4
    // at 16,50.
    const struct
    {
        QRectF rect;
        QPointF point;
        int grip;
        const char* why;
    } cases[] = {
        {kSelection, {150, 150}, 8, "well inside moves"},
        {kSelection, {108, 108}, 8, "the inset's corner is inside"},
        {kSelection, {80, 80}, -1, "beyond the tolerance"},
        {kSelection, {308, 150}, -1, "the outset's right edge is outside"},
        {kSelection, {97, 97}, 0, "top-left"},
        {kSelection, {203, 97}, 1, "top-middle"},
        {kSelection, {303, 103}, 2, "top-right"},
        {kSelection, {95, 152}, 3, "left-middle"},
        {kSelection, {305, 148}, 4, "right-middle"},
        {kSelection, {102, 198}, 5, "bottom-left"},
        {kSelection, {199, 206}, 6, "bottom-middle"},
        {kSelection, {305, 205}, 7, "bottom-right"},
        {kSelection, {150, 103}, -1, "on the edge band far from every handle"},
        {kSelection, {100, 108}, -1, "exactly 8 from a handle is out of reach"},
        {QRectF(0, 0, 20, 40), {5, -3}, 0, "equally near two handles: the lower index"},
        {QRectF(0, 0, 16, 100), {15, 50}, 8, "a narrow selection moves from anywhere inside"},
        {QRectF(0, 0, 16, 100), {17, 50}, 4, "and its handles stay reachable outside"},
        {QRectF(0, 0, 100, 10), {1, 1}, 8, "a flat selection moves too"},
        {QRectF(0, 0, 10, 10), {-3, -3}, 0, "smaller than the grip: its corner outside"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnipUtil::dragDirectionFromPoint(c.point, c.rect), c.grip) << c.why;
    }
}

TEST(SnipUtilTest, EachGripMovesItsEdges)
{
    // With a delta of 10,20, a corner handle moves two edges, a middle handle moves one and
    // ignores the other component, and 8 shifts the rectangle without resizing it. Grip 0 turns
    // 100,100,200,100 into 110,120,190,80, keeping the bottom right corner at 300,200.
    const QRectF frame(0, 0, 1000, 800);
    const struct
    {
        int grip;
        QRectF result;
    } cases[] = {
        {0, {110, 120, 190, 80}},  {1, {100, 120, 200, 80}},  {2, {100, 120, 210, 80}},
        {3, {110, 100, 190, 100}}, {4, {100, 100, 210, 100}}, {5, {110, 100, 190, 120}},
        {6, {100, 100, 200, 120}}, {7, {100, 100, 210, 120}}, {8, {110, 120, 200, 100}},
        {-1, kSelection},
    };
    for (const auto& c : cases) {
        // dragRect takes the delta by reference and may change it, so each case starts with a new
        // one.
        QPointF delta(10, 20);
        EXPECT_EQ(SnipUtil::dragRect(c.grip, kSelection, delta, frame), c.result) << c.grip;
        EXPECT_EQ(delta, QPointF(10, 20)) << "only a stopped move changes the delta";
    }
    // The right edge goes from 300 to 50 while the left stays at 100, which gives a width of -50.
    // dragRect returns that unnormalised, so callers need uniformRect before they treat it as an
    // ordinary rectangle.
    QPointF across(-250, 0);
    const QRectF crossed = SnipUtil::dragRect(4, kSelection, across, frame);
    EXPECT_EQ(crossed.width(), -50) << "a handle dragged across the opposite edge";
    EXPECT_EQ(SnipUtil::uniformRect(crossed), QRectF(50, 100, 50, 100));
    // The width would come out as 0, 0.5 and -0.5. Each becomes 1, so the selection does not
    // vanish while a handle passes over the opposite edge.
    for (qreal dx : {-200.0, -199.5, -200.5}) {
        QPointF delta(dx, 0);
        EXPECT_EQ(SnipUtil::dragRect(4, kSelection, delta, frame).width(), 1) << dx;
    }
}

TEST(SnipUtilTest, AMovedSelectionStopsAtEveryScreenEdge)
{
    // The second of two screens side by side, so the frame does not start at the origin.
    const QRectF frames[] = {QRectF(0, 0, 1000, 800), QRectF(1920, 0, 1280, 720)};
    for (const QRectF& frame : frames) {
        const QRectF r = kSelection.translated(frame.topLeft());
        // The table is built inside the loop because the expected origins depend on the frame. In
        // the second frame the selection starts at 2020,100, so the left stop is 1920 and the
        // right stop is 3200 - 200 = 3000.
        const struct
        {
            QPointF delta;
            QPointF origin;
        } cases[] = {
            {{-150, 0}, {frame.x(), r.y()}},
            {{0, -150}, {r.x(), frame.y()}},
            {{5000, 0}, {frame.right() - r.width(), r.y()}},
            {{0, 5000}, {r.x(), frame.bottom() - r.height()}},
            {{-500, -500}, frame.topLeft()},
            {{5000, 5000}, {frame.right() - r.width(), frame.bottom() - r.height()}},
            {{30, 40}, r.topLeft() + QPointF(30, 40)},
        };
        for (const auto& c : cases) {
            // The table entry is const and dragRect writes to its argument, so the call gets a
            // copy and the message can still print the requested delta.
            QPointF delta = c.delta;
            const QRectF moved = SnipUtil::dragRect(8, r, delta, frame);
            EXPECT_EQ(moved.topLeft(), c.origin) << c.delta.x() << "," << c.delta.y();
            EXPECT_EQ(moved.size(), r.size());
            EXPECT_TRUE(frame.contains(moved));
            // A stopped move reports the distance really covered: in the first frame a request of
            // -150 from x 100 comes back as -100. A caller that advances its reference point by
            // the delta thus stays in step with the rectangle.
            EXPECT_EQ(delta, moved.topLeft() - r.topLeft()) << "the reference moves as far";
        }
    }
}

TEST(SnipUtilTest, ADraggedSelectionIsPositiveAndAtLeastOneWide)
{
    const QRectF frame(0, 0, 1000, 800);
    // Both end points count as selected, hence 300 - 100 + 1 = 201 wide and 101 high. The same
    // rule makes a drag with no horizontal travel one wide. In the last case the unclipped size
    // would be 301 by 201, and the frame cuts it to 100 by 100.
    EXPECT_EQ(SnipUtil::selectionFromDrag({300, 300}, {100, 200}, frame),
              QRectF(100, 200, 201, 101));
    EXPECT_EQ(SnipUtil::selectionFromDrag({100, 100}, {100, 200}, frame).width(), 1);
    EXPECT_EQ(SnipUtil::selectionFromDrag({900, 700}, {1200, 900}, frame),
              QRectF(900, 700, 100, 100));
}

TEST(SnipUtilTest, TheWindowUnderThePointerFollowsTheLayerRules)
{
    const QRectF screen(0, 0, 1000, 800);
    // Order in the list matters as well as the layer. At 300,150 both layer 0 windows match and
    // the earlier one wins, and the full-screen window on layer 1 does not hide them although it
    // is listed first.
    const QList<SnipWindowInfo> windows = {
        {QRectF(0, 0, 1000, 800), -1}, // the desktop
        {QRectF(0, 770, 1000, 30), 1}, // a panel along the bottom
        {QRectF(0, 0, 1000, 800), 1},  // a full-screen window kept above
        {QRectF(50, 50, 300, 200), 0}, {QRectF(200, 100, 400, 300), 0}, // behind the previous one
    };
    // The point 350,150 lies exactly on the first window's right edge, 50 + 300, and goes to the
    // window behind, so that edge is exclusive. At 10,780 no layer 0 window matches and the panel
    // is chosen over the full-screen window listed after it.
    const struct
    {
        QPointF point;
        QRectF rect;
    } cases[] = {
        {{60, 60}, {50, 50, 300, 200}},
        {{300, 150}, {50, 50, 300, 200}},
        {{500, 350}, {200, 100, 400, 300}},
        {{10, 780}, {0, 770, 1000, 30}},
        {{900, 600}, screen},
        {{350, 150}, {200, 100, 400, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnipUtil::windowUnderPoint(windows, c.point, screen), c.rect) << c.point.x();
}

TEST(SnipUtilTest, ToolbarAndTipStayOnTheScreen)
{
    const QSizeF view(1000, 800);
    // The toolbar is 188 by 26, right-aligned with the selection and 2 below it: x is 300 + 400 -
    // 188 = 512 and y is 200 + 100 + 2 = 302. In the next case y would be 792 and the bar would
    // end at 818, so it is raised to 800 - 26 = 774.
    EXPECT_EQ(SnipUtil::toolbarFrame({300, 200, 400, 100}, view), QRectF(512, 302, 188, 26));
    EXPECT_EQ(SnipUtil::toolbarFrame({300, 700, 400, 90}, view), QRectF(512, 774, 188, 26))
        << "near the bottom: over the selection";
    EXPECT_EQ(SnipUtil::toolbarFrame({0, 100, 100, 50}, view), QRectF(0, 152, 188, 26))
        << "near the left: at the edge";

    const QRectF frame(0, 0, 1000, 800);
    // The 100 by 25 tip stands on the point, so y is 400 - 25 = 375. Where it would cross the
    // right edge it flips to the left of the point, 950 - 100 = 850, and is not merely pushed back
    // to 900. Where it would cross the top it drops to one below the point, 10 + 1 = 11.
    EXPECT_EQ(SnipUtil::tipFrame({500, 400}, frame), QRectF(500, 375, 100, 25));
    EXPECT_EQ(SnipUtil::tipFrame({950, 400}, frame), QRectF(850, 375, 100, 25));
    EXPECT_EQ(SnipUtil::tipFrame({500, 10}, frame), QRectF(500, 11, 100, 25));
    EXPECT_EQ(SnipUtil::tipFrame({990, 799}, frame), QRectF(890, 774, 100, 25));
    const QRectF right(1920, 0, 1280, 720);
    EXPECT_EQ(SnipUtil::tipFrame({1930, 5}, right), QRectF(1930, 6, 100, 25));
    // Fractions are cut off, not rounded: 123.7 is shown as 123.
    EXPECT_EQ(SnipUtil::tipText({0, 0, 123.7, 45.2}), QStringLiteral("123X45"));
}

TEST(SnipUtilTest, WindowsMapThroughTheScreenThatHoldsThem)
{
    // Side by side: the left at scale 1, the right at scale 2 (2560 x 1440 pixels).
    const QList<SnipScreenInfo> screens = {{QRect(0, 0, 1920, 1080), 1.0},
                                           {QRect(1920, 0, 1280, 720), 2.0}};
    EXPECT_EQ(screens[1].nativeGeometry(), QRect(1920, 0, 2560, 1440));
    // The offset within the screen is divided by its scale, not the whole coordinate: 1920 + (2120
    // - 1920) / 2 = 2020.
    EXPECT_EQ(SnipUtil::nativeToLogical(QRect(2120, 100, 400, 200), screens),
              QRectF(2020, 50, 200, 100));
    EXPECT_EQ(SnipUtil::nativeToLogical(QRect(100, 100, 300, 200), screens),
              QRectF(100, 100, 300, 200));
    EXPECT_EQ(SnipUtil::nativeToLogical(QRect(1800, 0, 200, 100), screens),
              QRectF(1800, 0, 200, 100))
        << "its centre is on the left screen";
    // The centre is at x 2200, so the right screen's scale applies even to the part left of it:
    // 1920 + (1900 - 1920) / 2 = 1910.
    EXPECT_EQ(SnipUtil::nativeToLogical(QRect(1900, 0, 600, 100), screens),
              QRectF(1910, 0, 300, 50))
        << "its centre is on the right screen";
    // No screen holds this centre, so the rectangle comes back unscaled.
    EXPECT_EQ(SnipUtil::nativeToLogical(QRect(-500, -500, 10, 10), screens),
              QRectF(-500, -500, 10, 10));
}

TEST(SnipUtilTest, ShapesTooSmallDrawNothing)
{
    const QPointF o(100, 100);
    // A rectangle or ellipse 0.05 wide draws nothing despite its height of 50, while one 50 wide
    // and 0 high is drawn. An arrow needs 5 along at least one axis: 104,104 is about 5.66 away,
    // yet only 4 on each axis, so it is refused. Type 7 matches no shape and gives an empty path.
    const struct
    {
        QPointF end;
        int type;
        bool drawn;
    } cases[] = {
        {{100.05, 150}, DrawPathInfo::Rectangle, false},
        {{150, 100}, DrawPathInfo::Rectangle, true},
        {{100.05, 150}, DrawPathInfo::Ellipse, false},
        {{150, 100}, DrawPathInfo::Ellipse, true},
        {{104, 104}, DrawPathInfo::Arrow, false},
        {{95.1, 95.1}, DrawPathInfo::Arrow, false},
        {{105, 100}, DrawPathInfo::Arrow, true},
        {{100, 95}, DrawPathInfo::Arrow, true},
        {{150, 150}, 7, false},
    };
    for (const auto& c : cases) {
        const DrawPathInfo shape(o, c.end, c.type);
        EXPECT_EQ(!shape.path(QPointF()).isEmpty(), c.drawn)
            << c.type << " to " << c.end.x() << "," << c.end.y();
    }
}

TEST(SnipUtilTest, ShapesDrawTheSameWhicheverWayTheyWereDragged)
{
    const QPointF origin(100, 100);
    for (int type : {DrawPathInfo::Rectangle, DrawPathInfo::Ellipse}) {
        const DrawPathInfo forward({110, 120}, {150, 160}, type);
        const DrawPathInfo backward({150, 160}, {110, 120}, type);
        // path subtracts the given origin, so the corner 110,120 lands at 10,20.
        EXPECT_EQ(forward.path(origin).boundingRect(), QRectF(10, 20, 40, 40)) << type;
        EXPECT_EQ(backward.path(origin).boundingRect(), forward.path(origin).boundingRect());
    }
    // The arrow's tip is where the drag ended, its tail where it began.
    const QPainterPath path =
        DrawPathInfo({150, 160}, {110, 120}, DrawPathInfo::Arrow).path(origin);
    // The elements are read by index below, so a shorter path has to end the test here.
    ASSERT_GE(path.elementCount(), 6);
    EXPECT_NEAR(path.elementAt(0).x, 50, 1e-9);
    EXPECT_NEAR(path.elementAt(0).y, 60, 1e-9);
    EXPECT_NEAR(path.elementAt(1).x, 10, 1e-9);
    EXPECT_NEAR(path.elementAt(1).y, 20, 1e-9);
    // The notch lies 2 behind the tip, the barbs 8 behind and 5 to each side.
    const qreal step = std::sqrt(0.5);
    // The drag is diagonal, so each unit along or across the arrow adds 0.7071 to x or takes it
    // away. That puts the notch at x about 11.41 and the barbs at about 19.19 and 12.12.
    EXPECT_NEAR(path.elementAt(3).x, 10 + 2 * step, 1e-9);
    EXPECT_NEAR(path.elementAt(2).x, 10 + 8 * step + 5 * step, 1e-9);
    EXPECT_NEAR(path.elementAt(4).x, 10 + 8 * step - 5 * step, 1e-9);
}

} // namespace
