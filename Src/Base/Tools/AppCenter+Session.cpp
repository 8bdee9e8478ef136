#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/SafePath.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString PasswordService = QStringLiteral("Tessel.account");
const QString CurrentUserKey = QStringLiteral("currentUser");

bool mainStreamConnected()
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    return stream && stream->isConnected();
}

} // namespace

void AppCenter::open()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    const AppUserPtr user = appUser();
    if (!user || user->account.isEmpty()) {
        manager.connectWithUserName(QString(), QString(), [](bool ok, const Error&) {
            if (ok) {
                XMPPManager::sharedInstance().checkUpdateInfo();
            }
        });
        return;
    }
    manager.connectWithUserName(user->accountPhone, user->PW, [this](bool ok, const Error& error) {
        XMPPManager& manager = XMPPManager::sharedInstance();
        if (!ok) {
            if (error.code == XMPPManager::LoginLost) {
                TLOG_ERROR(QStringLiteral("建立连接不成功"));
                postNotifacation(QStringLiteral("failConnectServer"));
            }
            return;
        }
        NBCacheManager::sharedInstance().cacheData();
        manager.goOnline();
        if (!manager.nowChatUserJID.isEmpty()) {
            manager.registerConversation(manager.nowChatUserJID, 1);
        }
        postNotifacation(QStringLiteral("isGettingData"));
        DispatchQueue::global().async([this] {
            XMPPManager::sharedInstance().getAllInfoWithUserAccount(QString(), [this] {
                postNotifacation(QStringLiteral("finishGetData"));
                refreshTableAndBage();
            });
        });
    });
}

void AppCenter::logIn()
{
    NBCacheManager::sharedInstance().cacheData();
    refreshTableAndBage();
    XMPPManager::sharedInstance().goOnlineWhenLogin();
}

void AppCenter::logOut()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    if (mainStreamConnected()) {
        manager.unRegistDeviceTokenWithBlock([](bool) {});
    }
    setIsOnlineOnMainWindow(false);
    manager.goOfflineWhenLogout();
    clearData();
    refreshTableAndBage();
}

void AppCenter::close()
{
    {
        std::lock_guard lock(m_msgIdMutex);
        m_msgIdCounter = 0;
    }
    if (mainStreamConnected()) {
        XMPPManager::sharedInstance().disconnect();
    }
}

void AppCenter::clearData()
{
    UserDefaults::standard().removeObjectForKey(CurrentUserKey);
    UserDefaults::standard().synchronize();
    setAppUser(std::make_shared<AppUser>());
    NBCacheManager::sharedInstance().clearAllCacheData();
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.disconnect();
    manager.requestPool().clear();
    // Closes the account's database: the placeholder lives in the last account's folder.
    DBserver::sharedInstance().selectDB(DBserver::placeholderAccount());
    manager.clearStreamUserCache();
    manager.clearMsgCache();
}

void AppCenter::addUserAccount(const AppUserPtr& user)
{
    if (!user || convertNull(user->account) || convertNull(user->PW)) {
        return;
    }
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(user->account, user->archivedData());
    if (!Keychain::setPassword(PasswordService, user->account, user->PW)) {
        TLOG_WARN(QStringLiteral("password of %1 not kept").arg(user->account));
    }
    defaults.synchronize();
}

void AppCenter::addCurrentUser(const AppUserPtr& user)
{
    if (!user || convertNull(user->account) || convertNull(user->PW)) {
        return;
    }
    addUserAccount(user);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(CurrentUserKey, user->archivedData());
    defaults.synchronize();
}

AppUserPtr AppCenter::loadUserAccount(const QString& account) const
{
    UserDefaults& defaults = UserDefaults::standard();
    if (account.isEmpty() || !defaults.contains(account)) {
        return nullptr;
    }
    AppUserPtr user = AppUser::unarchiveFromData(defaults.dataForKey(account));
    if (user) {
        user->PW = Keychain::password(PasswordService, account).value_or(QString());
    }
    return user;
}

void AppCenter::createFolderWhenFirstLogin(const QString& account)
{
    if (!SafePath::isSafeAccountName(account)) {
        TLOG_ERROR(QStringLiteral("refused account folder for %1").arg(account.left(64)));
        return;
    }
    const QString root = Paths::appSupport() + QLatin1Char('/') + account;
    setCurrentAccount(account);
    setAccountSavePath(root);
    for (const char* folder :
         {"Images", "ChatImages", "Voice", "NimbaraFile", "Tessel_DB", "Avatar", "SmallAvatar"}) {
        createFolders(root + QLatin1Char('/') + QLatin1String(folder));
    }
    const QString scratch = root + QStringLiteral("/TempLogzip");
    if (QFileInfo::exists(scratch)) {
        QDir(scratch).removeRecursively();
        QFile::remove(scratch);
    }
}

void AppCenter::createFolders(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path)) {
        return;
    }
    if (!QDir().mkpath(path)) {
        TLOG_ERROR(QStringLiteral("can't create folder %1").arg(path));
    }
}
