#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace {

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
