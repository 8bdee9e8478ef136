#pragma once

#include "Message/Main/Model/NBDeptMemberRecords.h"
#include "Message/Main/Model/NBDeptTree.h"
#include "Platform/Signal.h"
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AppGroup;
class AppUser;
class Node;
class NBChatMsgViewModel;
using NodePtr = std::shared_ptr<Node>;
using AppGroupPtr = std::shared_ptr<AppGroup>;
using AppUserPtr = std::shared_ptr<AppUser>;

// The process-wide directory cache. Every member is safe to call from any thread.
class NBCacheManager
{
public:
    // Made on first use; making it starts following the session's update tokens and the signed-in
    // user's friend-list anchor.
    static NBCacheManager& sharedInstance();

    // Fills the cache from the store: the tree, the group lists, friends, then user records;
    // stored presences fill the entries not known yet.
    void cacheData();
    // Empties the tree, friends, groups, member lists and presences at sign-out, so that nobody
    // the last account saw online is shown so to the next; probe times stay, and user records
    // until another database is selected.
    void clearAllCacheData();

    // Bare JID -> presence string.
    QHash<QString, QString> presenceDic() const;
    QString presenceForJid(const QString& jid) const;
    void setPresenceForJid(const QString& jid, const QString& presence);
    // Grows at every presence set; read before a snapshot of presenceDic(), an equal number later
    // says the snapshot still holds.
    quint64 presenceGeneration() const;

    QList<AppUserPtr> friendsData() const;
    void setFriendsData(const QList<AppUserPtr>& friends);
    // Reads the store's friends and replaces the list on the main thread, then calls
    // `completion` there.
    void cacheFriendData(std::function<void()> completion = {});
    // After the friend list was replaced by cacheFriendData, on the main thread.
    Signal<int>& friendsDataChanged() { return m_friendsChanged; }

    // User records mirror the store that is current: once another database (or the same file
    // again) is selected, the records read before are dropped, so that the next account's
    // profile requests are not skipped for people only the last account had stored.
    // The cached record of `id` (a profile id, or a service account's JID), else the stored one,
    // which is then cached.
    AppUserPtr getUserInfo(const QString& id);
    QMap<QString, AppUserPtr> userInfoDic() const;
    // Replaces the whole map with the store's records of every user.
    void cacheUserInfoData();
    // Adds or replaces single records: a service account under its JID, a person under its profile
    // id. With `refresh` posts "tableRefresh" on the main queue (NBCacheManager+UserInfo.cpp).
    void modifyUserInfoDic(const QList<AppUserPtr>& users, bool refresh);

    // Replaces the cached group under its JID; touches nothing else (called inside store blocks).
    void setAppGroup(const AppGroupPtr& group);
    // The cached group only.
    AppGroupPtr appGroup(const QString& jid) const;
    // The cached group, else the stored one, which is then cached.
    AppGroupPtr getAppGroup(const QString& jid);

    // The member list of a group, as the store last listed it.
    void setGroupMember(const QString& groupJid, const QList<AppUserPtr>& members);
    QList<AppUserPtr> groupMember(const QString& groupJid) const;

    // Groups (NBCacheManager+Groups.cpp). A member list is handed out as a copy, so callers may
    // change it without touching the cache; none when the group has no listed members.
    // The cached list, else the stored one, which is then cached.
    std::optional<QList<AppUserPtr>> getGroupMembers(const QString& groupJid);
    // Always the store's list; an empty one drops the cached list. Reloads of the cache run one at
    // a time, from the read to the swap, so the list read last is the one kept. With `readNames`
    // the members' names are prepared for the mention list, as setGroupMember does.
    std::optional<QList<AppUserPtr>> reloadGroupMembers(const QString& groupJid,
                                                        bool readNames = false);
    void setAppGroupMembers(const QString& groupJid) { reloadGroupMembers(groupJid); }
    // The JID of a group whose member list changed / from which members were removed; published on
    // the sender's thread.
    Subject<QString>& groupMemberSingal() { return m_groupMemberSignal; }
    Subject<QString>& deleteMemberSingal() { return m_deleteMemberSignal; }

    // A member list asked before a confirmed change of the group's members (one's own operation
    // answered, a pushed role change) holds the roles from before it. A list request takes
    // memberListStamp() as it is sent; a confirmed change calls noteMemberChange() before it
    // writes; an answer whose stamp is older than the group's last change is outdated and must not
    // be written, or must be asked again when found so only after writing.
    quint64 memberListStamp() const;
    void noteMemberChange(const QString& groupJid);
    bool memberAnswerOutdated(const QString& groupJid, quint64 stamp) const;
    // Called by a member reload between its store read and its swap, on the reloading thread.
    void setMemberReadHookForTesting(std::function<void(const QString& groupJid)> hook);

    // Probe key ("dept:" or "user:" and an id) -> server time of the key's last answered presence
    // probe. Kept for the life of the process.
    QHash<QString, QDateTime> getPresenceTimeDic() const;
    std::optional<QDateTime> presenceProbeTime(const QString& key) const;
    void setPresenceProbeTime(const QString& key, const QDateTime& serverTime);
    // Forgets every probe, so the next ones go out whatever their keys.
    void resetPresenceProbeTimes();

    // The organisation tree and the group lists. Each is a list that never changes once
    // published: a rebuild makes a new one and replaces the old whole on the main thread, so a view
    // never reads a list half rebuilt.
    using NodeList = std::shared_ptr<const QList<NodePtr>>;
    using GroupList = std::shared_ptr<const QList<AppGroupPtr>>;
    using DeptTreeIndex = std::shared_ptr<const NBDeptTreeIndex>;
    // Reads the store and builds on a worker, publishes on the main thread, then calls
    // `completion` there.
    void cacheDeptTreeDataBlock(std::function<void()> completion = {});
    // Discussion groups, then department and custom groups.
    void cacheGroupData(std::function<void()> completion = {});
    // The two-section group list: "部门群" with the department and custom groups, then "讨论组".
    void cacheGroupTreeData(std::function<void()> completion = {});
    NodeList deptTreeData() const;
    // The published tree with its look-ups, built with it on the worker.
    DeptTreeIndex deptTreeIndex() const;
    GroupList deptGroupData() const;
    GroupList discussGroupData() const;
    NodeList groupTreeData() const;
    // Every newly published tree, on the main thread.
    Signal<NodeList>& deptTreeDataChanged() { return m_deptTreeChanged; }
    // After the group lists were replaced, on the main thread.
    Signal<int>& groupDataChanged() { return m_groupsChanged; }
    Signal<NodeList>& groupTreeDataChanged() { return m_groupTreeChanged; }

    // The session manager's update tokens: a tree token rebuilds the tree and then posts
    // "ReloadOrgTable" on the main queue; a group token refills both group lists.
    void handleUpdateToken(const QString& token);
    // The signed-in user as the application centre last saved or replaced it: a new user or a new
    // friend-list anchor refills the friends. On the main thread.
    void followAppUser(const AppUserPtr& user);

    // The conversation model kept for `peer`: reused, and marked as coming from the cache, while
    // its newest record is the peer's newest message known from the network; otherwise a new
    // model replaces it. Main thread only; emptied with the cache.
    std::shared_ptr<NBChatMsgViewModel> getChatViewModelByUser(const AppUserPtr& peer);

private:
    void publishTree(DeptTreeIndex index);
    void publishGroups(GroupList department, GroupList discussion);
    void startObserving();
    // Drops the user records when they were read from an older database than `store`; false when
    // `store` itself is older than the records (its caller must neither read nor write them).
    // Called with the lock held.
    bool followStoreLocked(quint64 store);
    // Puts back in `fresh` the record of `previous` for every member read again unchanged, so a
    // reload makes new records only for the members that changed (NBCacheManager+Groups.cpp).
    static void keepUnchangedMembers(QList<AppUserPtr>& fresh, const QList<AppUserPtr>& previous);
    // Has the pinyin readings of these users' names made on a background queue.
    static void preloadNamesOf(const QList<AppUserPtr>& users);

    NBCacheManager() = default;
    NBCacheManager(const NBCacheManager&) = delete;
    NBCacheManager& operator=(const NBCacheManager&) = delete;

    mutable std::mutex m_mutex;
    // Main thread only.
    QHash<QString, std::shared_ptr<NBChatMsgViewModel>> m_chatViewModels;
    QHash<QString, QString> m_presenceDic;
    quint64 m_presenceGeneration = 0;
    QList<AppUserPtr> m_friends;
    QMap<QString, AppUserPtr> m_userInfoDic;
    // The database the user records were read from or stored with (DBserver::currentDBTicket).
    quint64 m_userInfoStore = 0;
    QHash<QString, AppGroupPtr> m_groups;
    QHash<QString, QList<AppUserPtr>> m_groupMembers;
    // Per group, held from a member list's store read to its swap into m_groupMembers; taken
    // before m_mutex, never inside a store block. The map itself is under m_mutex.
    QHash<QString, std::shared_ptr<std::mutex>> m_memberReloadLocks;
    // Under m_mutex: the member-change clock and, per group, its value at the last change.
    quint64 m_memberClock = 0;
    QHash<QString, quint64> m_memberChangedAt;
    std::function<void(const QString&)> m_memberReadHook;
    QHash<QString, QDateTime> m_presenceTimeDic;
    DeptTreeIndex m_deptTreeIndex = NBDeptTree::index(nullptr);
    // The tree's member records, reused by the next build where their rows are unchanged.
    NBDeptMemberRecords m_memberRecords;
    GroupList m_deptGroups = std::make_shared<const QList<AppGroupPtr>>();
    GroupList m_discussGroups = std::make_shared<const QList<AppGroupPtr>>();
    NodeList m_groupTree = std::make_shared<const QList<NodePtr>>();
    Subject<NodeList> m_deptTreeChanged;
    Subject<int> m_groupsChanged;
    Subject<int> m_friendsChanged;
    Subject<NodeList> m_groupTreeChanged;
    Subject<QString> m_groupMemberSignal;
    Subject<QString> m_deleteMemberSignal;
    // Main thread only: who was signed in, with which anchor, when the friends were last read.
    std::weak_ptr<AppUser> m_followedUser;
    QString m_followedAnchor;
    bool m_followedAny = false;
    std::vector<Disposable> m_observations;
    // Grows at every emptying: a refill started before it publishes nothing, so a logout is never
    // followed by the last account's lists.
    std::atomic<quint64> m_generation{0};
};
