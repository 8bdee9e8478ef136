#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#ifdef TESSEL_TEST_GUI
#include <QtWidgets/QApplication>
using TestApplication = QApplication;
#else
#include <QtCore/QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // A test program started by hand never works on the real data and settings folders: the
    // fixtures empty them.
    QTemporaryDir scratchHome;
    if (qEnvironmentVariable("TESSEL_HOME").isEmpty())
        qputenv("TESSEL_HOME", scratchHome.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    // Nor does it take the desktop's theme, style, scale or input method: what a test draws and
    // types is the same on any machine.
    for (const char* name :
         {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
          "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_IM_MODULE",
          "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
          "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    TestApplication app(argc, argv);
    TestApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
