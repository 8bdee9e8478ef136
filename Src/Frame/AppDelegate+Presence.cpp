/*
 * Runs the signed-in side of the application delegate: menus, presence choice, automatic away,
 * tray item and desktop notifications. initMenuSet is the entry at each sign-in; it builds what is
 * missing, then reconnects, resets and restarts the rest. A presence choice from either menu moves
 * the marks in both and ends in PresenceSender, while changes reported from elsewhere only move
 * the marks. A timer counts ticks without input, and tick() and mouseMoved() use that count with
 * m_autoAway and m_tagBeforeAway to go away and come back.
 */
#include "Frame/AppDelegate.h"
#include "Snip/SnipManager.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/AttributedString.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/DesktopOpener.h"
#include "Base/Views/WindowHelpers.h"
#include "Frame/MainWindiwController.h"
#include "Frame/MainWindow.h"
#include "Frame/PresenceMenu.h"
#include "Frame/PresenceSender.h"
#include "Login/LoginWindowController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "OrgManager/Controller/OrgManagerViewController.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/IdleTime.h"
#include "Platform/Widgets/StatusItem.h"
#include "Platform/Widgets/UserNotifications.h"
#include "Setting/NBFeedBackController.h"
#include "Setting/NBSettingWindowController.h"
#include "Setting/ScreenshotHotKeys.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace {

// At the default of 1000 ms one tick is one second, which the comparisons with the leave time and
// the desktop's idle time rely on.
int s_tickMs = 1000;

int tagOf(const QAction* item)
{
    return item ? item->data().toInt() : -1;
}

} // namespace

// Zero or a negative value restores 1000. A running timer keeps its interval; the new value
// applies at the next setTimer().
void AppDelegate::setTickIntervalMsForTesting(int ms)
{
    s_tickMs = ms > 0 ? ms : 1000;
}

void AppDelegate::buildMenus()
{
    // The menus are built once and outlive a sign-out, so a later sign-in reuses them together
    // with their item numbers.
    if (m_stateMenu)
        return;
    m_stateMenu = PresenceMenu::make(QStringLiteral("状态"), nullptr);
    m_stateMenu->setObjectName(QStringLiteral("stateMenu"));
    m_mainStateMenu = PresenceMenu::make(QStringLiteral("状态"), nullptr);
    m_mainStateMenu->setObjectName(QStringLiteral("mainStateMenu"));
    // Each item's position becomes its data, which tagOf reads back as the presence tag. This has
    // to precede the additions below, so that the separator and the open and quit items get no
    // number.
    for (QMenu* menu : {m_stateMenu, m_mainStateMenu}) {
        const QList<QAction*> items = menu->actions();
        for (int i = 0; i < items.size(); ++i)
            items[i]->setData(i);
    }
    // The tray's menu: the presence items, then opening and quitting.
    m_stateMenu->addSeparator();
    m_stateMenu->addAction(QStringLiteral("打开Tessel"), this, [this] { clickStatusItem(); });
    m_stateMenu->addAction(QStringLiteral("退出Tessel"), this, [this] { exitTesselDown(); });

    m_accountMenu = new QMenu(QStringLiteral("Tessel"));
    m_accountMenu->setObjectName(QStringLiteral("accountMenu"));
    m_accountMenu->addAction(QStringLiteral("帮助中心"), this,
                             [this] { showTesselHelpCenterDown(); });
    m_accountMenu->addAction(QStringLiteral("退出登录"), this, [this] { signOut(); });
    m_accountMenu->addSeparator();
    // Their commands are given at sign-in (resumeMenu).
    m_preferencesItem = m_accountMenu->addAction(QStringLiteral("偏好设置"));
    m_preferencesItem->setObjectName(QStringLiteral("preferencesItem"));
    // No member keeps this action; resumeMenu finds it again by its object name, so the two
    // strings have to match.
    m_accountMenu->addAction(QStringLiteral("账号设置"))
        ->setObjectName(QStringLiteral("accountSetItem"));
    m_opinionItem = m_accountMenu->addAction(QStringLiteral("意见反馈"));
    m_opinionItem->setObjectName(QStringLiteral("opinionItem"));
    m_shortScreenItem = m_accountMenu->addAction(QStringLiteral("截图"));
    m_shortScreenItem->setObjectName(QStringLiteral("shortScreenItem"));
    m_orgItem = m_accountMenu->addAction(QStringLiteral("组织管理"));
    m_orgItem->setObjectName(QStringLiteral("orgItem"));
    m_accountMenu->addAction(QStringLiteral("清除本地数据"), this, [this] { clearLocalData(); });
    m_accountMenu
        ->addAction(
            QStringLiteral("关于Tessel"), this,
            [] { NBSettingWindowController::showWindow(NBSettingWindowController::Kind::About); })
        ->setObjectName(QStringLiteral("aboutItem"));
    m_accountMenu->addSeparator();
    m_accountMenu->addAction(QStringLiteral("退出Tessel"), this, [this] { exitTesselDown(); });
}

void AppDelegate::installMainMenu()
{
    // A repeated sign-in would otherwise add the same menus and a second profile item to the bar.
    if (m_mainMenuInstalled)
        return;
    m_mainMenuInstalled = true;
    MainWindiwController& main = MainWindiwController::shareInsdtance();
    QMenuBar* bar = main.window()->menuBar();
    bar->addMenu(m_accountMenu);
    bar->addMenu(m_mainStateMenu);
    // The own profile, one click away on the menu bar.
    QAction* mine = bar->addAction(QStringLiteral("我的资料"));
    mine->setObjectName(QStringLiteral("mineInfoItem"));
    // The user is looked up at the click and not captured, so the item follows a change of
    // account.
    connect(mine, &QAction::triggered, this, [] {
        const AppUserPtr me = AppCenter::sharedInstance().appUser();
        if (me && ProfileWindows::shared())
            ProfileWindows::shared()->loadMineInfoUser(me->account);
    });
    // The tray item is examined at each close, because setDockImage replaces it at every sign-in
    // and a sign-out removes it.
    main.window()->setUserCloseHandler([this] {
        // With a tray item the window only goes out of sight, as a dock keeps it.
        if (m_statusItem && m_statusItem->isShown())
            MainWindiwController::shareInsdtance().window()->hide();
        else
            applicationShouldTerminate();
    });
    connect(main.window(), &MainWindow::fullScreenChanged, this,
            [this](bool on) { setFullSign(on); });
}

// The order matters: the menu bar and stateMenuSetUp use the menus made first, and the tray item
// receives m_stateMenu after its items are connected. Steps that must happen once guard
// themselves, so the whole sequence can run at every sign-in.
void AppDelegate::initMenuSet()
{
    buildMenus();
    installMainMenu();
    // A new sign-in: the window commands work again and the user's own threshold applies.
    m_isLogout = false;
    reSetLeaveTime();
    stateMenuSetUp();
    resumeMenu();
    setOpenLeaveState();
    setTimer();
    setDockImage();
}

void AppDelegate::stateMenuSetUp()
{
    // Together with m_isLogout being false, this makes reopen() bring up the main window instead
    // of the login window.
    m_isLoginWindow = true;
    m_autoAway = false;
    const QList<QAction*> items = m_stateMenu->actions();
    // Only the first three items are presence choices; in the tray menu a separator and two
    // commands follow them.
    for (int i = 0; i < 3 && i < items.size(); ++i) {
        // The menus survive from one sign-in to the next, so without this each sign-in would add
        // another connection and one click would run the handler several times.
        disconnect(items[i], &QAction::triggered, this, nullptr);
        connect(items[i], &QAction::triggered, this, [this, item = items[i]] {
            // A choice made by hand ends auto-away, so later pointer movement does not replace it
            // with the earlier state.
            m_autoAway = false;
            selectedAction(item);
        });
    }
    const QList<QAction*> mainItems = m_mainStateMenu->actions();
    for (int i = 0; i < 3 && i < mainItems.size(); ++i) {
        disconnect(mainItems[i], &QAction::triggered, this, nullptr);
        connect(mainItems[i], &QAction::triggered, this, [this, item = mainItems[i]] {
            m_autoAway = false;
            selectedActionMain(item);
        });
    }
    // Marking sends no presence, unlike selectedAction.
    markItem(m_stateMenu, m_preItem, PresenceSender::Online);
    markItem(m_mainStateMenu, m_mainPreItem, PresenceSender::Online);
    // The sign-in sends online: the state button shows it too, whatever the last session left.
    NotificationCenter::defaultCenter().post(QStringLiteral("dockStateChange"),
                                             QVariant::fromValue<QObject*>(this),
                                             {{QStringLiteral("state"), PresenceSender::Online}});
}

void AppDelegate::resumeMenu()
{
    // The settings, profile, screenshot and organisation windows get their commands here once
    // they exist; the account menu's commands work from the first sign-in on.
    m_accountMenu->setEnabled(true);
    // The screenshot hot keys work from the sign-in on, as the preferences last left them.
    ScreenshotHotKeys::sharedInstance().setShortcut();
    // Runs at every sign-in, so the old connection goes first; the same holds for the items below.
    disconnect(m_preferencesItem, &QAction::triggered, this, nullptr);
    connect(m_preferencesItem, &QAction::triggered, this, [] {
        NBSettingWindowController::showWindow(NBSettingWindowController::Kind::Preferences);
    });
    if (auto* account = m_accountMenu->findChild<QAction*>(QStringLiteral("accountSetItem"))) {
        disconnect(account, &QAction::triggered, this, nullptr);
        connect(account, &QAction::triggered, this, [] {
            NBSettingWindowController::showWindow(NBSettingWindowController::Kind::Account);
        });
    }
    disconnect(m_opinionItem, &QAction::triggered, this, nullptr);
    connect(m_opinionItem, &QAction::triggered, this, [this] { feedBackAction(); });
    disconnect(m_shortScreenItem, &QAction::triggered, this, nullptr);
    connect(m_shortScreenItem, &QAction::triggered, this, [this] { shortScreenAction(); });
    disconnect(m_orgItem, &QAction::triggered, this, nullptr);
    connect(m_orgItem, &QAction::triggered, this, [this] { orgManageAction(); });
}

void AppDelegate::orgManageAction()
{
    // Made on first use and reused afterwards. Being a child of this delegate, it is destroyed
    // with it.
    if (!m_orgManagerWindowController) {
        m_orgManagerWindowController = new OrgManagerWindowController;
        m_orgManagerWindowController->setParent(this);
    }
    m_orgManagerWindowController->showWindow();
}

void AppDelegate::shortScreenAction()
{
    SnipManager::sharedInstance().startCapture();
}

void AppDelegate::feedBackAction()
{
    NBFeedBackController& window = NBFeedBackController::shareInsdtance();
    window.show();
    window.raise();
    window.activateWindow();
}

void AppDelegate::clearLocalData()
{
    // Nothing brings the messages back: the user is told first exactly what goes.
    const AppCenter::LocalDataOwners owners = AppCenter::sharedInstance().localDataOwners();
    QStringList parts;
    // The sentence lists only what exists. With a folder for A and passwords for A and B it has
    // three parts, joined by "；", with the two accounts joined by "、"; with neither, only the
    // settings part remains.
    if (!owners.folderOf.isEmpty())
        parts << QStringLiteral("账号%1在本机保存的聊天记录、图片和文件").arg(owners.folderOf);
    if (!owners.passwordsOf.isEmpty())
        parts << QStringLiteral("账号%1已记住的密码").arg(owners.passwordsOf.join(u'、'));
    parts << QStringLiteral("本机的全部设置（包括登录窗口记住的账号）");
    const QString message = QStringLiteral("清除本地数据将退出登录，并删除") +
                            parts.join(QStringLiteral("；")) +
                            QStringLiteral("。删除后无法恢复，确定要清除吗？");
    // The answer arrives in a callback, by which time the delegate may be gone; the guarded
    // pointer then turns it into nothing.
    QPointer<AppDelegate> self(this);
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        message, MainWindiwController::shareInsdtance().window(), [self](int answer) {
            if (self && answer == WindowHelpers::kAlertFirstButtonReturn)
                self->clearLocalDataConfirmed();
        });
}

void AppDelegate::clearLocalDataConfirmed()
{
    // The account's folder holds the open store: the session ends and the store closes before
    // the folder goes. The login window then offers nothing of what was deleted.
    signOut();
    DBserver::sharedInstance().closeDB();
    const QString left = AppCenter::sharedInstance().clearLocalData();
    LoginWindowController& login = LoginWindowController::shareInsdtance();
    // signOut leaves the account field as it was, and the password too when it was to be
    // remembered, so both are emptied here.
    login.pNoTextField()->clear();
    login.pwdTextField()->clear();
    login.rembPwdBtn()->setChecked(false);
    login.autoLoginBtn()->setChecked(false);
    login.showDefaultPortrait();
    login.checkTextFieldValue();
    // clearLocalData returns the folder that could not be removed, and an empty string means
    // nothing was left. The alert sits on the login window because the sign-out has hidden the
    // main one.
    if (!left.isEmpty()) {
        const QString text = clearLocalDataFailedText(QDir::toNativeSeparators(left));
        TLOG_ERROR(text);
        WindowHelpers::showAlertViewAndMessageText(text, login.window());
    }
}

QString AppDelegate::clearLocalDataFailedText(const QString& folder)
{
    return QStringLiteral(
               "无法删除文件夹 %1，其中的聊天记录、图片和文件未能全部清除。请检查该文件夹后"
               "手动删除。")
        .arg(folder);
}

// Moves one menu's mark and updates the caller's pointer to it. A tag without an item leaves the
// old mark in place. setChecked does not emit triggered, so the click handlers do not run and no
// presence is sent.
void AppDelegate::markItem(QMenu* menu, QPointer<QAction>& marked, int tag)
{
    QAction* item = PresenceMenu::itemWithTag(menu, tag);
    if (!item)
        return;
    if (marked && marked != item)
        marked->setChecked(false);
    marked = item;
    item->setChecked(true);
}

// Applies a choice from the tray menu, and also the automatic changes made by tick and mouseMoved.
// With item 0 marked, choosing item 2 marks tag 2 in the main menu, posts dockStateChange with 2,
// moves the mark here and passes 2 to selectedState. Choosing the marked item again posts and
// sends nothing. A null item, as from a failed lookup, is ignored.
void AppDelegate::selectedAction(QAction* item)
{
    if (!item)
        return;
    if (item == m_preItem) {
        // The menu toggled the mark away on its own; the marked item stays marked.
        item->setChecked(true);
        return;
    }
    const int tag = tagOf(item);
    markItem(m_mainStateMenu, m_mainPreItem, tag);
    if (m_preItem) {
        m_preItem->setChecked(false);
        NotificationCenter::defaultCenter().post(QStringLiteral("dockStateChange"),
                                                 QVariant::fromValue<QObject*>(this),
                                                 {{QStringLiteral("state"), tag}});
    }
    m_preItem = item;
    item->setChecked(true);
    selectedState(tag);
}

// The mirror of selectedAction for the menu bar. Each method updates the other menu through
// markItem and not through its counterpart, so one choice is sent once.
void AppDelegate::selectedActionMain(QAction* item)
{
    if (!item)
        return;
    if (item == m_mainPreItem) {
        item->setChecked(true);
        return;
    }
    const int tag = tagOf(item);
    markItem(m_stateMenu, m_preItem, tag);
    if (m_mainPreItem) {
        m_mainPreItem->setChecked(false);
        NotificationCenter::defaultCenter().post(QStringLiteral("dockStateChange"),
                                                 QVariant::fromValue<QObject*>(this),
                                                 {{QStringLiteral("state"), tag}});
    }
    m_mainPreItem = item;
    item->setChecked(true);
    selectedState(tag);
}

void AppDelegate::selectedState(int tag)
{
    // Tags outside Online to Away are dropped here, after the marks have already moved.
    if (tag < PresenceSender::Online || tag > PresenceSender::Away)
        return;
    PresenceSender::send(tag);
}

// Takes over a state that was set elsewhere. It only moves the marks, without sending or posting,
// so the report is not echoed back. Clearing m_autoAway keeps the next pointer movement from
// undoing that state.
void AppDelegate::changeNoti(int state)
{
    m_autoAway = false;
    // Before the first sign-in there are no menus to mark.
    if (!m_stateMenu)
        return;
    markItem(m_stateMenu, m_preItem, state);
    markItem(m_mainStateMenu, m_mainPreItem, state);
}

void AppDelegate::reSetLeaveTime()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    // Converts minutes to ticks of one second: a leaveTime of 10 gives 600, and without a user the
    // default of 5 gives 300.
    m_leaveTime = (user ? user->leaveTime : 5) * 60;
}

void AppDelegate::setOpenLeaveState()
{
    // Installed once for the delegate's lifetime; a later sign-in keeps the same event filter and
    // idle source.
    if (m_monitorsInstalled)
        return;
    m_monitorsInstalled = true;
    // In the application: its own pointer movements. Elsewhere on the desktop: the idle time
    // of the display, read at every tick.
    qApp->installEventFilter(this);
    m_idleTime = new IdleTime(QDBusConnection::sessionBus(), QString(), this);
}

// Only observes: the base class returns false, so the event still reaches its receiver. The widget
// test passes over the delivery of a movement to the native window object.
bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && watched->isWidgetType())
        mouseMoved();
    return QObject::eventFilter(watched, event);
}

// Called for movement inside the application and by sampleIdleTime for input elsewhere. With a
// limit of 300, tick sets away at count 300, and input at count 301 or later brings back the saved
// state, sent like a normal choice. Every call restarts the count.
void AppDelegate::mouseMoved()
{
    if (m_notHandleTime.load() > m_leaveTime.load() && m_autoAway) {
        // Back to what the user had chosen before auto-away; a choice of his own stays.
        m_autoAway = false;
        selectedAction(PresenceMenu::itemWithTag(m_stateMenu, m_tagBeforeAway));
    }
    m_notHandleTime = 0;
}

void AppDelegate::setTimer()
{
    // The timer of an earlier sign-in has to go, or two timers would advance the same count and
    // away would come in half the time.
    delete m_timer;
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("name"));
    timer->setInterval(s_tickMs);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    timer->start();
    m_timer = timer;
    m_notHandleTime = 0;
}

void AppDelegate::tick()
{
    const qint64 count = ++m_notHandleTime;
    // Equality makes this happen once in each idle stretch, so a state set later in the same
    // stretch is not overridden at the next tick.
    if (count == m_leaveTime.load() && m_stateMenu) {
        const int current = tagOf(m_preItem);
        // When the user is already away by choice, nothing is saved and m_autoAway stays unset, so
        // movement does not bring him back online.
        if (current != PresenceSender::Away) {
            // Saved before selectedAction moves m_preItem. With no item marked, tagOf gives -1 and
            // Online is used for the return.
            m_tagBeforeAway = current < 0 ? PresenceSender::Online : current;
            selectedAction(PresenceMenu::itemWithTag(m_stateMenu, PresenceSender::Away));
            m_autoAway = true;
        }
    }
    sampleIdleTime();
}

// Asks for the desktop's idle time, one query at a time: a slow answer makes later ticks skip
// theirs instead of piling up requests.
void AppDelegate::sampleIdleTime()
{
    if (!m_idleTime || m_idleQueryPending || m_idleTime->source() == IdleTime::Source::None)
        return;
    m_idleQueryPending = true;
    QPointer<AppDelegate> self(this);
    m_idleTime->query([self](std::optional<qint64> idleMs) {
        if (!self)
            return;
        // Cleared before the result is examined, so that a failed query does not block the
        // following ones.
        self->m_idleQueryPending = false;
        // No value means the idle time is unknown; the count simply runs on.
        if (!idleMs)
            return;
        // Input somewhere on the desktop since the count began.
        if (*idleMs / 1000 + 1 < self->m_notHandleTime.load())
            self->mouseMoved();
    });
}

void AppDelegate::setDockImage()
{
    // The item of an earlier sign-in goes: one item in the tray.
    delete m_statusItem;
    auto* item = new StatusItem(this);
    item->setImage(QIcon(QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("dock")))));
    item->setToolTip(QStringLiteral("Tessel"));
    // The tray uses the same menu object that selectedAction and markItem work on, so its marks
    // need no separate update.
    item->setMenu(m_stateMenu);
    connect(item, &StatusItem::clicked, this, [this] { clickStatusItem(); });
    item->show();
    m_statusItem = item;
}

void AppDelegate::clickStatusItem()
{
    reopen();
}

void AppDelegate::showTesselHelpCenterDown()
{
    DesktopOpener::open(QUrl(AppCenter::getHtmlHttp() + QStringLiteral("/helpCenter.jsp")),
                        MainWindiwController::shareInsdtance().window());
}

// Shows at most one notification, for the session item passed under "item". Older ones are removed
// before the checks below, so even a message that is not announced clears what was showing.
void AppDelegate::showNoticeWindowAndToMsg(const QVariantMap& userInfo)
{
    if (!m_notifications) {
        m_notifications =
            new UserNotifications(QDBusConnection::sessionBus(), QStringLiteral("Tessel"), this);
        connect(m_notifications, &UserNotifications::didActivateNotification, this,
                [this] { didActivateNotification(); });
    }
    m_notifications->removeAllDeliveredNotifications();
    // A missing entry or one of another type yields a null pointer, which ends the method below.
    m_currentItem = qvariant_cast<NBSessionItemPtr>(userInfo.value(QStringLiteral("item")));
    if (!m_currentItem)
        return;
    const AppUserPtr peer = m_currentItem->toUser();
    if (!peer)
        return;
    // For this type the peer's Jid is looked up as a group. A group not found in the store, or one
    // with isMsgNoticed off, gets no notification.
    if (peer->infoType == 1) {
        const AppGroupPtr group = DBserver::sharedInstance().loadGroupInfo(peer->Jid);
        if (!group || !group->isMsgNoticed)
            return;
    }
    // The row's text ("[图片]", "name:text", the mention mark), never the stored body.
    sendUserNotificationCenterWithName(peer->nickName, m_currentItem->content().string);
}

// Needs m_notifications to exist; showNoticeWindowAndToMsg creates it before calling.
void AppDelegate::sendUserNotificationCenterWithName(const QString& title, const QString& content)
{
    // Title and text go as plain text: the server never reads them as markup.
    m_notifications->deliverNotification(title, content);
}

void AppDelegate::didActivateNotification()
{
    MainWindiwController::shareInsdtance().showWindow();
    // m_currentItem is the item of the latest message. Earlier notifications were removed when it
    // was set, so a click leads to the session that was announced.
    AppCenter::sharedInstance().jumpToCurrentSessionItem(m_currentItem);
    if (m_notifications)
        m_notifications->removeAllDeliveredNotifications();
}
