// Another program on the end-to-end tests' display, for what xdotool cannot do alone:
//   tessel-e2e-peer clipboard <file> <mime type>   owns the CLIPBOARD with the file's bytes
//   tessel-e2e-peer drag <file> <x> <y>            a 100x80 window at (x, y); a press in it
//                                                  starts dragging the file as text/uri-list
//   tessel-e2e-peer typing <ms>                    a line edit with the keyboard focus that
//                                                  takes <ms> over each change and then prints
//                                                  "TEXT <text>"; Return ends it, slowly
// Each prints "READY" once it is in place and then serves until it is ended; the drag prints
// "DROPPED <action>" when the drag is over.
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>
#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class DragSource : public QWidget
{
public:
    explicit DragSource(const QString& path) : m_url(QUrl::fromLocalFile(path))
    {
        setWindowTitle(QStringLiteral("tessel-e2e-drag"));
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::darkGreen);
        setPalette(colours);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        data->setUrls({m_url});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        // The target reads the data after the drop: the program stays to serve it.
        say(QStringLiteral("DROPPED %1").arg(int(action)));
    }

private:
    QUrl m_url;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("clipboard") && args.size() == 4) {
        QFile file(args.at(2));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        auto* data = new QMimeData;
        data->setData(args.at(3), file.readAll());
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setMimeData(data, QClipboard::Clipboard);
        // Taking the selection is a round trip to the X server: wait until it is ours.
        auto* check = new QTimer(&app);
        QObject::connect(check, &QTimer::timeout, &app, [clipboard, check] {
            if (clipboard->ownsClipboard()) {
                check->stop();
                say(QStringLiteral("READY"));
            }
        });
        check->start(20);
        return app.exec();
    }
    if (mode == QLatin1String("drag") && args.size() == 5) {
        DragSource source(args.at(2));
        source.setGeometry(args.at(3).toInt(), args.at(4).toInt(), 100, 80);
        source.show();
        QTimer::singleShot(0, &source, [] { say(QStringLiteral("READY")); });
        return app.exec();
    }
    if (mode == QLatin1String("typing") && args.size() == 3) {
        const int ms = args.at(2).toInt();
        QLineEdit field;
        field.setWindowTitle(QStringLiteral("tessel-e2e-typing"));
        field.setGeometry(40, 40, 300, 40);
        QObject::connect(&field, &QLineEdit::textEdited, &field, [ms](const QString& text) {
            QThread::msleep(ulong(ms));
            say(QStringLiteral("TEXT ") + text);
        });
        QObject::connect(&field, &QLineEdit::returnPressed, &app, [ms] {
            QThread::msleep(ulong(ms) * 4);
            QApplication::quit();
        });
        field.show();
        field.activateWindow();
        // Ready once the window has the keyboard focus.
        auto* check = new QTimer(&app);
        QObject::connect(check, &QTimer::timeout, &app, [&field, check] {
            if (field.hasFocus() && field.isActiveWindow()) {
                check->stop();
                say(QStringLiteral("READY"));
            }
        });
        check->start(20);
        return app.exec();
    }
    say(QStringLiteral("usage: clipboard <file> <mime type> | drag <file> <x> <y> | typing <ms>"));
    return 2;
}
