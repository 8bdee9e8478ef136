#include "Frame/MainWindiwController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Base/Views/WindowHelpers.h"
#include "Frame/DockTile.h"
#include "Frame/MainWindow.h"
#include "Frame/NotificationObservers.h"
#include "Frame/ViewController.h"
#include "Platform/Log.h"
#include "Platform/Widgets/DockBadge.h"
#include "Search/SearchResources.h"

static void initFrameResources()
{
    Q_INIT_RESOURCE(frame);
}

MainWindiwController& MainWindiwController::shareInsdtance()
{
    static MainWindiwController* controller = new MainWindiwController;
    return *controller;
}

MainWindiwController::MainWindiwController()
{
    initFrameResources();
    SearchResources::init();
    m_window = new MainWindow;
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_content = new ViewController(m_window);
    m_window->setCentralWidget(m_content);
    windowDidLoad();
}

MainWindiwController::~MainWindiwController()
{
    delete m_observers;
    delete m_window.data();
}

QString MainWindiwController::titleForUser(const QString& nickName, const QString& phone)
{
    const QString name = !nickName.isEmpty() ? nickName : phone;
    return name.isEmpty() ? QStringLiteral("Tessel") : name + QStringLiteral(" - Tessel");
}

void MainWindiwController::windowDidLoad()
{
    // Linux task bars show the title, so it names the product rather than "Main".
    m_window->setWindowTitle(QStringLiteral("Tessel"));
    m_window->resize(960, 640);
    // No smaller than the panes need, or their right-hand columns fall outside the window.
    m_window->setMinimumSize(QSize(800, 540).expandedTo(m_window->minimumSizeHint()));
    m_window->setMouseTracking(false);
    DockTile::badge().setWindow(m_window);
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("addGrayView"),
                         [this](const Notification&) { hiddenBtn(); });
    m_observers->observe(QStringLiteral("cancelGrayView"),
                         [this](const Notification&) { showBtn(); });
    // Posted once per episode from the store's queue; one that came before the window is told
    // when it shows.
    m_observers->observe(DBDiskFull::notificationName(), [this](const Notification&) {
        m_diskFullUntold = true;
        tellDiskFullWhenShown();
    });
    // Before the window shows (the replacement found at sign-in), showWindow() tells it.
    m_observers->observe(AppCenter::localDataDamagedNotification(), [this](const Notification&) {
        if (m_window->isVisible())
            showLocalDataNotice();
    });
    m_observers->observe(DBWriteFault::notificationName(), [this](const Notification&) {
        m_writeFaultUntold = true;
        tellWriteFaultWhenShown();
    });
    m_diskFullUntold = DBDiskFull::isFull();
    // The data folder may have refused its lock before any window was made.
    m_writeFaultUntold = DBWriteFault::isFaulty();
}

QString MainWindiwController::diskFullText()
{
    return QStringLiteral("磁盘空间已满，收到的消息暂时无法保存。请清理磁盘空间。");
}

void MainWindiwController::tellDiskFullWhenShown()
{
    if (!m_diskFullUntold || !m_window->isVisible())
        return;
    m_diskFullUntold = false;
    TLOG_ERROR(diskFullText());
    WindowHelpers::showAlertViewAndMessageText(diskFullText(), m_window);
}

QString MainWindiwController::writeFaultText(const QString& folder, const QString& reason)
{
    return QStringLiteral("无法写入数据文件夹 %1（%2），收到的消息暂时无法保存。请检查该文件夹，"
                          "然后重新启动 Tessel。")
        .arg(folder, reason);
}

void MainWindiwController::tellWriteFaultWhenShown()
{
    if (!m_writeFaultUntold || !m_window->isVisible())
        return;
    m_writeFaultUntold = false;
    // An episode that ended before the window showed is not told.
    if (!DBWriteFault::isFaulty())
        return;
    const QString text = writeFaultText(DBWriteFault::folder(), DBWriteFault::reason());
    TLOG_ERROR(text);
    WindowHelpers::showAlertViewAndMessageText(text, m_window);
}

void MainWindiwController::showLocalDataNotice()
{
    if (AppCenter::sharedInstance().takeLocalDataNotice())
        WindowHelpers::showAlertViewAndMessageText(AppCenter::localDataDamagedText(), m_window);
}

void MainWindiwController::showWindow()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    m_window->setWindowTitle(user ? titleForUser(user->nickName, user->accountPhone)
                                  : titleForUser(QString(), QString()));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    tellDiskFullWhenShown();
    tellWriteFaultWhenShown();
    showLocalDataNotice();
}

void MainWindiwController::setTitleButtonsEnabled(bool enabled)
{
    m_titleButtonsEnabled = enabled;
    const bool visible = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowCloseButtonHint, enabled);
    m_window->setWindowFlag(Qt::WindowMinimizeButtonHint, enabled);
    m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, enabled);
    // Changing the flags takes the window down; it comes back where it was.
    if (visible)
        m_window->show();
}

void MainWindiwController::hiddenBtn()
{
    setTitleButtonsEnabled(false);
}

void MainWindiwController::showBtn()
{
    setTitleButtonsEnabled(true);
}
