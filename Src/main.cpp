#include "Base/Tools/Log/LogUtility.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    LogUtility::sharedInstance().setLogDirectory();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tessel"));
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}
