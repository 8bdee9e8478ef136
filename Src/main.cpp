#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tessel"));
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}
