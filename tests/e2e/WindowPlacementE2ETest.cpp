// ctest-label: e2e
// ctest-timeout: 180
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");
// The menu bar's 我的资料, and the avatar of the own-profile window.
constexpr int kMenuBarMineX = 130;
constexpr int kMenuBarY = 12;
constexpr int kOwnAvatarX = 65;
constexpr int kOwnAvatarY = 65;
// The stock chooser's upload button (356 x 320), and the custom avatar window's file source.
constexpr int kUploadX = 356 - 100 + 46;
constexpr int kUploadY = 320 - 28 + 12;
constexpr int kSourceX = 60;
constexpr int kFileSourceY = 3 * 30 + 15;
// No window manager adds frames here: a centred window's centre is its owner's, give or take
// the rounding and a window kept inside the screen.
constexpr int kSlack = 4;

class WindowPlacementE2ETest : public RealAppFixture
{
protected:
    QRect geometryOf(const QString& window) const
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (window.isEmpty() || !m_x.windowGeometry(window, &x, &y, &w, &h))
            return {};
        return QRect(x, y, w, h);
    }

    QRect screen() const
    {
        const QStringList size =
            m_x.xdotool({QStringLiteral("getdisplaygeometry")}).split(QLatin1Char(' '));
        return size.size() == 2 ? QRect(0, 0, size[0].toInt(), size[1].toInt()) : QRect();
    }

    // Why `window` is not centred over `over` (or the screen) and inside the screen; empty
    // when it is.
    QString misplaced(const QString& name, const QString& window, const QRect& over) const
    {
        const QRect placed = geometryOf(window);
        const QRect area = screen();
        if (placed.isEmpty())
            return name + QStringLiteral(": no geometry\n");
        const QPoint off = placed.center() - over.center();
        if (area.contains(placed) && qAbs(off.x()) <= kSlack && qAbs(off.y()) <= kSlack)
            return {};
        return QStringLiteral("%1 at %2,%3 %4x%5, over %6,%7 %8x%9\n")
            .arg(name)
            .arg(placed.x())
            .arg(placed.y())
            .arg(placed.width())
            .arg(placed.height())
            .arg(over.x())
            .arg(over.y())
            .arg(over.width())
            .arg(over.height());
    }

    void closeWindow(const QString& window)
    {
        m_x.requestClose(window);
        waitUntil([&] { return geometryOf(window).isEmpty() || !isShown(window); }, 5000);
    }

    bool isShown(const QString& window) const
    {
        return m_x
            .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), m_x.windowName(window)})
            .contains(window);
    }
};

// The login window opens centred on the screen; the settings, about, organisation and avatar
// windows open centred over the window they were opened from, inside the screen; the file panel
// they lead to is in Chinese.
TEST_F(WindowPlacementE2ETest, WindowsOpenOverTheWindowTheyBelongTo)
{
    launch();
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-placement-1-login.png")));
    QString faults = misplaced(QStringLiteral("login"), login, screen());

    const QString main = signInAt(login, kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QRect mainFrame = geometryOf(main);

    const struct
    {
        int item;
        const char* title;
        const char* shot;
    } fromMenu[] = {
        {3, "偏好设置", "e2e-placement-2-preferences.png"},
        {4, "账号设置", "e2e-placement-3-account.png"},
        {7, "我的组织", "e2e-placement-4-organisations.png"},
        {9, "关于Tessel", "e2e-placement-5-about.png"},
    };
    for (const auto& step : fromMenu) {
        const QString title = QString::fromUtf8(step.title);
        openAccountMenu(main);
        const QString window = chooseMenuItem(step.item, title);
        if (window.isEmpty()) {
            faults += title + QStringLiteral(": never opened\n");
            continue;
        }
        TestSupport::pumpFor(300);
        m_x.saveScreenshot(screenshotPath(QString::fromUtf8(step.shot)));
        faults += misplaced(title, window, mainFrame);
        closeWindow(window);
    }

    click(main, kMenuBarMineX, kMenuBarY);
    const QString mine = waitForWindow(QStringLiteral("我的资料"));
    ASSERT_FALSE(mine.isEmpty()) << "the menu bar's 我的资料 opened no own profile";
    m_x.xdotool({QStringLiteral("windowraise"), mine});
    click(mine, kOwnAvatarX, kOwnAvatarY);
    const QString chooser = waitForWindow(QStringLiteral("更换头像"));
    ASSERT_FALSE(chooser.isEmpty()) << "the avatar opened no chooser";
    TestSupport::pumpFor(300);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-placement-6-avatar.png")));
    faults += misplaced(QStringLiteral("更换头像"), chooser, geometryOf(mine));
    EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();

    // The file panel of a custom avatar speaks the interface's language: the program loaded
    // Qt's own Chinese texts at start (with qt6-translations-l10n installed).
    m_x.xdotool({QStringLiteral("windowraise"), chooser});
    click(chooser, kUploadX, kUploadY);
    const QString custom = waitForWindow(QStringLiteral("自定义头像"));
    ASSERT_FALSE(custom.isEmpty()) << "the upload button opened no custom avatar window";
    m_x.xdotool({QStringLiteral("windowraise"), custom});
    click(custom, kSourceX, kFileSourceY);
    const QString panel = waitForWindow(QStringLiteral("选择图片"));
    ASSERT_FALSE(panel.isEmpty()) << "the file source opened no file panel";
    m_x.xdotool({QStringLiteral("windowraise"), panel});
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-placement-7-file-panel.png")));
    const QString panelFault = misplaced(QStringLiteral("选择图片"), panel, geometryOf(custom));
    EXPECT_TRUE(panelFault.isEmpty()) << panelFault.toStdString();
    EXPECT_TRUE(readLog().contains(QStringLiteral("] standard dialogs in zh_CN (")))
        << "Qt's translations were not loaded";
}

} // namespace
