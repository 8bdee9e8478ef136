/*
 * Builds the one application centre of the process and guards the session state it shares between
 * threads. Getters and setters take m_mutex for a single read or write and hand out copies, so no
 * caller holds the lock. Replacing the user is also published through AppUserChanges, once the
 * lock is released. Notifications for the windows go through the main queue, and network changes
 * are turned into a notification by a monitor started once from the constructor.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppObject.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppUserChanges.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"
#include "Platform/Reachability.h"
#include "Platform/UserDefaults.h"

namespace {

QString serviceDomainSetting()
{
    // Read once, while the centre is built: m_domain is const, so a changed setting counts only
    // from the next start.
    const QString configured =
        UserDefaults::standard().stringForKey(QStringLiteral("ServiceDomain"));
    return configured.isEmpty() ? QStringLiteral("q") : configured;
}

} // namespace

AppCenter& AppCenter::sharedInstance()
{
    // Never destroyed: the queues it owns can't be stopped once the application object is gone.
    static AppCenter* center = new AppCenter;
    return *center;
}

AppCenter::AppCenter()
    : m_domain(serviceDomainSetting()), m_groupDomain(QStringLiteral("conference")),
      m_resource(QStringLiteral("mac")),
      m_queueImage(std::make_shared<OperationQueue>(20, QStringLiteral("QueueImage"))),
      m_queueOprationMsg(std::make_shared<OperationQueue>(1, QStringLiteral("QueueOprationMsg"))),
      m_dates(makeDates())
{
    // The session manager is looked up on use, so the two singletons may be made in either order.
    startCheckNetwork();
    // A blank record instead of null, assigned directly so that nothing is published for it. Both
    // objects are in place before checkCurrentVersion runs.
    m_appUser = std::make_shared<AppUser>();
    m_appObj = std::make_shared<AppObject>();
    // The keychain is read only when an older stored version asks for the migration.
    checkCurrentVersion();
}

AppCenter::~AppCenter() = default;

// The lock covers the pointer, not the record behind it, which all holders share. Keep the result
// in a local for a whole operation: a second call may return another user if setAppUser ran in
// between.
AppUserPtr AppCenter::appUser() const
{
    std::lock_guard lock(m_mutex);
    return m_appUser;
}

// Reads the member itself, since m_mutex is not recursive and calling appUser() under the lock
// would deadlock.
quint64 AppCenter::areaNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_appUser ? m_appUser->areaNumber : 0;
}

void AppCenter::setAppUser(AppUserPtr user)
{
    {
        std::lock_guard lock(m_mutex);
        m_appUser = user;
    }
    // Published outside the lock, so that a subscriber can call appUser() or another getter
    // without deadlocking.
    AppUserChanges::publish(user);
}

AppOrganizationPtr AppCenter::appOrg() const
{
    std::lock_guard lock(m_mutex);
    return m_appOrg;
}

void AppCenter::setAppOrg(AppOrganizationPtr org)
{
    std::lock_guard lock(m_mutex);
    m_appOrg = std::move(org);
}

AppObjectPtr AppCenter::appObj() const
{
    std::lock_guard lock(m_mutex);
    return m_appObj;
}

void AppCenter::setAppObj(AppObjectPtr object)
{
    std::lock_guard lock(m_mutex);
    m_appObj = std::move(object);
}

QString AppCenter::currentAccount() const
{
    std::lock_guard lock(m_mutex);
    return m_currentAccount;
}

void AppCenter::setCurrentAccount(const QString& account)
{
    std::lock_guard lock(m_mutex);
    m_currentAccount = account;
}

QString AppCenter::accountSavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_accountSavePath;
}

void AppCenter::setAccountSavePath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_accountSavePath = path;
}

QString AppCenter::currenSessionJid() const
{
    std::lock_guard lock(m_mutex);
    return m_currenSessionJid;
}

void AppCenter::setCurrenSessionJid(const QString& jid)
{
    std::lock_guard lock(m_mutex);
    m_currenSessionJid = jid;
}

// Empty while there is no main stream. Nothing is kept here, so m_mutex is not needed.
QString AppCenter::fileDomain() const
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    return stream ? stream->fileDomain() : QString();
}

QString AppCenter::deviceToken() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceToken;
}

void AppCenter::setDeviceToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_deviceToken = token;
}

// The list is a copy, but its elements are shared with the centre. Adding to the copy changes
// nothing until it is handed to setServiceArray.
QList<AppServicePtr> AppCenter::serviceArray() const
{
    std::lock_guard lock(m_mutex);
    return m_serviceArray;
}

void AppCenter::setServiceArray(const QList<AppServicePtr>& services)
{
    std::lock_guard lock(m_mutex);
    m_serviceArray = services;
}

QList<XMLElementPtr> AppCenter::fileProxyArray() const
{
    std::lock_guard lock(m_mutex);
    return m_fileProxyArray;
}

void AppCenter::setFileProxyArray(const QList<XMLElementPtr>& proxies)
{
    std::lock_guard lock(m_mutex);
    m_fileProxyArray = proxies;
}

QHash<QString, QString> AppCenter::externalNameDic() const
{
    std::lock_guard lock(m_mutex);
    return m_externalNameDic;
}

void AppCenter::setExternalNameDic(const QHash<QString, QString>& names)
{
    std::lock_guard lock(m_mutex);
    m_externalNameDic = names;
}

// Adds or replaces one name under a single lock. Doing the same with externalNameDic() and
// setExternalNameDic() would lose a name that another thread adds between the two calls.
void AppCenter::setExternalName(const QString& profileId, const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_externalNameDic.insert(profileId, name);
}

void AppCenter::postNotifacation(const QString& name, const QVariant& object)
{
    // Name and object are captured by value, because the caller's references may no longer exist
    // when the task runs.
    DispatchQueue::main().async(
        [name, object] { NotificationCenter::defaultCenter().post(name, object); });
}

void AppCenter::refreshTableAndBage()
{
    // Both posts share one task, so the table refresh goes out before the badge refresh and no
    // other main queue task runs between them.
    DispatchQueue::main().async([] {
        NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
        NotificationCenter::defaultCenter().post(QStringLiteral("refreshBadge"));
    });
}

void AppCenter::refreshVaneTableAndBage()
{
    DispatchQueue::main().async([] {
        NotificationCenter::defaultCenter().post(QStringLiteral("vaneTableRefresh"));
        NotificationCenter::defaultCenter().post(QStringLiteral("refreshBadge"));
    });
}

// The user's own folder if one is set, otherwise the system's download folder. The user is fetched
// once, so the test and the returned path concern the same record.
QString AppCenter::downloadFolder() const
{
    const AppUserPtr user = appUser();
    return user && !user->fileSavePath.isEmpty() ? user->fileSavePath : Paths::downloads();
}

OperationQueue& AppCenter::QueueImage()
{
    return *m_queueImage;
}

OperationQueue& AppCenter::QueueOprationMsg()
{
    return *m_queueOprationMsg;
}

void AppCenter::startCheckNetwork()
{
    // The constructor already calls this and the method is public; a second subscription would
    // report each change twice.
    std::call_once(m_networkCheck, [this] {
        Reachability& reachability = Reachability::sharedInstance();
        // Subscribed before monitoring starts, so that the first report is not missed. The handler
        // is static and uses no member, so it can run while the constructor is still at work.
        m_reachability = std::make_shared<Disposable>(
            reachability.statusChanged().subscribe(&AppCenter::reportReachability));
        reachability.startMonitoring();
    });
}

void AppCenter::reportReachability(ReachabilityStatus status)
{
    // Starts at 2, so the cases for an unreachable and an unknown network only have to log.
    int object = 2;
    switch (status) {
    case ReachabilityStatus::ViaWiFi:
        TLOG_INFO(QStringLiteral("WiFi"));
        object = 0;
        break;
    case ReachabilityStatus::ViaWWAN:
        TLOG_INFO(QStringLiteral("数据流量"));
        object = 1;
        break;
    case ReachabilityStatus::NotReachable:
        TLOG_INFO(QStringLiteral("网络不可用"));
        break;
    case ReachabilityStatus::Unknown:
        TLOG_INFO(QStringLiteral("网络状态未知"));
        TLOG_INFO(QStringLiteral("网络不可用"));
        break;
    }
    // Posted directly on the thread that delivers the report, not through the main queue as
    // postNotifacation does.
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"),
                                             object);
}
