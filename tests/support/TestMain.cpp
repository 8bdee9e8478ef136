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
    TestApplication app(argc, argv);
    TestApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
