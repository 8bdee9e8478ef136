/*
 * Changes a group's avatar on the server and then mirrors it locally. send() makes the request,
 * and on agreement apply() updates the group object, the database and the cache before it notifies
 * observers.
 */
#include "UserInfo/Model/GroupAvatarChange.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"

namespace GroupAvatarChange {

void send(const std::shared_ptr<AppGroup>& group, const QString& address,
          std::function<void(bool ok)> done)
{
    if (!group || address.isEmpty()) {
        done(false);
        return;
    }
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().changeGroupAvatar(address, group, id);
    // The lambda holds its own copies, so group and address outlive the wait. apply() runs before
    // done, so the callback already finds the new avatar stored.
    XMPPManager::sharedInstance().setDiscussionGroup(iq, id, [group, address, done](bool ok) {
        if (ok)
            apply(group, address);
        done(ok);
    });
}

void apply(const std::shared_ptr<AppGroup>& group, const QString& address)
{
    // Changes the shared object itself, so other holders see it at once. Unlike send(), apply()
    // does not check for a null group.
    group->gPortrait = address;
    DBserver& store = DBserver::sharedInstance();
    store.insertGroup(group);
    auto peer = std::make_shared<AppUser>();
    peer->account = group->Jid;
    peer->profileId = group->Jid;
    peer->Jid = group->Jid;
    peer->nickName = group->gName;
    peer->portrait = address;
    peer->infoType = 1;
    store.insertUserInfo(peer);
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    cache.setAppGroup(group);
    cache.cacheGroupData();
    cache.modifyUserInfoDic({peer}, true);
    // Posted last, so observers that read the store or the cache get the new address.
    NotificationCenter::defaultCenter().post(QStringLiteral("changeGroupName"));
}

} // namespace GroupAvatarChange
