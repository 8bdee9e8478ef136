/*
 * Keeps one details window alive and refills it for each group asked for. install registers
 * openGroupPage as the program's opener; a call through it loads the group first and shows the
 * window only if that worked.
 */
#include "Message/groupChat/Controller/GroupDetailsWindowController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowOpeners.h"
#include "Base/Views/WindowPlacement.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/groupChat/Controller/GroupDetailsViewController.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace {

QPointer<GroupDetailsWindowController> sharedDetailsWindow;

} // namespace

GroupDetailsWindowController& GroupDetailsWindowController::shareInsdtance()
{
    // The QPointer turns null once the window is deleted, so a later call makes a new one instead
    // of using a dead pointer.
    if (!sharedDetailsWindow) {
        sharedDetailsWindow = new GroupDetailsWindowController;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, sharedDetailsWindow.data(),
                         &QObject::deleteLater);
    }
    return *sharedDetailsWindow;
}

void GroupDetailsWindowController::install()
{
    WindowOpeners::setGroupPageOpener(
        [](const QString& groupJid) { GroupDetailsWindowController::openGroupPage(groupJid); });
}

void GroupDetailsWindowController::openGroupPage(const QString& groupJid)
{
    GroupDetailsWindowController& window = shareInsdtance();
    if (!window.loadGroupInfo(groupJid))
        return;
    // A window already on screen stays where the user put it.
    if (!window.isVisible())
        WindowPlacement::centerOn(&window);
    window.show();
    window.raise();
    window.activateWindow();
}

GroupDetailsWindowController::GroupDetailsWindowController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("GroupDetailsWindow"));
    // Closing only hides the window, which keeps the shared instance and its content for the next
    // call.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    m_content = new GroupDetailsViewController(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    setFixedSize(600, 540);
}

GroupDetailsWindowController::~GroupDetailsWindowController()
{
    TLOG_INFO(QStringLiteral("窗口被销毁"));
}

bool GroupDetailsWindowController::loadGroupInfo(const QString& groupJid)
{
    std::shared_ptr<AppGroup> group = DBserver::sharedInstance().loadGroupInfo(groupJid);
    // The cache is asked only when the database has no such group.
    if (!group)
        group = NBCacheManager::sharedInstance().getAppGroup(groupJid);
    // Returns before title and content are touched, so a failed load leaves the former group in
    // place.
    if (!group) {
        TLOG_WARN(QStringLiteral("no stored group %1 for its details").arg(groupJid));
        return false;
    }
    setWindowTitle(group->gName);
    m_content->getInfo(group);
    return true;
}
