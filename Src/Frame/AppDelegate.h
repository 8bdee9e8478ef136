#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QAction>
#include <atomic>
#include <memory>

class IdleTime;
class LoginWindowController;
class MainWindiwController;
class NBSessionItem;
class NotificationObservers;
class OrgManagerWindowController;
class QMenu;
class QTimer;
class StatusItem;
class UserNotifications;

// The root of the running client: start-up, the presence menus, the status item, auto-away,
// desktop notifications, quitting and the return to the login window at sign-out.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // A second launch or a click on the status item: the window of the state we are in comes
    // forward.
    void reopen();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The quit of the application (window close, tray, session end): asks first while files are
    // being sent or received.
    void applicationShouldTerminate();
    void applicationWillTerminate();
    // After the event loop has ended, before the application goes: signs out if that has not
    // happened, lets the connection write its close for `closeWaitMs` at most, and ends the
    // shared instances that own queues.
    void applicationDidTerminate(int closeWaitMs = 2000);
    // Whether a quit was asked for and the event loop told to stop.
    bool stopRequested() const { return m_stopRequested; }
    void exitTesselDown();
    // "logOutMessage": back to the login window, with the text under "logOut" if any.
    void discontinue(const QVariantMap& userInfo);
    // The user's own sign-out from the menu: the same return, without a message.
    void signOut();
    void fullScreen() { setFullSign(true); }
    void exitScreen() { setFullSign(false); }
    bool fullSign() const;
    void setFullSign(bool on);

    // The text the quit question shows, empty when nothing is being transferred. Receiving
    // comes first.
    static QString quitWarningText(bool incoming, bool outgoing);

    // Presence, after every sign-in.
    void initMenuSet();
    void stateMenuSetUp();
    void resumeMenu();
    void setOpenLeaveState();
    void setTimer();
    void setDockImage();
    void selectedAction(QAction* item);
    void selectedActionMain(QAction* item);
    void selectedState(int tag);
    void changeNoti(int state);
    void reSetLeaveTime();
    void clickStatusItem();
    void showTesselHelpCenterDown();
    // The main menu's commands.
    void feedBackAction();
    // The menu's screenshot command.
    void shortScreenAction();
    // The menu's organisation command: the window of the user's organisations, made once.
    void orgManageAction();
    // Asks first; on the confirming button signs out, then deletes the last account's folder and
    // every setting of the application; a folder that stays is named in an alert.
    void clearLocalData();
    void clearLocalDataConfirmed();
    // What the user is told when the account's folder could not be wholly removed.
    static QString clearLocalDataFailedText(const QString& folder);

    // Desktop notifications for new messages.
    void showNoticeWindowAndToMsg(const QVariantMap& userInfo);
    void sendUserNotificationCenterWithName(const QString& title, const QString& content);
    void didActivateNotification();

    // One second of the auto-away count, and input seen by the idle monitors.
    void tick();
    void mouseMoved();

    QMenu* stateMenu() const { return m_stateMenu; }
    QMenu* mainStateMenu() const { return m_mainStateMenu; }
    QMenu* accountMenu() const { return m_accountMenu; }
    QAction* preItem() const { return m_preItem; }
    QAction* mainPreItem() const { return m_mainPreItem; }
    qint64 leaveTime() const { return m_leaveTime; }
    qint64 notHandleTime() const { return m_notHandleTime.load(); }
    bool isLoginWindow() const { return m_isLoginWindow; }
    bool isLogout() const { return m_isLogout; }
    bool isAutoAway() const { return m_autoAway; }
    StatusItem* statusItem() const { return m_statusItem; }
    UserNotifications* notifications() const { return m_notifications; }

    // One tick is a second; tests count faster.
    static void setTickIntervalMsForTesting(int ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observeNotifications();
    // The conversation list follows the stored messages, recalls and sends of the user agent;
    // the message sound plays through the audio output.
    void followMessageStreams();
    void connectMentionPicker();
    void buildMenus();
    void installMainMenu();
    void markItem(QMenu* menu, QPointer<QAction>& marked, int tag);
    void sampleIdleTime();
    void returnToLoginWindow(const QVariantMap& userInfo, bool ownSignOut);
    void quitAfterAsking(bool logOut);
    void stopEventLoop();

    LoginWindowController* m_loginWindowCtr = nullptr;
    MainWindiwController* m_mainWindowCtr = nullptr;
    std::atomic<qint64> m_leaveTime{300};
    std::atomic<qint64> m_notHandleTime{0};
    bool m_isLoginWindow = false;
    bool m_isLogout = false;
    // Auto-away set "away" and remembers what the user had chosen before.
    bool m_autoAway = false;
    int m_tagBeforeAway = 0;

    // Owned here: they live as long as the delegate, in whichever window shows them.
    QMenu* m_stateMenu = nullptr;
    QMenu* m_mainStateMenu = nullptr;
    QMenu* m_accountMenu = nullptr;
    QPointer<QAction> m_preItem;
    QPointer<QAction> m_mainPreItem;
    QAction* m_opinionItem = nullptr;
    QAction* m_shortScreenItem = nullptr;
    QAction* m_preferencesItem = nullptr;
    QAction* m_orgItem = nullptr;
    QPointer<OrgManagerWindowController> m_orgManagerWindowController;
    bool m_mainMenuInstalled = false;
    bool m_monitorsInstalled = false;
    QTimer* m_timer = nullptr;
    StatusItem* m_statusItem = nullptr;
    UserNotifications* m_notifications = nullptr;
    IdleTime* m_idleTime = nullptr;
    bool m_idleQueryPending = false;
    std::shared_ptr<NBSessionItem> m_currentItem;
    NotificationObservers* m_observers = nullptr;
    bool m_quitting = false;
    bool m_askingToQuit = false;
    bool m_stopRequested = false;
};
