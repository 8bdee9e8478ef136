/*
 * Supplies the single frameless window around the custom-group form, along with the title, close
 * button and border that the missing system frame would have given. shared() creates it on demand,
 * showCentred() places and shows it, and showEvent resets the form inside. Cancelling by the
 * button or Escape goes through closeCustomGroupWindow, which posts the cover notification before
 * closing; a plain close() from the program posts nothing.
 */
#include "CustomGroup/SetUpCustomGroupWindowController.h"

#include "Base/Views/WindowPlacement.h"
#include "CustomGroup/SetUpCustomGroupViewController.h"
#include "Frame/MainWindiwController.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// A QPointer becomes null when the window is destroyed, for instance along with its parent, so the
// next shared() builds a new one instead of returning a dangling reference.
QPointer<SetUpCustomGroupWindowController>& sharedCustomGroupForm()
{
    static QPointer<SetUpCustomGroupWindowController> form;
    return form;
}

} // namespace

SetUpCustomGroupWindowController& SetUpCustomGroupWindowController::shared()
{
    QPointer<SetUpCustomGroupWindowController>& form = sharedCustomGroupForm();
    if (!form) {
        form =
            new SetUpCustomGroupWindowController(MainWindiwController::shareInsdtance().window());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, form.data(), &QObject::deleteLater);
    }
    return *form;
}

// Qt::Window keeps this a top-level window although it has a parent; the parent still owns it and
// serves as the reference for centring.
SetUpCustomGroupWindowController::SetUpCustomGroupWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CustomGroupWindow"));
    setWindowTitle(QStringLiteral("自建群名称"));
    setFixedSize(kWidth, kHeight);
    // Created before the title and close button: later siblings stack above it, and it fills the
    // whole window, so in the other order it would cover them.
    m_content = new SetUpCustomGroupViewController(this);
    m_content->setGeometry(rect());
    auto* title = new QLabel(QStringLiteral("创建自建群"), this);
    title->setGeometry(0, 8, kWidth, 20);
    title->setAlignment(Qt::AlignCenter);
    auto* close = new QPushButton(QStringLiteral("×"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setGeometry(kWidth - 30, 6, 24, 24);
    connect(close, &QPushButton::clicked, this, [this] { closeCustomGroupWindow(); });
}

void SetUpCustomGroupWindowController::showCentred()
{
    // A visible window returns before show(), so no show event resets what has been typed.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    const QWidget* main = parentWidget();
    WindowPlacement::centerOn(this, main && main->isVisible() ? main->frameGeometry() : QRect());
    show();
    raise();
    activateWindow();
}

void SetUpCustomGroupWindowController::closeCustomGroupWindow()
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    // This close comes from the program and is not spontaneous, so closeEvent does not post the
    // notification a second time.
    close();
}

void SetUpCustomGroupWindowController::showEvent(QShowEvent* event)
{
    m_content->viewWillAppear();
    QWidget::showEvent(event);
}

void SetUpCustomGroupWindowController::closeEvent(QCloseEvent* event)
{
    // The window system's close (a title bar's button) is the form's own: the cover goes. A
    // submission closes it from the program and leaves the cover to the window that follows.
    if (event->spontaneous() && isVisible())
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    QWidget::closeEvent(event);
}

void SetUpCustomGroupWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeCustomGroupWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SetUpCustomGroupWindowController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(246, 246, 246));
    painter.setPen(QColor(200, 200, 200));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height. At 380 x 180
    // the rectangle is reduced to 379 x 179, which keeps the right and bottom edges inside the
    // window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
