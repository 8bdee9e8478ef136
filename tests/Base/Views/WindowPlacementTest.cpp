// ctest-label: ui
#include "Base/Views/WindowPlacement.h"
#include "Setting/NBSettingWindowController.h"
#include "Setting/UpdateWindowController.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A screen of 1280 x 800 for the offscreen platform, with window frames.
QString screenConfig()
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("screen-1280x800")) + QStringLiteral("/screens.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(R"({"windowFrameMargins": true, "screens": [{"name": "laptop", "x": 0, "y": 0,
        "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return path;
}

QString outside(const QString& name, const QWidget& window)
{
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (area.contains(frame))
        return {};
    return QStringLiteral("%1 at %2,%3 %4x%5 ")
        .arg(name)
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

// Runs in a process of its own whose only screen is 1280 x 800: opens the windows as the program
// does, also after they were left partly off the screen, and says which ones do not fit.
void openWindowsOnTheSmallScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->geometry().size() != QSize(1280, 800)) {
        std::fprintf(stderr, "no 1280x800 screen\n");
        std::exit(2);
    }
    QString faults;
    using Kind = NBSettingWindowController::Kind;
    const std::pair<const char*, Kind> settings[] = {
        {"偏好设置", Kind::Preferences}, {"关于", Kind::About}, {"账号设置", Kind::Account}};
    for (const auto& [name, kind] : settings) {
        NBSettingWindowController& window = NBSettingWindowController::windowOf(kind);
        NBSettingWindowController::showWindow(kind);
        faults += outside(QString::fromUtf8(name), window);
        // Left at the bottom right corner, half off the screen, and opened again.
        window.hide();
        window.move(1200, 760);
        NBSettingWindowController::showWindow(kind);
        faults += outside(QString::fromUtf8(name) + QStringLiteral(" again"), window);
        window.hide();
    }
    UpdateWindowController* offer = UpdateWindowController::openOffer(
        QStringLiteral("https://u.test/a.deb"), QStringLiteral("新版本"), 1, false);
    faults += outside(QStringLiteral("upgrade offer"), *offer);
    // A window larger than the screen is made to fit where it can be.
    QWidget big;
    big.resize(1500, 1000);
    big.move(-100, 300);
    WindowPlacement::keepOnScreen(&big);
    big.show();
    WindowPlacement::keepOnScreen(&big);
    faults += outside(QStringLiteral("large window"), big);
    if (!faults.isEmpty()) {
        std::fprintf(stderr, "outside the screen: %s\n", faults.toUtf8().constData());
        std::exit(1);
    }
    std::fprintf(stderr, "every window inside\n");
    std::exit(0);
}

TEST(WindowPlacementTest, EveryWindowOpensInsideASmallScreen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString config = screenConfig();
    ASSERT_FALSE(config.isEmpty());
    // The child process starts its application on that screen.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    EXPECT_EXIT(openWindowsOnTheSmallScreen(), ::testing::ExitedWithCode(0), "every window inside");
}

} // namespace
