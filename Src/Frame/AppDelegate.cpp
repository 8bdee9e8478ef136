#include "Frame/AppDelegate.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Base/Tools/NRFileManager/NRChatUploader.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "Base/Views/ImageDownloader.h"
#include "Base/Views/MessageSoundPlayer.h"
#include "Base/Views/VoiceClipPlayer.h"
#include "Base/Views/VoiceRecorderInput.h"
#include "Base/Views/WindowHelpers.h"
#include "CustomGroup/AddSeletedMenuWindowController.h"
#include "Frame/Controller/SelectPersonWindowController.h"
#include "Frame/Controller/SetGroupWindowController.h"
#include "Frame/DockTile.h"
#include "Frame/MainWindiwController.h"
#include "Frame/MainWindow.h"
#include "Frame/NotificationObservers.h"
#include "Login/LoginWindowController.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/ViewModel/NBNoticeHistoryRequests.h"
#include "Message/chat/AtViewController.h"
#include "Message/groupChat/Controller/GroupDetailsWindowController.h"
#include "Message/groupChat/Controller/GroupInfoWindowController.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/DockBadge.h"
#include "Platform/Widgets/StatusItem.h"
#include "Setting/UpdateWindowController.h"
#include "Snip/SnipManager.h"
#include "UserInfo/Controller/PersonCardPanels.h"
#include "UserInfo/Controller/UserInfoWindowController.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate()
{
    delete m_observers;
    qApp->removeEventFilter(this);
    delete m_stateMenu;
    delete m_mainStateMenu;
    delete m_accountMenu;
}

void AppDelegate::applicationWillFinishLaunching()
{
    followMessageStreams();
    connectMentionPicker();
    NBNoticeHistoryRequests::install();
    NRChatUploader::install();
    SnipManager::install();
    // Avatar clicks and the lists' 查看资料 open person cards through it.
    UserInfoWindowController::install();
    // The contacts tab's information pane shows the person clicked in its own card.
    PersonCardPanels::install();
    // A group card's 点击查看 opens the group-card window through it.
    GroupInfoWindowController::install();
    // The automatic upgrade check after a sign-in shows its offer in the upgrade window.
    UpdateWindowController::install();
    // The chat pages' create-group and invite buttons open it through its opener.
    SetGroupWindowController::install();
    // Forwarding and the group page's share of its card pick the recipient in it.
    SelectPersonWindowController::install();
    // The details button and 查看资料 of a group open its page through it.
    GroupDetailsWindowController::install();
    // The search bar's "+" offers the create menu.
    AddSeletedMenuWindowController::install();
    BubbleSize::saveToStore();
    AppCenter::sharedInstance().open();
}

void AppDelegate::followMessageStreams()
{
    MessageSoundPlayer::install();
    VoiceClipPlayer::install();
    VoiceRecorderInput::install();
    // Before the first sign-in, so that no message of a session reaches the list unstored.
    NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
    sessions.subscribeUserAgent(NBUserAgent::sharedInstance());
    sessions.subscribeRecall(NBChatBusinessEngine::shareInstance().racallCommandSignal());
    sessions.setMessageSender([](const AppMessagePtr& message, NBSessionMgr::SendHandle handle) {
        NBUserAgent::sharedInstance().sendMessage(message, std::move(handle));
    });
}

void AppDelegate::connectMentionPicker()
{
    // The everybody row's allowance comes from the group service; its answer arrives on the main
    // queue.
    AtViewController::shareInsdtance().setCountSource(
        [](const QString& groupJid, AtViewController::CountHandler handler) {
            XMPPManager::sharedInstance().getAtRemainCountWithJid(
                groupJid, [handler](bool ok, qint64 count) { handler(ok, count); });
        });
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_loginWindowCtr = &LoginWindowController::shareInsdtance();
    m_loginWindowCtr->showWindow();
    observeNotifications();
    reSetLeaveTime();
    LogUtility::sharedInstance().setLogDirectory();
    // Both ways of ending (the quit question, the menu's quit) sign out first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

void AppDelegate::observeNotifications()
{
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("logOutMessage"), [this](const Notification& note) {
        // The user's own sign-out posts it for the other pieces and returns by itself.
        if (note.object.value<QObject*>() != this)
            discontinue(note.userInfo);
    });
    m_observers->observe(QStringLiteral("goToResumeForMainMenu"),
                         [this](const Notification&) { initMenuSet(); });
    m_observers->observe(QStringLiteral("MenuStateChange"), [this](const Notification& note) {
        changeNoti(note.userInfo.value(QStringLiteral("state")).toInt());
    });
    m_observers->observe(QStringLiteral("leaveTiemChange"),
                         [this](const Notification&) { reSetLeaveTime(); });
    m_observers->observe(
        QStringLiteral("localNoticeMessageShow"),
        [this](const Notification& note) { showNoticeWindowAndToMsg(note.userInfo); });
}

bool AppDelegate::fullSign() const
{
    return AppView::fullSign();
}

void AppDelegate::setFullSign(bool on)
{
    AppView::setFullSign(on);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    MainWindiwController& main = MainWindiwController::shareInsdtance();
    if (m_isLoginWindow && !m_isLogout)
        main.showWindow();
    if (hasVisibleWindows || m_isLogout)
        return false;
    if (!m_isLoginWindow)
        main.showWindow();
    return true;
}

void AppDelegate::reopen()
{
    if (m_isLoginWindow && !m_isLogout) {
        MainWindiwController::shareInsdtance().showWindow();
        return;
    }
    // Not signed in: the login window is the one to come forward.
    if (m_loginWindowCtr)
        m_loginWindowCtr->showWindow();
}

QString AppDelegate::quitWarningText(bool incoming, bool outgoing)
{
    if (incoming)
        return QStringLiteral("正在接收文件，退出将导致接收失败");
    if (outgoing)
        return QStringLiteral("正在发送文件，退出将导致发送失败");
    return QString();
}

void AppDelegate::quitAfterAsking(bool)
{
    if (m_askingToQuit)
        return;
    const NRFileManager& files = NRFileManager::shareInstance();
    const QString warning = quitWarningText(files.isHasInComingFile(), files.isHasOutGoingFile());
    if (warning.isEmpty()) {
        DBserver::sharedInstance().changeFileStatueStop(6);
        stopEventLoop();
        return;
    }
    m_askingToQuit = true;
    QPointer<AppDelegate> self(this);
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        warning, MainWindiwController::shareInsdtance().window(), [self](int response) {
            if (!self)
                return;
            self->m_askingToQuit = false;
            if (response == WindowHelpers::kAlertFirstButtonReturn) {
                DBserver::sharedInstance().changeFileStatueStop(6);
                self->stopEventLoop();
            }
        });
}

void AppDelegate::stopEventLoop()
{
    m_stopRequested = true;
    // exit, not quit: quit first closes every window, and a window that only hides on close
    // (the main window with a tray item, the login window) would cancel it. Outside a running
    // loop there is nothing to stop, and exit would only end the next loop at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QApplication::exit(0);
}

void AppDelegate::applicationShouldTerminate()
{
    quitAfterAsking(true);
}

void AppDelegate::exitTesselDown()
{
    TLOG_INFO(QStringLiteral("上方退出Tessel"));
    quitAfterAsking(false);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_quitting)
        return;
    m_quitting = true;
    AppCenter::sharedInstance().logOut();
}

void AppDelegate::applicationDidTerminate(int closeWaitMs)
{
    applicationWillTerminate();
    // What the sign-out wrote (the unavailable presence) reaches the server before the process
    // ends, for a short while at most.
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    if (stream && !stream->waitUntilClosed(closeWaitMs))
        TLOG_WARN(QStringLiteral("the connection did not close in time at quit"));
    // Shared instances that own a queue end while the application still delivers events.
    ImageDownloader::endShared();
    DBserver::sharedInstance().closeDB();
}

void AppDelegate::discontinue(const QVariantMap& userInfo)
{
    returnToLoginWindow(userInfo, false);
}

void AppDelegate::signOut()
{
    // Every piece that forgets the account at a forced sign-out (the main window's search,
    // overlays and open conversation) forgets it at the user's own too.
    NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"),
                                             QVariant::fromValue<QObject*>(this));
    returnToLoginWindow({}, true);
}

void AppDelegate::returnToLoginWindow(const QVariantMap& userInfo, bool ownSignOut)
{
    AppCenter& center = AppCenter::sharedInstance();
    const bool hasText = userInfo.contains(QStringLiteral("logOut"));
    const QString text = userInfo.value(QStringLiteral("logOut")).toString();
    center.setIsBeKicked(true);
    center.setIsBeKickedForContact(true);
    // Before the account's database closes: no transfer stays marked as running in it.
    DBserver::sharedInstance().changeFileStatueStop(6);
    center.logOut();
    m_isLogout = true;
    m_mainWindowCtr = &MainWindiwController::shareInsdtance();
    m_mainWindowCtr->window()->hide();
    if (!m_loginWindowCtr)
        m_loginWindowCtr = &LoginWindowController::shareInsdtance();
    m_loginWindowCtr->showWindow();
    if (ownSignOut) {
        m_loginWindowCtr->msgLab()->clear();
        // A password the user did not ask to keep does not stay in the form either.
        if (!m_loginWindowCtr->rembPwdBtn()->isChecked())
            m_loginWindowCtr->pwdTextField()->clear();
        m_loginWindowCtr->checkTextFieldValue();
    } else if (hasText) {
        m_loginWindowCtr->msgLab()->setText(text);
        m_loginWindowCtr->pwdTextField()->clear();
        m_loginWindowCtr->rembPwdBtn()->setChecked(false);
        m_loginWindowCtr->autoLoginBtn()->setChecked(false);
        m_loginWindowCtr->setLoginButtonDisabled();
    } else {
        m_loginWindowCtr->msgLab()->setText(QStringLiteral("您的账号已在其他设备上登录"));
    }
    center.reConectAsVisitor();
    DockTile::badge().setBadgeLabel(QString());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible() &&
            widget->objectName() != QStringLiteral("login"))
            widget->hide();
    }
    if (m_statusItem)
        m_statusItem->remove();
}
