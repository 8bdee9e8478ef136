#pragma once

#include "Platform/Signal.h"
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

class AppGroup;
class AppUser;
class Node;
using NodePtr = std::shared_ptr<Node>;
using AppGroupPtr = std::shared_ptr<AppGroup>;
using AppUserPtr = std::shared_ptr<AppUser>;

// The process-wide directory cache. Every member is safe to call from any thread.
class NBCacheManager
{
public:
    static NBCacheManager& sharedInstance();

    // Fills the cache from the store: friends, then user records; stored presences fill the
    // entries not known yet.
    void cacheData();
    // Empties friends, groups and member lists; presences and user records stay.
    void clearAllCacheData();

    // Bare JID -> presence string.
    QHash<QString, QString> presenceDic() const;
    QString presenceForJid(const QString& jid) const;
    void setPresenceForJid(const QString& jid, const QString& presence);

    QList<AppUserPtr> friendsData() const;
    void setFriendsData(const QList<AppUserPtr>& friends);

    // The cached record of `account` (a profile id), else the stored one, which is then cached.
    AppUserPtr getUserInfo(const QString& account);
    QMap<QString, AppUserPtr> userInfoDic() const;
    // Replaces the cached records of the users (by account); with `refresh` posts "tableRefresh"
    // on the main queue (NBCacheManager+UserInfo.cpp).
    void modifyUserInfoDic(const QList<AppUserPtr>& users, bool refresh);

    // Replaces the cached group under its JID; touches nothing else (called inside store blocks).
    void setAppGroup(const AppGroupPtr& group);
    AppGroupPtr appGroup(const QString& jid) const;

    // The member list of a group, as the store last listed it.
    void setGroupMember(const QString& groupJid, const QList<AppUserPtr>& members);
    QList<AppUserPtr> groupMember(const QString& groupJid) const;

    // Groups (NBCacheManager+Groups.cpp): the member list read again from the store.
    void reloadGroupMembers(const QString& groupJid);
    void setAppGroupMembers(const QString& groupJid) { reloadGroupMembers(groupJid); }
    // Probe key -> server time of the key's last completed presence probe. Main thread only;
    // kept for the life of the process.
    QHash<QString, QDateTime>& getPresenceTimeDic() { return m_presenceTimeDic; }
    // The organisation tree and the group lists. Each is a list that never changes once
    // published: a rebuild makes a new one and replaces the old whole on the main thread, so a view
    // never reads a list half rebuilt.
    using NodeList = std::shared_ptr<const QList<NodePtr>>;
    using GroupList = std::shared_ptr<const QList<AppGroupPtr>>;
    // Reads the store and builds on a worker, publishes on the main thread, then calls
    // `completion` there.
    void cacheDeptTreeDataBlock(std::function<void()> completion = {});
    // Discussion groups, then department and custom groups.
    void cacheGroupData(std::function<void()> completion = {});
    NodeList deptTreeData() const;
    GroupList deptGroupData() const;
    GroupList discussGroupData() const;
    // Every newly published tree, on the main thread.
    Signal<NodeList>& deptTreeDataChanged() { return m_deptTreeChanged; }
    // After the group lists were replaced, on the main thread.
    Signal<int>& groupDataChanged() { return m_groupsChanged; }

private:
    void publishTree(NodeList tree);
    void publishGroups(GroupList department, GroupList discussion);

    NBCacheManager() = default;
    NBCacheManager(const NBCacheManager&) = delete;
    NBCacheManager& operator=(const NBCacheManager&) = delete;

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_presenceDic;
    QList<AppUserPtr> m_friends;
    QMap<QString, AppUserPtr> m_userInfoDic;
    QHash<QString, AppGroupPtr> m_groups;
    QHash<QString, QList<AppUserPtr>> m_groupMembers;
    QHash<QString, QDateTime> m_presenceTimeDic;
    NodeList m_deptTree = std::make_shared<const QList<NodePtr>>();
    GroupList m_deptGroups = std::make_shared<const QList<AppGroupPtr>>();
    GroupList m_discussGroups = std::make_shared<const QList<AppGroupPtr>>();
    Subject<NodeList> m_deptTreeChanged;
    Subject<int> m_groupsChanged;
};
