// A damaged store replaced by an empty one: what the settings remember of the old file goes too.
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

QString AppCenter::localDataDamagedNotification()
{
    return QStringLiteral("localDataDamaged");
}

QString AppCenter::localDataDamagedText()
{
    return QStringLiteral("本地数据已损坏，正在从服务器重新获取");
}

void AppCenter::forgetSyncTags(AppUser& user)
{
    // Each names a version of a data set the store held; empty, the server answers in full. The
    // phone-book upload anchor stays: it names what the server holds of the phone book.
    for (QString* tag :
         {&user.eTag, &user.rootETag, &user.GroupsETag, &user.serviceETag, &user.adETag,
          &user.SessionLastAnchor, &user.FriendListLastAnchor, &user.PBRelationLastAnchor})
        tag->clear();
}

void AppCenter::localDataReplaced(const QString& account, bool duringSession)
{
    if (account.isEmpty() || account == DBserver::placeholderAccount())
        return;
    TLOG_WARN(QStringLiteral("local data of %1 was damaged; it is fetched again").arg(account));
    const AppUserPtr user = appUser();
    const bool signedIn = user && user->account == account;
    if (signedIn) {
        forgetSyncTags(*user);
        addCurrentUser(user);
    } else if (const AppUserPtr stored = loadUserAccount(account)) {
        forgetSyncTags(*stored);
        addUserAccount(stored);
    }
    m_localDataNotice = true;
    postNotifacation(localDataDamagedNotification());
    // What the fresh file lacks of the conversations already listed is fetched again.
    if (signedIn)
        HistoryRepairer::sharedInstance().repairAfterSignIn();
    // Found at the selection, before the pull: the pull asks with the emptied tags. Found during
    // the session, the pull under way, if any, asked with the old ones.
    if (signedIn && duringSession) {
        DispatchQueue::main().async([account] {
            AppCenter& center = AppCenter::sharedInstance();
            center.m_refetchAccount = account;
            center.refetchLocalData(false);
        });
    }
}

void AppCenter::refetchLocalData(bool pullEnded)
{
    if (m_refetchAccount.isEmpty())
        return;
    // The answers of a pull under way bring the old file's tags back; the fetch waits for its end.
    if (!pullEnded && !isOnlineOnMainWindow())
        return;
    const QString account = std::exchange(m_refetchAccount, QString());
    const AppUserPtr user = appUser();
    if (!user || user->account != account)
        return;
    TLOG_INFO(QStringLiteral("the local data of %1 is fetched again").arg(account));
    forgetSyncTags(*user);
    addCurrentUser(user);
    XMPPManager::sharedInstance().loadAllInfo();
}

bool AppCenter::takeLocalDataNotice()
{
    return m_localDataNotice.exchange(false);
}
