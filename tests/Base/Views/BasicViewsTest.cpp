// ctest-label: ui
#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppBaseChangeImageView.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLineView.h"
#include "Base/Views/AppView.h"
#include "Base/Views/AppViewController.h"
#include "Base/Views/BorderGrBtn.h"
#include "Base/Views/NRButton.h"
#include "Base/Views/ReMessageMenuDelegate.h"
#include "support/TestSupport.h"

#include "ViewEvents.h"
#include <QtGui/QEnterEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <functional>

#include <gtest/gtest.h>

namespace {

using ViewEvents::enter;
using ViewEvents::leave;

// Checks the small widgets that other views are built from: dragging a window by its content,
// swapping images or colours under the pointer, passing menu clicks to a delegate, and drawing
// fills, rounded corners and lines. The drag limits are tested as plain functions on tables of
// coordinates, while the rest is driven by simulated mouse events or by rendering a widget and
// reading pixels. Images are solid colours made here and compared by content, so a step shows
// which of a widget's images is in place.
QPixmap solid(QColor color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return pixmap;
}

// Two null pixmaps count as equal and a null one never equals a real one. Otherwise the pixels are
// compared through QImage, as QPixmap has no comparison of its own.
bool same(const QPixmap& a, const QPixmap& b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.toImage() == b.toImage());
}

TEST(WindowDrag, ViewAndPaneClampAtTheirOwnTop)
{
    const QRect screen(0, 0, 1920, 1080);
    // Starts 28 below the top of the screen, so stopping at the visible area gives another result
    // than stopping at the screen's edge.
    const QRect visible(0, 28, 1920, 1000);
    const struct
    {
        QPoint pointer, offset;
        int viewHeight, windowHeight;
        QPoint expected;
    } views[] = {
        {{500, 400}, {100, 50}, 600, 600, {400, 350}},
        {{500, 30}, {100, 50}, 600, 600, {400, 0}},        // would rise above the screen
        {{500, 30}, {100, 50}, 100, 600, {400, -20}},      // only the view's top counts
        {{-300, 2000}, {100, 50}, 600, 600, {-400, 1950}}, // sideways and down: no limit
    };
    // The new position is the pointer minus the offset: 500-100 and 400-50 give (400, 350). In the
    // second row 30-50 would be -20 and is raised to 0, while the third, with the same pointer but
    // a view only 100 high in a window of 600, keeps -20.
    for (const auto& c : views) {
        EXPECT_EQ(
            AppView::draggedWindowPos(c.pointer, c.offset, c.viewHeight, c.windowHeight, screen),
            c.expected);
    }
    const struct
    {
        QPoint window, inWindow, initial, expected;
    } panes[] = {
        {{100, 100}, {60, 40}, {50, 30}, {110, 110}},
        {{100, 30}, {60, 20}, {50, 30}, {110, 28}}, // stops at the visible area's top
        {{100, 100}, {-500, 900}, {50, 30}, {-450, 970}},
    };
    // A pane moves by the distance from where the drag began: 100+60-50 and 100+40-30 give (110,
    // 110). In the second row 30+20-30 would be 20 and is raised to 28, the top of the visible
    // area.
    for (const auto& c : panes) {
        EXPECT_EQ(AppViewController::draggedWindowPos(c.window, c.inWindow, c.initial, visible),
                  c.expected);
    }
}

class AppViewDragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The full-screen sign is static and shared by all AppViews, so it is reset before and
        // after each test.
        AppView::setFullSign(false);
        window.setGeometry(200, 200, 300, 200);
        // Owned by the window, which deletes it as its child.
        view = new AppView(&window);
        view->setGeometry(0, 0, 300, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window.isActiveWindow(); }));
    }
    void TearDown() override { AppView::setFullSign(false); }

    // One whole drag with the left button held, in the view's own coordinates. The window is
    // expected to move by exactly `by`.
    void drag(QPoint by)
    {
        const QPoint start(50, 50);
        ViewEvents::press(view, Qt::LeftButton, start);
        ViewEvents::moveTo(view, start + by, Qt::LeftButton);
        ViewEvents::release(view, Qt::LeftButton, start + by);
    }

    QWidget window;
    AppView* view = nullptr;
};

TEST_F(AppViewDragTest, MovesTheWindowUnlessFullScreenOrSwitchedOff)
{
    const QPoint origin = window.frameGeometry().topLeft();
    drag({30, 20});
    EXPECT_EQ(window.frameGeometry().topLeft(), origin + QPoint(30, 20));

    AppView::setFullSign(true);
    const QPoint before = window.frameGeometry().topLeft();
    drag({30, 20});
    EXPECT_EQ(window.frameGeometry().topLeft(), before);

    // Clearing the sign must bring dragging back, measured from where the window stood while it
    // was set.
    AppView::setFullSign(false);
    drag({-10, 5});
    EXPECT_EQ(window.frameGeometry().topLeft(), before + QPoint(-10, 5));

    // Switches dragging off for this one view, independently of the shared sign.
    view->setCanDrag(false);
    const QPoint fixed = window.frameGeometry().topLeft();
    drag({40, 40});
    EXPECT_EQ(window.frameGeometry().topLeft(), fixed);
}

TEST(AppView, FillAndBorder)
{
    AppView view;
    EXPECT_TRUE(view.canDrag());
    EXPECT_FALSE(view.backgroundColor());
    view.setCornerRadius(5, 1, QColor(Qt::red));
    // Called without a colour, so the red border set before must stay.
    view.setCornerRadius(8, 2);
    EXPECT_EQ(view.borderColor(), QColor(Qt::red));
    EXPECT_EQ(view.cornerRadius(), 8.f);

    view.resize(20, 20);
    QImage unfilled(20, 20, QImage::Format_ARGB32_Premultiplied);
    unfilled.fill(Qt::transparent);
    AppView plain;
    plain.resize(20, 20);
    // Rendered without the window background, so only what the view paints itself reaches the
    // image. With no colour set the pixel must stay transparent.
    plain.render(&unfilled, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(unfilled.pixel(10, 10)), 0);
    plain.setBackgroundColor(QColor(34, 40, 50));
    plain.render(&unfilled, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(unfilled.pixelColor(10, 10), QColor(34, 40, 50));
}

class HoverButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        button.resize(34, 25);
        // The origin images and the highlight image are the stock the button draws on; image and
        // alternate image are what it shows at the moment. Hovering moves each one step on, from
        // rest and hover to hover and pressed.
        button.setOriginImage(rest);
        button.setOriginAlternateImage(hover);
        button.setHighlightImage(pressed);
        button.setImage(rest);
        button.setAlternateImage(hover);
        button.setChangeImageOnMouse(true);
        button.show();
    }

    // Compares both current images; `step` names the failing stage in the test output.
    void expectLook(const QPixmap& image, const QPixmap& alternate, const char* step)
    {
        EXPECT_TRUE(same(button.image(), image)) << step;
        EXPECT_TRUE(same(button.alternateImage(), alternate)) << step;
    }

    QPixmap rest = solid(Qt::gray), hover = solid(Qt::green), pressed = solid(Qt::darkGreen);
    AppButton button;
};

TEST_F(HoverButtonTest, MovesBetweenRestingHoveredAndPressed)
{
    leave(&button);
    expectLook(rest, hover, "leaving before any hover changes nothing");
    enter(&button);
    expectLook(hover, pressed, "hovered");
    // The pressed image stays after the button is released, until the pointer leaves.
    ViewEvents::click(&button, Qt::LeftButton);
    expectLook(pressed, pressed, "pressed");
    leave(&button);
    expectLook(rest, hover, "left");
    enter(&button);
    // Restores the resting images although the pointer is still over the button.
    button.setUpOriginImage();
    expectLook(rest, hover, "set up");
}

TEST_F(HoverButtonTest, ChatCellKeepsItsImagesOnAPress)
{
    // The same click that shows the pressed image on an ordinary button must leave a chat button
    // in its hovered look.
    button.setIsChatBtn(true);
    enter(&button);
    ViewEvents::click(&button, Qt::LeftButton);
    expectLook(hover, pressed, "chat button after a press");
}

TEST(AppButton, HoverWithoutImagesShowsNone)
{
    AppButton button;
    // Only the current image is set and no origin images, so hovering replaces the gray one with
    // nothing.
    button.setImage(solid(Qt::gray));
    button.setChangeImageOnMouse(true);
    enter(&button);
    EXPECT_TRUE(button.image().isNull());
    EXPECT_TRUE(button.alternateImage().isNull());
}

TEST(AppButton, ExpandCollapseShowsOnlyWhileHovered)
{
    const auto bundle = [](const char* name) {
        return QPixmap::fromImage(AppBundle::imageNamed(QString::fromUtf8(name)));
    };
    AppButton toggle;
    toggle.setIsClickChangeOnMouse(true);
    // Starts invisible; entering must raise the alpha to 1 and leaving bring it back to 0.
    toggle.setAlphaValue(0);
    enter(&toggle);
    EXPECT_EQ(toggle.alphaValue(), 1.0);
    EXPECT_TRUE(same(toggle.image(), bundle("展开（普通状态）")));
    EXPECT_TRUE(same(toggle.alternateImage(), bundle("展开（点击）-")));
    leave(&toggle);
    EXPECT_EQ(toggle.alphaValue(), 0.0);
    // Once spread, the button must offer the collapse pictures instead of the expand ones.
    toggle.setIsSpreed(true);
    enter(&toggle);
    EXPECT_TRUE(same(toggle.image(), bundle("收缩（普通状态）")));
    EXPECT_TRUE(same(toggle.alternateImage(), bundle("收缩（点击）")));
    // same() accepts two null pixmaps, so without this check pictures missing from the bundle
    // would go unnoticed.
    EXPECT_FALSE(toggle.image().isNull());

    // With both hover modes on, leaving must not hide the button.
    AppButton both;
    both.setIsClickChangeOnMouse(true);
    both.setChangeImageOnMouse(true);
    enter(&both);
    leave(&both);
    EXPECT_EQ(both.alphaValue(), 1.0);
}

struct RecordingDelegate : ReMessageMenuDelegate
{
    void didClickItem(int item, int row) override { clicks << qMakePair(item, row); }
    QList<QPair<int, int>> clicks;
};

// Being a QObject as well, this delegate has a lifetime that can be tracked, which the deletion
// test below depends on.
struct ObjectDelegate : QObject, RecordingDelegate
{
};

TEST(AppButton, ChatMenuItemsReachTheDelegateWhileItLives)
{
    AppButton button;
    button.chatBtn(0); // no delegate: nothing

    ReMessageMenuDelegate silent; // one that does not answer
    button.setReMessageDelegate(&silent);
    button.chatBtn(1);

    RecordingDelegate delegate;
    // The row tag is passed along with the item, so item 1 arrives as the pair (1, 7).
    button.setRowTag(7);
    button.setReMessageDelegate(&delegate);
    button.chatBtn(1);
    EXPECT_EQ(delegate.clicks, (QList<QPair<int, int>>{{1, 7}}));

    auto* object = new ObjectDelegate;
    button.setReMessageDelegate(object);
    button.chatBtn(0);
    EXPECT_EQ(object->clicks.size(), 1);
    delete object;
    button.chatBtn(0); // must not reach the deleted delegate
}

TEST(NRButton, TitleColourFollowsThePointer)
{
    NRButton link;
    link.setText(QStringLiteral("忘记密码"));
    link.resize(80, 20);
    link.awakeFromNib();
    link.show();
    // The steps run in order on one button, each starting from the state the last one left. The
    // empty steps check the colour without a new event: before the pointer comes, and after a
    // click while it is still there.
    const struct
    {
        std::function<void()> step;
        QColor expected;
        const char* what;
    } steps[] = {
        {[] {}, NRButton::restingColor(), "resting"},
        {[&] { enter(&link); }, NRButton::hoverColor(), "entered"},
        {[&] { ViewEvents::click(&link, Qt::LeftButton); }, NRButton::pressedColor(), "clicked"},
        {[] {}, NRButton::pressedColor(), "still over it"},
        {[&] { leave(&link); }, NRButton::restingColor(), "left"},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(link.titleColor(), s.expected) << s.what;
    }
    EXPECT_EQ(link.font().pixelSize(), 12);
    EXPECT_EQ(NRButton::restingColor(), QColor(0, 127, 220));
    EXPECT_EQ(NRButton::hoverColor(), QColor(13, 143, 238));
    EXPECT_EQ(NRButton::pressedColor(), QColor(0, 111, 193));
}

TEST(BorderGrBtn, RoundedOnlyWhenItStandsForAnInterfaceFile)
{
    BorderGrBtn inCode;
    EXPECT_EQ(inCode.cornerRadius(), 0);
    // The radius is 0 for a button made in code and becomes 3 only through awakeFromNib().
    BorderGrBtn fromFile;
    fromFile.awakeFromNib();
    EXPECT_EQ(fromFile.cornerRadius(), 3.0);

    fromFile.resize(40, 20);
    fromFile.setBackgroundColor(QColor(255, 59, 48));
    const QImage shot = fromFile.grab().toImage();
    // Taken from the middle of the button, away from the rounded corners.
    EXPECT_EQ(shot.pixelColor(20, 10), QColor(255, 59, 48));
}

TEST(AppBaseChangeImageView, SwapsOnlyWhileChangingIsAllowed)
{
    AppBaseChangeImageView view;
    view.awakeFromNib();
    const QPixmap normal = solid(Qt::gray), over = solid(Qt::green), down = solid(Qt::blue);
    view.setOriginImage(normal);
    view.setOriginAlternateImage(over);
    view.setHighlightImage(down);
    view.setImage(normal);
    view.resize(40, 40);
    view.show();

    // With changing switched off, a full round of enter, press and leave must end with the normal
    // image.
    enter(&view);
    ViewEvents::press(&view);
    leave(&view);
    EXPECT_TRUE(same(view.image(), normal)) << "switched off";

    // The same events now swap the image at each step, and leaving restores the normal one.
    view.setIsCanchange(true);
    enter(&view);
    EXPECT_TRUE(same(view.image(), over));
    ViewEvents::press(&view);
    EXPECT_TRUE(same(view.image(), down));
    leave(&view);
    EXPECT_TRUE(same(view.image(), normal));
}

TEST(AppLineView, DrawsAlongTheBottom)
{
    AppLineView line;
    line.resize(50, 6);
    QImage shot(50, 6, QImage::Format_ARGB32_Premultiplied);
    // Starting from a transparent image shows where the line was drawn: the lowest of the six rows
    // has its colour, and row 2 stays untouched.
    shot.fill(Qt::transparent);
    line.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(shot.pixelColor(25, 5), AppLineView::lineColor());
    EXPECT_EQ(qAlpha(shot.pixel(25, 2)), 0);
}

} // namespace
