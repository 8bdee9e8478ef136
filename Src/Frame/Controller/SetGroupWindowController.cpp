/*
 * Keeps one frameless window for choosing a group's people and sets it up afresh at each opening.
 * install() registers two openers, both of which end in showWithType(); that fills in the content,
 * then either restarts a window already on screen or places and shows a hidden one. Show and hide
 * events are passed on to the content as viewWillAppear() and viewDidDisappear(), so a choice
 * follows the window's visibility while the object stays for the next opening.
 */
#include "Frame/Controller/SetGroupWindowController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Views/WindowOpeners.h"
#include "Base/Views/WindowPlacement.h"
#include "Frame/Controller/SetGroupChoiceTable.h"
#include "Frame/Controller/SetGroupViewController.h"
#include "Frame/MainWindiwController.h"
#include "Frame/MainWindow.h"
#include "Frame/View/SelectContactCell.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// The QPointer turns null when the window is deleted, by its parent or at quit, so
// shareInsdtance() then builds a new one instead of returning a dangling reference.
QPointer<SetGroupWindowController>& sharedSetGroupWindow()
{
    static QPointer<SetGroupWindowController> window;
    return window;
}

} // namespace

SetGroupWindowController& SetGroupWindowController::shareInsdtance()
{
    QPointer<SetGroupWindowController>& window = sharedSetGroupWindow();
    if (!window) {
        window = new SetGroupWindowController(MainWindiwController::shareInsdtance().window());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(),
                         &QObject::deleteLater);
    }
    return *window;
}

void SetGroupWindowController::install()
{
    WindowOpeners::setSetGroupWindowOpener([](int type,
                                              const QList<std::shared_ptr<AppUser>>& foreSelected,
                                              const std::shared_ptr<AppGroup>& group) {
        shareInsdtance().showWithType(type, foreSelected, group);
    });
    WindowOpeners::setCustomGroupWindowOpener(
        [](const QList<std::shared_ptr<AppUser>>& foreSelected, qint64 auditType,
           const QString& customGroupName) {
            // showWithType() has no parameters for these two values, so they go to the content
            // directly. The null group passed below replaces one left by an earlier opening.
            SetGroupViewController* content = shareInsdtance().contentViewController();
            content->auditType = auditType;
            content->customGroupName = customGroupName;
            shareInsdtance().showWithType(6, foreSelected, nullptr);
        });
}

SetGroupWindowController::SetGroupWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    initPickerResources();
    setObjectName(QStringLiteral("SetWindow"));
    setWindowTitle(QStringLiteral("创建讨论组"));
    setFixedSize(SetGroupViewController::kWidth, SetGroupViewController::kHeight);
    m_content = new SetGroupViewController(this);
    m_content->move(0, 0);
}

void SetGroupWindowController::showWithType(int type,
                                            const QList<std::shared_ptr<AppUser>>& foreSelected,
                                            const std::shared_ptr<AppGroup>& group)
{
    const bool open = isVisible();
    // Each opening starts with its own choice, also over the window of another still open.
    if (open)
        m_content->viewDidDisappear();
    // All of this has to be in place before viewWillAppear(), which show() triggers through
    // showEvent(). The title is read after setType() so that it matches the new mode.
    m_content->ForeSelectedUsers = foreSelected;
    m_content->setType(type);
    m_content->setGroupChoiceTable->group = group;
    setWindowTitle(m_content->titleLabel->text());
    // A window already visible gets no new show event, so the content is told directly, and the
    // window stays where the user has moved it.
    if (open) {
        m_content->viewWillAppear();
        raise();
        activateWindow();
        return;
    }
    place();
    show();
    raise();
    activateWindow();
}

void SetGroupWindowController::place()
{
    const QWidget* main = parentWidget();
    WindowPlacement::centerOn(this, main && main->isVisible() ? main->frameGeometry() : QRect());
}

void SetGroupWindowController::showEvent(QShowEvent* event)
{
    m_content->viewWillAppear();
    QWidget::showEvent(event);
}

void SetGroupWindowController::hideEvent(QHideEvent* event)
{
    m_content->viewDidDisappear();
    QWidget::hideEvent(event);
}

void SetGroupWindowController::closeEvent(QCloseEvent* event)
{
    // A close() called by the program gives a non-spontaneous event and skips this block. Either
    // way the base class accepts the event, the window hides, and hideEvent() tells the content.
    if (event->spontaneous() && isVisible()) {
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
        m_content->creatBtn->setEnabled(false);
    }
    QWidget::closeEvent(event);
}

void SetGroupWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_content->closeWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}
