/*
 * Reads the server's answers about groups and their members into the local store. The group list
 * comes first: it is stored at once and yields a dictionary of the groups whose members must be
 * fetched. The batch answers then fill in those members, the groups' member tags and, at the end,
 * the list's own tag. Tags move after the data they stand for, so a failed write leads to another
 * request instead of a gap. Other functions handle a single group's members, the removal of a
 * group and the answer to creating one.
 */
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"

namespace {

// Sent as the value on updateCacheSingal when the group list changes or a group is removed. It is
// data, not a label on screen.
const QString RefreshGroupsToken = QStringLiteral("刷新群组、讨论组table");

// A null element and a missing child both give empty text, so callers need no check of their own.
QString groupChildText(const XMLElementPtr& element, const QString& name)
{
    const XMLElementPtr child = element ? element->elementForName(name) : nullptr;
    return child ? child->stringValue() : QString();
}

// One member item of a group; none for an item that names nobody.
AppUserPtr memberOf(const XMLElementPtr& item, const QString& groupJid)
{
    const QString jid = item->attribute(QStringLiteral("jid")).trimmed();
    const QString account = AppCenter::getAccountFromJID(jid);
    // Without a group JID no item is accepted, so no member row is made that belongs to no group.
    if (account.isEmpty() || groupJid.isEmpty())
        return nullptr;
    auto member = std::make_shared<AppUser>();
    member->groupJid = groupJid;
    member->Jid = jid;
    member->account = account;
    member->profileId = account;
    member->affiliation = item->attribute(QStringLiteral("affiliation"));
    return member;
}

// Just the exact text "delete" counts. An item with another flag, or with none, is kept.
bool isRemoval(const XMLElementPtr& item)
{
    return item->attribute(QStringLiteral("flag")) == QLatin1String("delete");
}

AppCenter::GroupDictionary dictionaryOf(const XmppRequestPtr& request)
{
    if (!request)
        return {};
    // The pointer form of any_cast gives null on another type instead of throwing, so a request
    // without a dictionary counts as having no groups. The copy returned still shares its AppGroup
    // objects with the request.
    if (const auto* dictionary =
            std::any_cast<AppCenter::GroupDictionary>(&request->additionalData))
        return *dictionary;
    return {};
}

// Reads a batch answer into the store, but for the groups in `passOver`; the accounts of the
// stored members come back. The list's tag moves once every group of the dictionary is stored
// with its members.
QStringList storeBatch(const XmppRequestPtr& request, const QSet<QString>& passOver,
                       const SyncTags::Owed* listTag)
{
    AppCenter::GroupDictionary groups = dictionaryOf(request);
    // Groups passed over also leave the dictionary, so their rows and member tags are not written
    // by this batch.
    for (const QString& jid : passOver)
        groups.remove(jid);
    const XMLElementPtr payload = ReplyReaders::payload(request ? request->myIQ : nullptr);
    if (!payload)
        return {};
    QList<AppUserPtr> removed;
    QList<AppUserPtr> stored;
    QStringList accounts;
    for (const XMLElementPtr& room : payload->elementsForName(QStringLiteral("roomjid"))) {
        const QString groupJid = room->attribute(QStringLiteral("rmjid"));
        if (passOver.contains(groupJid))
            continue;
        for (const XMLElementPtr& item : room->elementsForName(QStringLiteral("item"))) {
            const AppUserPtr member = memberOf(item, groupJid);
            if (!member)
                continue;
            if (isRemoval(item)) {
                removed << member;
            } else {
                stored << member;
                // A person in several groups of the batch is listed once, so the profile is asked
                // for once.
                if (!accounts.contains(member->account))
                    accounts << member->account;
            }
        }
        const auto group = groups.find(groupJid);
        // A room without an etag keeps the tag its group already had. A room missing from the
        // dictionary has its members stored but no group row.
        if (group != groups.end() && *group && room->elementForName(QStringLiteral("etag")))
            (*group)->eTag = groupChildText(room, QStringLiteral("etag"));
    }
    DBserver& store = DBserver::sharedInstance();
    // A group's member tag is stored only after its members: a failed write asks for them again.
    const bool membersStored = store.deleteGroupMemberUseTransaction(removed) &&
                               store.insertGroupMemberUseTransaction(stored);
    // The order of the tests matters: group rows carry the member tags and are written after the
    // members. Groups are stored even when some were passed over, but then the list's tag stays,
    // as it would claim members that were not stored.
    if (membersStored && store.insertGroupUseTransaction(groups.values()) && passOver.isEmpty() &&
        listTag)
        SyncTags::move(*listTag);
    return accounts;
}

} // namespace

// Returns the groups whose members still have to be fetched. If there are such groups, the new
// list tag is handed out through `listTag` for the batch step to move; if there are none, it is
// moved here.
AppCenter::GroupDictionary AppCenter::parseMyGroupsInfo(const XMLElementPtr& iq,
                                                        SyncTags::Owed* listTag)
{
    GroupDictionary dictionary;
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return dictionary;
    DBserver& store = DBserver::sharedInstance();
    // Taken before the loop, since a removal inside it already writes to the store.
    const DBserver::WriteMark mark = store.writeMark();
    QList<std::shared_ptr<AppGroup>> groups;
    QList<AppUserPtr> users;
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        const std::shared_ptr<AppGroup> group = AppGroup::initWithXML(item);
        if (group->Jid.isEmpty())
            continue;
        // No flag means a plain list entry, whose members are fetched without comparing it with
        // the store.
        if (!item->hasAttribute(QStringLiteral("flag"))) {
            dictionary.insert(group->Jid, group);
        } else if (isRemoval(item)) {
            // Removed at once and left out of both lists, so the inserts below do not bring the
            // group back.
            deleteGroupIno(group->Jid, false);
            continue;
        } else if (const std::shared_ptr<AppGroup> known = store.loadGroupInfo(group->Jid)) {
            // Keeps the stored member tag, which the insert below would otherwise replace. Members
            // are fetched again when the count differs: 12 against 12 fetches nothing, 12 against
            // 13 does.
            group->eTag = known->eTag;
            if (group->memberCount != known->memberCount)
                dictionary.insert(group->Jid, group);
        } else {
            // Marked as a change but not in the store yet, so its members are unknown and have to
            // be fetched.
            dictionary.insert(group->Jid, group);
        }
        groups << group;
        // Each group also gets a row among the users, which deleteGroupIno removes again.
        users << AppUser::initWithGroup(group);
    }
    const bool usersStored = store.insertUserInfoUseTransaction(users);
    const bool groupsStored = store.insertGroupUseTransaction(groups);
    const XMLElementPtr etag = payload->elementForName(QStringLiteral("etag"));
    const AppUserPtr user = appUser();
    const QString tag = etag ? etag->stringValue() : QString();
    if (user && !tag.isEmpty() && tag != user->GroupsETag && usersStored && groupsStored) {
        // With no members to fetch the list's rows are all the tag names.
        if (dictionary.isEmpty())
            SyncTags::move(&AppUser::GroupsETag, tag, mark);
        else if (listTag)
            *listTag = {&AppUser::GroupsETag, tag, mark};
        // Sent even when the list tag is still owed, because the group rows themselves are already
        // stored.
        XMPPManager::sharedInstance().updateCacheSingal().sendNext(RefreshGroupsToken);
    }
    return dictionary;
}

void AppCenter::parseMyGroupMemberInfoByMuc(const XmppRequestPtr& request,
                                            const QSet<QString>& passOver,
                                            const SyncTags::Owed* listTag)
{
    // Profiles are requested for the batch's stored members, whether or not they are cached. The
    // update variant below filters them instead.
    const QStringList accounts = storeBatch(request, passOver, listTag);
    if (!accounts.isEmpty())
        XMPPManager::sharedInstance().getUserProfile(accounts, nullptr);
}

QStringList AppCenter::parseUpdateMyGroupMemberInfoByMuc(const XmppRequestPtr& request,
                                                         const QSet<QString>& passOver,
                                                         const SyncTags::Owed* listTag)
{
    const QStringList accounts = storeBatch(request, passOver, listTag);
    // Does the same storing as the method above but requests nothing: the accounts missing from
    // the cache go back to the caller.
    const QMap<QString, AppUserPtr> cached = NBCacheManager::sharedInstance().userInfoDic();
    QStringList unknown;
    for (const QString& account : accounts) {
        if (!cached.contains(account))
            unknown << account;
    }
    return unknown;
}

QString AppCenter::parseMyGroupMemberInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return {};
    // Here the group's JID is the text of a roomjid child. In batch answers it is the rmjid
    // attribute of each roomjid element.
    const QString groupJid = groupChildText(payload, QStringLiteral("roomjid"));
    DBserver& store = DBserver::sharedInstance();
    QList<AppUserPtr> stored;
    QStringList accounts;
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        const AppUserPtr member = memberOf(item, groupJid);
        if (!member)
            continue;
        if (isRemoval(item)) {
            // Removals are written one by one during the loop; the members to keep are collected
            // and written together after it.
            store.deleteGroupMember(groupJid, member->account);
            continue;
        }
        stored << member;
        if (!accounts.contains(member->account))
            accounts << member->account;
    }
    store.insertGroupMemberUseTransaction(stored);
    if (!accounts.isEmpty())
        XMPPManager::sharedInstance().getUserProfile(accounts, nullptr);
    return groupChildText(payload, QStringLiteral("etag"));
}

QString AppCenter::parseMyGroupMemberInfoWithHint(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return {};
    const QString groupJid = groupChildText(payload, QStringLiteral("roomjid"));
    const QList<XMLElementPtr> items = payload->elementsForName(QStringLiteral("item"));
    DBserver& store = DBserver::sharedInstance();
    // An answer with no items or no group JID leaves the stored members untouched, so an empty
    // answer cannot wipe the list.
    if (payload->children().size() >= 2 && !items.isEmpty() && !groupJid.isEmpty()) {
        // The first item decides for the whole answer: with a flag the items are changes to apply
        // one by one, without one they are the full list that replaces the old.
        if (items.first()->hasAttribute(QStringLiteral("flag"))) {
            for (const XMLElementPtr& item : items) {
                const AppUserPtr member = memberOf(item, groupJid);
                if (!member)
                    continue;
                // The insert runs when the update returns false, so a member can be changed or
                // added by the same kind of item.
                if (isRemoval(item))
                    store.deleteGroupMember(groupJid, member->account);
                else if (!store.updateGroupMember(member))
                    store.insertGroupMember(member);
            }
        } else {
            TLOG_DEBUG(QStringLiteral("===============删除了该群组所有成员 ，因为全量"));
            QList<AppUserPtr> members;
            for (const XMLElementPtr& item : items) {
                if (const AppUserPtr member = memberOf(item, groupJid))
                    members << member;
            }
            // One transaction: the old list stays whole when the new one cannot be written.
            store.replaceGroupMembers(groupJid, members);
        }
    }
    return groupChildText(payload, QStringLiteral("etag"));
}

// Removes a group from the store, the member cache and, later on the main queue, the session list.
// Callers working through several removals can pass false for `isRefreshTable` and leave the
// refresh to the signal.
void AppCenter::deleteGroupIno(const QString& groupJid, bool isRefreshTable)
{
    // An empty JID names no group, so none of the deletions below may run with it.
    if (groupJid.isEmpty())
        return;
    DBserver& store = DBserver::sharedInstance();
    store.deleteGroup(groupJid);
    store.deleteAllGroupMember(groupJid);
    store.deleteUserInfo(groupJid);
    // Stored before the list's tag can move past the removal; the list entry follows on the main
    // queue.
    store.deleteChatUser(groupJid);
    NBCacheManager::sharedInstance().setGroupMember(groupJid, {});
    XMPPManager::sharedInstance().updateCacheSingal().sendNext(RefreshGroupsToken);
    // The JID is captured by value because the block can run after this method has returned and
    // the caller's string is gone.
    DispatchQueue::main().async([groupJid] {
        NBSessionMgr::defaultMgr().deleteSessionWithId(groupJid);
        // Compared when the block runs, so the notification goes out if the removed group's chat
        // is the open one at that moment.
        if (groupJid == XMPPManager::sharedInstance().nowChatUserJID)
            NotificationCenter::defaultCenter().post(QStringLiteral("Notification_DeleteSession"),
                                                     groupJid);
    });
    if (isRefreshTable)
        refreshTableAndBage();
}

std::shared_ptr<AppGroup> AppCenter::parseCreatGroup(const XMLElementPtr& iq)
{
    // The result is never null. Without a payload the group has an empty JID and no refused users,
    // so the caller has to check the JID.
    auto group = std::make_shared<AppGroup>();
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    QStringList refused;
    for (const XMLElementPtr& child : payload ? payload->children() : QList<XMLElementPtr>()) {
        if (child->name() == QLatin1String("roomjid"))
            group->Jid = child->stringValue();
        else if (child->name() == QLatin1String("item"))
            refused.append(child->attribute(QStringLiteral("jid")));
    }
    // The joined text keeps a place for an item without a JID, while the list below drops it: "a",
    // "" and "b" give "a,,b" but two JIDs.
    group->addFaiedUsers = refused.join(QLatin1Char(','));
    for (const QString& jid : std::as_const(refused)) {
        if (!jid.isEmpty())
            group->addFaiedJids.append(jid);
    }
    return group;
}
