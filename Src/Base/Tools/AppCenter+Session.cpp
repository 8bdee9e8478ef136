#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/SafePath.h"
#include "Base/Tools/SendingMessages.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString SessionCurrentUserKey = QStringLiteral("currentUser");
const QString SessionLastAccountsKey = QStringLiteral("lastAccounts");

bool mainStreamConnected()
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    return stream && stream->isConnected();
}

// Rows an earlier process or an ended session left sending will never be answered: they turn
// failed and offer a resend. The sends this process still carries on keep their state: those
// whose stanza waits for its answer and those whose file is still going up.
void settleUnsentMessages()
{
    QStringList inFlight = SendingMessages::uuids();
    for (const XmppRequestPtr& request :
         std::as_const(XMPPManager::sharedInstance().requestPool())) {
        if (request && request->type == QLatin1String("msg"))
            inFlight.append(request->iqTag);
    }
    DBserver& store = DBserver::sharedInstance();
    store.amendChatMsgSendState(inFlight);
    store.amendHelperMsgSendState(inFlight);
}

// Callers waiting for an answer (busy indicators, pending sends) are told it will never come.
// The account's database is closed by then, so a completion can't write into the store.
void failPendingRequests(XMPPManager& manager)
{
    manager.pool().failAll();
    manager.pool().clear();
}

// The account's folder, when it lies strictly below the data folder; empty otherwise.
QString accountFolderToDelete(const QString& account)
{
    if (!SafePath::isSafeAccountName(account))
        return {};
    const QString root = QDir(Paths::appSupport()).canonicalPath();
    const QFileInfo folder(Paths::appSupport() + QLatin1Char('/') + account);
    if (root.isEmpty() || !folder.exists())
        return {};
    const QString path = folder.canonicalFilePath();
    if (!path.startsWith(root + QLatin1Char('/')) || path.size() <= root.size() + 1)
        return {};
    return path;
}

// What the login window says when the server refuses the remembered credentials: its reason
// is the refusal's code.
QString refusedSignInText(const QString& code)
{
    if (code == QLatin1String("0210103"))
        return QStringLiteral("您的密码已更改，请使用新密码登录。");
    if (code == QLatin1String("0210104"))
        return QStringLiteral("您的账号已被停用，请联系管理员。");
    if (code == QLatin1String("0210101"))
        return QStringLiteral("您的账号不存在，请重新登录。");
    if (!code.isEmpty())
        return QStringLiteral("服务器拒绝了登录（%1），请重新登录。").arg(code);
    return QStringLiteral("服务器拒绝了登录，请重新登录。");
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
        if (!ok) {
            if (error.code == XMPPManager::LoginLost) {
                TLOG_ERROR(QStringLiteral("建立连接不成功"));
                postNotifacation(QStringLiteral("failConnectServer"));
            } else if (error.domain == XMPPManager::ErrorDomain &&
                       error.code == XMPPManager::LoginRefused) {
                credentialsRefused(error.userInfo.value(QStringLiteral("code")).toString());
            }
            return;
        }
        resumeSession();
    });
}

void AppCenter::credentialsRefused(const QString& code)
{
    const QString text = refusedSignInText(code);
    TLOG_WARN(
        QStringLiteral("the remembered credentials no longer sign in (%1): %2").arg(code, text));
    const QVariantMap info{{QStringLiteral("logOut"), text}};
    DispatchQueue::main().async([info] {
        NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"), QVariant(), info);
    });
}

void AppCenter::resumeSession()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    NBCacheManager::sharedInstance().cacheData();
    // What the user chose before the loss, as the state button still shows it.
    manager.resumePresence();
    settleUnsentMessages();
    if (!manager.nowChatUserJID.isEmpty()) {
        manager.registerConversation(manager.nowChatUserJID, 1);
    }
    postNotifacation(QStringLiteral("isGettingData"));
    DispatchQueue::global().async([this] {
        XMPPManager::sharedInstance().getAllInfoWithUserAccount(QString(), [this] {
            postNotifacation(QStringLiteral("finishGetData"));
            refreshTableAndBage();
            refetchLocalData(true);
        });
    });
}

void AppCenter::logIn()
{
    settleUnsentMessages();
    NBCacheManager::sharedInstance().cacheData();
    refreshTableAndBage();
    XMPPManager::sharedInstance().goOnlineWhenLogin();
    refetchLocalData(true);
}

void AppCenter::logOut()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    if (mainStreamConnected()) {
        manager.unRegistDeviceTokenWithBlock([](bool) {});
    }
    // While this account can still say so: the page's own closing comes after the session.
    manager.unRegisterOpenConversation();
    // The old session's transfers would otherwise go on reporting into the next one.
    NRFileManager::shareInstance().removeAllFileArray();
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
    DBserver::sharedInstance().flushPresenceInfo();
    if (mainStreamConnected()) {
        XMPPManager::sharedInstance().disconnect();
    }
}

void AppCenter::clearData()
{
    // Every way the session ends comes here: the repair stops while the account's store still
    // takes what it owes.
    HistoryRepairer::sharedInstance().reset();
    UserDefaults::standard().removeObjectForKey(SessionCurrentUserKey);
    UserDefaults::standard().synchronize();
    setAppUser(std::make_shared<AppUser>());
    NBCacheManager::sharedInstance().clearAllCacheData();
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.disconnect();
    DBserver& store = DBserver::sharedInstance();
    // The presences still queued belong to the account that is signing out.
    store.flushPresenceInfo();
    store.closeDB();
    failPendingRequests(manager);
    // The placeholder lives in the last account's folder.
    store.selectDB(DBserver::placeholderAccount());
    manager.clearStreamUserCache();
    manager.clearMsgCache();
    // The next account's replay must not carry this one's unread counts.
    manager.clearSyscMsgUnreadNum();
}

QString AppCenter::clearLocalData()
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString account = defaults.stringForKey(SessionLastAccountsKey);
    QString left;
    if (!account.isEmpty()) {
        const QString folder = accountFolderToDelete(account);
        if (!folder.isEmpty()) {
            // What can go goes; the folder that stays is told.
            if (!QDir(folder).removeRecursively()) {
                left = folder;
                TLOG_WARN(QStringLiteral("account folder not fully deleted: %1").arg(folder));
            }
        } else if (!SafePath::isSafeAccountName(account)) {
            TLOG_ERROR(
                QStringLiteral("refused to delete the folder of account %1").arg(account.left(64)));
        }
        removeCurrentUser(account);
        removeAccouts(account);
    }
    const QStringList keys = defaults.allKeys();
    for (const QString& key : keys) {
        const AppUserPtr user = AppUser::unarchiveFromData(defaults.dataForKey(key));
        if (user && !user->account.isEmpty())
            Keychain::deletePassword(accountPasswordService(), user->account);
    }
    defaults.clear();
    defaults.synchronize();
    return left;
}

AppCenter::LocalDataOwners AppCenter::localDataOwners() const
{
    const auto shown = [](const AppUserPtr& user, const QString& account) {
        return user && !user->accountPhone.isEmpty() ? user->accountPhone : account;
    };
    UserDefaults& defaults = UserDefaults::standard();
    LocalDataOwners owners;
    const QString last = defaults.stringForKey(SessionLastAccountsKey);
    if (!last.isEmpty() && !accountFolderToDelete(last).isEmpty())
        owners.folderOf = shown(AppUser::unarchiveFromData(defaults.dataForKey(last)), last);
    QStringList accounts;
    for (const QString& key : defaults.allKeys()) {
        const AppUserPtr user = AppUser::unarchiveFromData(defaults.dataForKey(key));
        if (!user || user->account.isEmpty() || accounts.contains(user->account))
            continue;
        accounts << user->account;
        if (Keychain::password(accountPasswordService(), user->account))
            owners.passwordsOf << shown(user, user->account);
    }
    return owners;
}

void AppCenter::quitORG(const OrgMemberPtr& member)
{
    if (!member)
        return;
    DBserver& store = DBserver::sharedInstance();
    store.deleteOrg(member->orgId);
    store.deleteOrgMemberByMemberID(member->memberId);
    const AppUserPtr user = appUser();
    if (user && !member->orgId.isEmpty() && user->orgId == member->orgId) {
        user->orgId = QString();
        choseCurrentOrg();
    }
    XMPPManager::sharedInstance().loadAllInfo();
}
