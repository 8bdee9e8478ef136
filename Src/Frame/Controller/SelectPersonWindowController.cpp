/*
 * Keeps one recipient picker window and reuses it from one opening to the next. An opening sets up
 * the content for the mode, stores the callback for the confirmation, and then shows the window
 * from the main queue, attached to the window it was asked over and centred on it. Escape goes
 * through the content's own cancel, while a close coming from the window system is handled in
 * closeEvent.
 */
#include "Frame/Controller/SelectPersonWindowController.h"

#include "Base/Model/AppUser.h"
#include "Base/Views/WindowOpeners.h"
#include "Base/Views/WindowPlacement.h"
#include "Frame/Controller/SelectPersonViewController.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace {

// Holds the window weakly: openOver makes it a child of another window, and Qt destroys it
// together with that parent. The pointer then reads null and the next request builds a new picker.
QPointer<SelectPersonWindowController>& sharedSelectPersonWindow()
{
    static QPointer<SelectPersonWindowController> window;
    return window;
}

} // namespace

SelectPersonWindowController& SelectPersonWindowController::sharedInstanceType(qint64 type)
{
    QPointer<SelectPersonWindowController>& window = sharedSelectPersonWindow();
    if (!window) {
        window = new SelectPersonWindowController;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(),
                         &QObject::deleteLater);
    }
    // Runs for an existing window too, so the content is already in the requested mode when
    // openOver is called; that is why openOver ignores its own type argument.
    window->m_content->setSelectWithType(type);
    return *window;
}

void SelectPersonWindowController::install()
{
    WindowOpeners::setRecipientPickerOpener(
        [](int type, QWidget* above,
           std::function<void(const QList<std::shared_ptr<AppUser>>&)> confirmed) {
            sharedInstanceType(type).openOver(type, above, std::move(confirmed));
        });
}

SelectPersonWindowController::SelectPersonWindowController()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SelectPersonWindowControllerID"));
    setWindowTitle(QStringLiteral("选择联系人"));
    setFixedSize(SelectPersonViewController::kWidth, SelectPersonViewController::kHeight);
    m_content = new SelectPersonViewController(this);
    m_content->move(0, 0);
}

void SelectPersonWindowController::openOver(
    qint64, QWidget* above, std::function<void(const QList<std::shared_ptr<AppUser>>&)> confirmed)
{
    QPointer<SelectPersonViewController> content(m_content);
    // Replaces the previous opening's callback at once, before the deferred show, so a
    // confirmation reaches the latest caller only.
    m_content->setConfirmSubject([content, confirmed] {
        if (content && confirmed)
            confirmed(content->getSelectedUsers());
    });
    QWidget* owner = above ? above->window() : nullptr;
    QPointer<SelectPersonWindowController> self(this);
    QPointer<QWidget> ownerGuard(owner);
    // Both windows may be destroyed before this runs. Without the picker nothing happens; without
    // the owner the picker opens with no parent.
    DispatchQueue::main().async([self, ownerGuard] {
        if (!self)
            return;
        QWidget* parent = ownerGuard.data();
        // Already over that window: only brought to the front.
        if (self->isVisible() && self->parentWidget() == parent) {
            self->raise();
            self->activateWindow();
            return;
        }
        // The flags are passed again because setParent without them would turn the picker into an
        // embedded child widget. Reparenting also hides it, so show() has to come afterwards.
        if (self->parentWidget() != parent)
            self->setParent(parent, self->windowFlags());
        self->placeOver(parent);
        self->show();
        self->raise();
        self->activateWindow();
    });
}

void SelectPersonWindowController::placeOver(QWidget* above)
{
    if (above && above->isVisible()) {
        WindowPlacement::centerOn(this, above->frameGeometry());
        return;
    }
    WindowPlacement::centerOn(this);
}

void SelectPersonWindowController::hideEvent(QHideEvent* event)
{
    // However the window gets hidden, the confirm button is left disabled for the next opening.
    m_content->confirmButton->setEnabled(false);
    QWidget::hideEvent(event);
}

void SelectPersonWindowController::closeEvent(QCloseEvent* event)
{
    // The window system's close is the cancel: the cover goes and the choice is forgotten.
    if (event->spontaneous() && isVisible()) {
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
        m_content->clearData();
    }
    QWidget::closeEvent(event);
}

void SelectPersonWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_content->cancelBtnDown();
        return;
    }
    QWidget::keyPressEvent(event);
}
