/*
 * Keeps the create menu as one popup window for the process and hands it to the search bar. The
 * window draws its own background and border around the content widget, and closes on Escape or
 * once the table reports a chosen row.
 */
#include "CustomGroup/AddSeletedMenuWindowController.h"

#include "CustomGroup/AddSeletedMenuViewController.h"
#include "CustomGroup/AddTableView.h"
#include "Search/SearchBarViewController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include <mutex>

// Stands outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initCustomGroupQrc()
{
    Q_INIT_RESOURCE(customgroup);
}

namespace {

// The guarded pointer turns null when the menu is deleted, so SharedInstance never returns a dead
// window.
QPointer<AddSeletedMenuWindowController>& sharedAddMenu()
{
    static QPointer<AddSeletedMenuWindowController> menu;
    return menu;
}

} // namespace

AddSeletedMenuWindowController& AddSeletedMenuWindowController::SharedInstance()
{
    QPointer<AddSeletedMenuWindowController>& menu = sharedAddMenu();
    if (!menu) {
        menu = new AddSeletedMenuWindowController;
        // The window has no parent to delete it, so it is let go when the application quits.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, menu.data(), &QObject::deleteLater);
    }
    return *menu;
}

void AddSeletedMenuWindowController::install()
{
    // Installing creates no window; the menu is built when the provider is first called.
    SearchBarViewController::setAddMenuProvider(
        []() -> QWidget* { return &AddSeletedMenuWindowController::SharedInstance(); });
}

AddSeletedMenuWindowController::AddSeletedMenuWindowController()
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
{
    static std::once_flag once;
    std::call_once(once, initCustomGroupQrc);
    setObjectName(QStringLiteral("AddSeletedMenuWindow"));
    setWindowTitle(QStringLiteral("创建"));
    setFixedSize(kWidth, kHeight);
    m_content = new AddSeletedMenuViewController(this);
    // Leaves 60 - 8 = 52 pixels of height, exactly two rows of 26.
    m_content->setGeometry(1, 4, kWidth - 2, kHeight - 8);
    connect(m_content->tableView, &AddTableView::rowChosen, this, [this] { closeWindow(); });
}

void AddSeletedMenuWindowController::closeWindow()
{
    close();
}

void AddSeletedMenuWindowController::showEvent(QShowEvent* event)
{
    m_content->viewWillAppear();
    QWidget::showEvent(event);
}

void AddSeletedMenuWindowController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(210, 210, 210));
    // The outline is drawn one pixel beyond the rectangle's width and height, so both shrink by 1
    // to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AddSeletedMenuWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}
