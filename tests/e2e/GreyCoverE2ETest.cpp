// ctest-label: e2e
// ctest-timeout: 240
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPassword = QStringLiteral("demo1234");
// Points of the main window (its menu bar 23 high): the search bar's "+" and a patch of the
// empty conversation page, white unless the grey cover lies over it.
constexpr int kPlusX = 70 + 250 - 40 + 16;
constexpr int kPlusY = 23 + 32;
const QRect kPagePatch(750, 500, 80, 80);
// The create menu's second row (创建自建群), the custom-group form's name field and button.
constexpr int kMenuX = 65, kCustomRowY = 4 + 26 + 13;
constexpr int kNameX = 200, kNameY = 61;
constexpr int kSubmitX = 190, kSubmitY = 151;

class GreyCoverE2ETest : public RealAppFixture
{
protected:
    bool gone(const QString& title)
    {
        return waitUntil([&] { return windowNamedExactly(title).isEmpty(); }, 10000);
    }

    // Whether the main window's page shows grey (the cover) rather than white, once it settled.
    bool covered(const QString& main)
    {
        const QImage patch = settled(main, kPagePatch);
        if (patch.isNull())
            return false;
        qint64 sum = 0;
        for (int y = 0; y < patch.height(); ++y)
            for (int x = 0; x < patch.width(); ++x)
                sum += QColor(patch.pixel(x, y)).lightness();
        return sum / (patch.width() * patch.height()) < 220;
    }

    // The custom-group form opened from the search bar's create menu.
    QString openCustomGroupForm(const QString& main)
    {
        click(main, kPlusX, kPlusY);
        const QString menu = waitForWindow(QStringLiteral("创建"), 15000);
        if (menu.isEmpty())
            return {};
        TestSupport::pumpFor(300);
        click(menu, kMenuX, kCustomRowY);
        return waitForWindow(QStringLiteral("自建群名称"), 15000);
    }
};

// The form closed by the window manager lifts the cover as its × does; a submitted form leaves
// it to the create-group window, whose window-manager close lifts it in turn. Each time the main
// window takes clicks again.
TEST_F(GreyCoverE2ETest, AWindowManagerCloseLiftsTheCoverASubmissionKeepsIt)
{
    const QString main =
        launchAndSignIn(QStringLiteral("13900000001"), kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    TestSupport::pumpFor(1000);
    ASSERT_FALSE(covered(main)) << "the page is grey before any window opened";

    QString form = openCustomGroupForm(main);
    ASSERT_FALSE(form.isEmpty()) << "the create menu opened no custom-group form";
    TestSupport::pumpFor(500);
    EXPECT_TRUE(covered(main));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("grey-cover-1-form.png")));
    ASSERT_TRUE(m_x.requestClose(form));
    ASSERT_TRUE(gone(QStringLiteral("自建群名称"))) << "the window manager's close was refused";
    EXPECT_FALSE(covered(main)) << "the cover outlived the form";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("grey-cover-2-closed.png")));

    // The main window answers again: the same menu opens the form once more.
    form = openCustomGroupForm(main);
    ASSERT_FALSE(form.isEmpty()) << "the main window no longer takes clicks";
    TestSupport::pumpFor(500);
    click(form, kNameX, kNameY);
    type(QStringLiteral("读书会"));
    click(form, kSubmitX, kSubmitY);
    const QString create = waitForWindow(QStringLiteral("创建自建群"), 15000);
    ASSERT_FALSE(create.isEmpty()) << "the submitted form opened no create-group window";
    EXPECT_TRUE(gone(QStringLiteral("自建群名称")));
    TestSupport::pumpFor(500);
    EXPECT_TRUE(covered(main)) << "the submission lifted the cover under the create-group window";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("grey-cover-3-create-group.png")));
    ASSERT_TRUE(m_x.requestClose(create));
    ASSERT_TRUE(gone(QStringLiteral("创建自建群")));
    EXPECT_FALSE(covered(main)) << "the cover outlived the create-group window";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("grey-cover-4-closed.png")));
    EXPECT_FALSE(openCustomGroupForm(main).isEmpty()) << "the main window no longer takes clicks";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
