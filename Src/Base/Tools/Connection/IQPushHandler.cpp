/*
 * Carries out changes pushed by the server: the methods take values already read out of a push and
 * hand them to the store, the caches and the managers that own the work. The handler reads and
 * writes no fields of its own, so what lasts between calls lives in those singletons. The group
 * methods share one path: load the group, give up with a warning if it is not stored, write the
 * change, then tell the open pages. Work runs on the caller's thread, except that deleting a
 * session is passed to the main queue.
 */
#include "Base/Tools/Connection/IQPushHandler.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppService.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBCommandChannel.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"

IQPushHandler& IQPushHandler::defaultHandler()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static IQPushHandler& handler = *new IQPushHandler;
    return handler;
}

QString IQPushHandler::phoneNextAnchor()
{
    return DBserver::sharedInstance().getPhoneNextAnchor();
}

void IQPushHandler::uploadPhoneBook(const QString& synType, const QString& lastAnchor)
{
    XMPPManager::sharedInstance().uploadPhoneBook(synType, lastAnchor);
}

void IQPushHandler::getFriendList()
{
    XMPPManager::sharedInstance().getFriendList(nullptr);
}

void IQPushHandler::deleteSessionWithId(const QString& jid)
{
    // The jid is captured by value, since the caller's string may be gone when the main queue gets
    // to the block. The call returns before the session is deleted.
    DispatchQueue::main().async([jid] { NBSessionMgr::defaultMgr().deleteSessionWithId(jid); });
}

void IQPushHandler::updateMyGroupsInfo(std::function<void(bool)> block)
{
    XMPPManager::sharedInstance().updateMyGroupsInfoWithBlock(
        [block](const XmppRequestPtr&, bool ok) {
            // An empty `block` is allowed: the update is still asked for and its outcome dropped.
            if (block)
                block(ok);
        });
}

void IQPushHandler::storeGroupMembers(const QString& roomJid, const QList<AppUserPtr>& members)
{
    DBserver& store = DBserver::sharedInstance();
    // Members of a group this account does not hold would be rows nothing ever removes.
    if (!store.loadGroupInfo(roomJid)) {
        TLOG_WARN(QStringLiteral("member push for a group not stored: %1").arg(roomJid));
        return;
    }
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // A member list asked before this change is not written over it.
    cache.noteMemberChange(roomJid);
    // The rows go in before the reload, which would otherwise bring back the old roles, and the
    // signal comes last so that pages redraw after both.
    store.insertGroupMemberUseTransaction(members);
    cache.reloadGroupMembers(roomJid);
    // Every open page and members panel of the group redraws the new roles.
    cache.groupMemberSingal().sendNext(roomJid);
}

// Applies the settings in list order to one loaded group, which is written once at the end, so a
// name given twice keeps its last text. With subject "A" and invite "1", gName becomes "A" and
// isAddMember 1, and both the list and the settings notifications go out. Names not handled here
// are passed over.
void IQPushHandler::changeGroupConfig(const QString& roomJid,
                                      const QList<QPair<QString, QString>>& settings)
{
    DBserver& db = DBserver::sharedInstance();
    const AppGroupPtr group = db.loadGroupInfo(roomJid);
    if (!group) {
        TLOG_WARN(QStringLiteral("config push for a group not stored: %1").arg(roomJid));
        return;
    }
    bool listChanged = false;
    bool settingsChanged = false;
    for (const auto& [name, text] : settings) {
        if (name == QLatin1String("avatar") || name == QLatin1String("subject")) {
            // A group's name and avatar are kept twice, in a user row under the room's jid and in
            // the group itself. Both must change together; without a user row the group alone is
            // updated.
            const AppUserPtr user = db.loadUserInfo(roomJid);
            if (name == QLatin1String("avatar")) {
                if (user)
                    user->portrait = text;
                group->gPortrait = text;
            } else {
                if (user)
                    user->nickName = text;
                group->gName = text;
            }
            if (user)
                db.insertUserInfo(user);
            listChanged = true;
        } else if (name == QLatin1String("invite")) {
            // toInt() gives 0 for text that is not a number, so such a value is stored as 0.
            group->isAddMember = text.toInt();
            settingsChanged = true;
        } else if (name == QLatin1String("privacy")) {
            group->isLookHistory = text.toInt();
            settingsChanged = true;
        } else if (name == QLatin1String("needaudit")) {
            group->needAudit = text.toInt() != 0;
            settingsChanged = true;
        }
    }
    // Written before anything is posted, so that a listener reading the store finds the new
    // values.
    db.insertGroup(group);
    if (listChanged) {
        NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
        XMPPManager::sharedInstance().updateCacheSingal().sendNext(
            QStringLiteral("刷新群组、讨论组table"));
        // Open group pages and the group's chat show the new name or avatar.
        NotificationCenter::defaultCenter().post(QStringLiteral("changeGroupName"));
    }
    if (settingsChanged)
        XMPPManager::sharedInstance().postNotifacation(
            QStringLiteral("Notification_changeGroupSetting"));
}

void IQPushHandler::changeGroupNotice(const QString& roomJid, const QList<bool>& notices)
{
    DBserver& db = DBserver::sharedInstance();
    const AppGroupPtr group = db.loadGroupInfo(roomJid);
    if (!group) {
        TLOG_WARN(QStringLiteral("memconfig push for a group not stored: %1").arg(roomJid));
        return;
    }
    // The last notice wins: true followed by false leaves false. An empty list keeps the stored
    // value, yet the group is still written and the notification posted.
    for (const bool notice : notices)
        group->isMsgNoticed = notice;
    db.insertGroup(group);
    XMPPManager::sharedInstance().postNotifacation(
        QStringLiteral("Notification_changeGroupSetting"));
}

void IQPushHandler::deleteGroup(const QString& roomJid)
{
    AppCenter::sharedInstance().deleteGroupIno(roomJid, true);
}

// The session goes offline first, then the account's data is cleared, and the refusal is reported
// last.
void IQPushHandler::passwordChanged()
{
    XMPPManager::sharedInstance().goOfflineWhenLogout();
    AppCenter& center = AppCenter::sharedInstance();
    center.clearData();
    // The password the session signed in with no longer signs in: as a sign-in refused for it.
    center.credentialsRefused(QStringLiteral("0210103"));
}

void IQPushHandler::boundMobileChanged()
{
    AppCenter::sharedInstance().logOut();
}

void IQPushHandler::ownMemberDataChanged()
{
    XMPPManager::sharedInstance().postNotifacation(QStringLiteral("tableRefresh"));
}

void IQPushHandler::serviceContentUpdated(const QString& serviceID, bool isUpdate)
{
    const QList<AppServicePtr> services = AppCenter::sharedInstance().serviceArray();
    // Gathered over the whole list, not just the service named, because the notification speaks
    // for all of them. With two services flagged, clearing one still posts "1"; clearing the
    // second posts "0".
    bool anyUpdate = false;
    for (const AppServicePtr& service : services) {
        // The flag is set before it is counted below, so the new value decides the result. An ID
        // not in the list changes no service, but the notification is still posted.
        if (service->serviceID == serviceID)
            service->isUpdate = isUpdate;
        anyUpdate = anyUpdate || service->isUpdate;
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_serviceChange"),
                                             anyUpdate ? QStringLiteral("1") : QStringLiteral("0"));
}

void IQPushHandler::serviceListChanged(const XMLElementPtr& iq)
{
    AppCenter::parseServiceInfo(iq, 1);
}

void IQPushHandler::accountAction(qint64 actionCode)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    // Without a user the account stays a null QString, and the requests that take it are still
    // made.
    const QString account = user ? user->account : QString();
    switch (actionCode) {
    case 1000012:
        manager.getMyAllInfo(account, [](bool) {});
        break;
    case 1000013:
        manager.getAllInfoWithUserAccount(account, nullptr);
        break;
    case 1000014:
        manager.checkMyInfoUpdate();
        break;
    case 1000022:
        manager.otherTerminalModifyPW();
        break;
    // Codes without a case are ignored, so a new kind of action needs its own case here.
    default:
        break;
    }
}

void IQPushHandler::checkUpdateInfo()
{
    XMPPManager::sharedInstance().checkUpdateInfo();
}

void IQPushHandler::syncCommand()
{
    XMPPManager::sharedInstance().nbCommandChannel().syncCommand();
}
