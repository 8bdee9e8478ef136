/*
 * Shows alerts, moves and fades widgets, draws QR codes and plays bundled sounds, all through
 * static calls. The alert calls copy their arguments into a block for the main queue, so they
 * return before the sheet exists, and an answer can come back through a callback alone. The
 * geometry calls and the transition work on the widget at once, in the caller's thread, turning
 * lower-left coordinates into Qt's top-left ones. The one state kept between calls is the table of
 * loaded sounds.
 */
#include "Base/Views/WindowHelpers.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Tools/LayoutItem.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/Widgets/AlertSheet.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtMultimedia/QSoundEffect>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <qrencode.h>

namespace {

// Runs `show` on the main queue unless the window given went away first.
void onMainWithWindow(QWidget* window, std::function<void(QWidget*)> show)
{
    // Later the guard reads as null both for a destroyed window and for none at all. Noting the
    // difference now lets alerts without a window still show.
    const bool hadWindow = window != nullptr;
    QPointer<QWidget> guard(window);
    DispatchQueue::main().async([hadWindow, guard, show = std::move(show)] {
        if (hadWindow && !guard)
            return;
        show(guard.data());
    });
}

QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& message, QWidget* window)
{
    // The box lives on the heap and deletes itself when closed, so callers open it without waiting
    // and must not keep the pointer. It starts without buttons; each caller adds its own.
    auto* box = new QMessageBox(icon, QString(), message, QMessageBox::NoButton, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setProperty(WindowHelpers::kAlertProperty, true);
    // Window modality blocks just the parent's windows, so a box without a parent needs the
    // application-wide kind to block anything.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

double screenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

} // namespace

void WindowHelpers::showAlertViewAndMessageText(const QString& message, QWidget* window)
{
    onMainWithWindow(window, [message](QWidget* parent) {
        QMessageBox* box = makeAlert(QMessageBox::Warning, message, parent);
        box->setDefaultButton(box->addButton(AlertSheet::okButtonTitle(), QMessageBox::AcceptRole));
        box->open();
    });
}

void WindowHelpers::showAlertViewAndMessageTextButtonArrayForAboveWindow(const QString& message,
                                                                         const QStringList&,
                                                                         QWidget* window)
{
    showAlertViewAndMessageText(message, window);
}

void WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
    const QString& message, QWidget* window, std::function<void(int)> returnBlcok)
{
    onMainWithWindow(window, [message, returnBlcok](QWidget* parent) {
        QMessageBox* box = makeAlert(QMessageBox::Information, message, parent);
        QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box->setDefaultButton(ok);
        // Escape and the close button end here too. Since the clicked button is compared with ok
        // alone, every other way out answers 1001. The box is also the connection's context, so
        // both captured pointers are valid when this runs.
        QObject::connect(box, &QMessageBox::finished, box, [box, ok, returnBlcok] {
            if (returnBlcok)
                returnBlcok(box->clickedButton() == ok ? kAlertFirstButtonReturn
                                                       : kAlertSecondButtonReturn);
        });
        box->open();
    });
}

void WindowHelpers::addViewAnimationOnView(QWidget* view, const QRectF& endFrame)
{
    if (!view)
        return;
    const QWidget* parent = view->parentWidget();
    // The lower-left frame is flipped against this height: the parent's for a child, the primary
    // screen's for a window. The view takes the new frame at once, with no animation.
    const double height = parent ? parent->height() : screenHeight();
    view->setGeometry(LayoutItem::toTopLeft(endFrame, height).toRect());
}

void WindowHelpers::changeWindowFrame(const QRectF& difference, QWidget* view)
{
    if (!view)
        return;
    QWidget* window = view->window();
    // Lower-left screen coordinates: growing upwards keeps the bottom edge where it is.
    const QRect frame = window->geometry();
    // Rounding comes first, so the same whole numbers move the top and change the height. A window
    // at y 200 and 300 high that grows by 40 goes to y 160 and height 340, and its bottom stays at
    // 500; a y difference of 10 would lift that to 490.
    const int dx = qRound(difference.x()), dy = qRound(difference.y());
    const int dw = qRound(difference.width()), dh = qRound(difference.height());
    window->setGeometry(frame.x() + dx, frame.y() - dy - dh, frame.width() + dw,
                        frame.height() + dh);
}

void WindowHelpers::animationView(QWidget* view, const QString& type, const QString& subtype,
                                  float duration)
{
    // A hidden or empty view has no old look to show, so the call ends without a transition.
    if (!view || !view->isVisible() || view->size().isEmpty())
        return;
    // The old look lies over the view and leaves while the new one shows beneath it.
    auto* snapshot = new QLabel(view);
    // The picture holds what the view shows at this moment, so the content must be changed after
    // this call, not before. The new label is still hidden and does not appear in its own picture.
    snapshot->setPixmap(view->grab());
    snapshot->setGeometry(view->rect());
    // Clicks reach the real view beneath while the picture is still leaving.
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a visible parent stays hidden until it is shown explicitly.
    snapshot->show();
    snapshot->raise();

    QPropertyAnimation* animation = nullptr;
    const bool slides = type == QLatin1String("push") || type == QLatin1String("moveIn");
    if (slides) {
        QPoint end;
        // The subtype names the side the new content comes from, so the picture leaves the
        // opposite way: with "fromLeft" and a width of 300 it ends at x 300, past the right edge.
        // Unknown subtypes leave upwards, like "fromBottom".
        if (subtype == QLatin1String("fromLeft"))
            end = QPoint(view->width(), 0);
        else if (subtype == QLatin1String("fromRight"))
            end = QPoint(-view->width(), 0);
        else if (subtype == QLatin1String("fromTop"))
            end = QPoint(0, view->height());
        else
            end = QPoint(0, -view->height());
        animation = new QPropertyAnimation(snapshot, "pos", snapshot);
        animation->setStartValue(QPoint());
        animation->setEndValue(end);
    } else {
        auto* effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        animation = new QPropertyAnimation(effect, "opacity", snapshot);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
    }
    // The duration is in seconds: 0.25 becomes 250 ms, and a negative value becomes 0.
    animation->setDuration(std::max(0, int(duration * 1000)));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Deleting the picture frees the animation and any opacity effect with it, as both belong to
    // it. Connect before starting, because an animation of length 0 can finish inside start().
    QObject::connect(animation, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    animation->start();
}

QImage WindowHelpers::getQRCodeWithInfo(const QString& info, double size)
{
    const QByteArray bytes = info.toUtf8();
    if (bytes.isEmpty() || size <= 0)
        return QImage();
    // Version 0 lets the library pick the smallest symbol that fits. It returns null when the
    // bytes are too many for any symbol.
    QRcode* code = QRcode_encodeData(int(bytes.size()),
                                     reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return QImage();
    // One module of quiet zone on every side, black modules on white.
    const int modules = code->width + 2;
    QImage grid(modules, modules, QImage::Format_Grayscale8);
    grid.fill(255);
    for (int y = 0; y < code->width; ++y) {
        // Each row's address is asked for separately because QImage may pad its rows. The shift by
        // one in both directions leaves the white border untouched.
        uchar* line = grid.scanLine(y + 1);
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit tells black from white; the other bits describe the module's role and
            // must be masked out.
            if (code->data[y * code->width + x] & 1)
                line[x + 1] = 0;
        }
    }
    // The library allocated the code, so it is released here, after the last read and before the
    // early return below.
    QRcode_free(code);
    const double scale = size / modules;
    // This comes back to the size cut to a whole number, so a size of 0.5 gives 0 pixels and a
    // null image.
    const int pixels = int(modules * scale);
    if (pixels <= 0)
        return QImage();
    // Fast scaling keeps the module edges hard. At 200 pixels for 23 modules some come out 8
    // pixels wide and others 9.
    return grid.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool WindowHelpers::playSoundWithSoundName(const QString& name)
{
    // Main thread only, like the sound objects; registered once per name.
    static QHash<QString, QSoundEffect*> sounds;
    QSoundEffect* sound = sounds.value(name);
    if (!sound) {
        const QString path = AppBundle::soundPath(name);
        if (path.isEmpty()) {
            TLOG_WARN(QStringLiteral("no such sound: ") + name);
            // A missing sound is not remembered, so every later call looks it up and warns again.
            return false;
        }
        sound = new QSoundEffect(qApp);
        sound->setSource(QUrl(QStringLiteral("qrc") + path));
        sounds.insert(name, sound);
    }
    // True means that the sound was found and asked to play; its loading may still be going on.
    sound->play();
    return true;
}
