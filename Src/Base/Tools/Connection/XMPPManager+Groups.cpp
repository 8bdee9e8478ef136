/*
 * Pulls the group list and the member lists of its groups over XMPP and writes them to the
 * database and cache. A list answer yields groups and an owed list tag; the members follow in one
 * batch or group by group, and the tag travels with them. Member requests take a stamp before
 * sending and compare it when answered, so roles older than a confirmed change are asked for
 * again. A composite request in the pool stands for a whole list pull and carries the caller's
 * handler. The pool is touched on the main queue, while parsing and database writes run on the
 * global queue.
 */
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

namespace {

using GroupDictionary = AppCenter::GroupDictionary;
using GroupArray = std::shared_ptr<QList<AppGroupPtr>>;
// The group list's tag, owed until every group of its pull is stored with its members.
using ListTag = std::shared_ptr<SyncTags::Owed>;

// The working array of the change-driven pull and its composite tag, attached to each member
// request.
struct HintStep
{
    // Shared with the running loop, which takes groups off the end, so this list shrinks as the
    // steps finish.
    GroupArray groups;
    QString compositeTag;
};

XMPPManager& manager()
{
    return XMPPManager::sharedInstance();
}

NBCacheManager& memberCache()
{
    return NBCacheManager::sharedInstance();
}

void askMembersAgain(const QString& groupJid);

// A member list asked (at `askedAt`) before the last confirmed change of the group's members holds
// the roles from before it: it is asked again, and true says the answer is not to be written.
// Called again once an answer is written, since a change may have been confirmed meanwhile.
bool membersOutdated(const QString& groupJid, quint64 askedAt)
{
    if (!memberCache().memberAnswerOutdated(groupJid, askedAt))
        return false;
    TLOG_INFO(QStringLiteral("member list of %1 asked before its last change; asked again")
                  .arg(groupJid));
    // The repeat is sent before true is returned, so the caller only has to drop its answer. It
    // takes a newer stamp of its own and is judged by that one, not by the askedAt given here.
    askMembersAgain(groupJid);
    return true;
}

// Checking has a side effect: membersOutdated has already asked again for each group in the
// returned set. Callers must leave those groups out of any later check, or they would be requested
// twice.
QSet<QString> outdatedOf(const QStringList& groupJids, quint64 askedAt)
{
    QSet<QString> outdated;
    for (const QString& jid : groupJids) {
        if (membersOutdated(jid, askedAt))
            outdated.insert(jid);
    }
    return outdated;
}

// The changes since the stored member tag, written like any single-group answer; open pages and
// member panels follow the member event.
void askMembersAgain(const QString& groupJid)
{
    // Read from the database and not taken from the caller, so that the request carries the tag
    // stored last. A group the database does not hold is not asked for.
    const AppGroupPtr group = DBserver::sharedInstance().loadGroupInfo(groupJid);
    if (!group)
        return;
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().getGroupMembersWithEtag(group->eTag, group, id);
    // Must be taken before sending: a change confirmed while the request is under way then counts
    // as later than the answer. A stamp taken on arrival would hide that change and old roles
    // would be kept.
    const quint64 askedAt = memberCache().memberListStamp();
    manager().sendIQRequest(iq, id, [group, askedAt](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            TLOG_WARN(QStringLiteral("member list of %1 not read again").arg(group->Jid));
            return;
        }
        DispatchQueue::global().async([request, group, askedAt] {
            if (membersOutdated(group->Jid, askedAt))
                return;
            group->eTag = AppCenter::sharedInstance().parseMyGroupMemberInfo(request->myIQ);
            DBserver::sharedInstance().insertGroup(group);
            // True here means that a change was confirmed during the write and yet another request
            // is out. The answer to that one reloads the cache and sends the event, so this round
            // ends without either.
            if (membersOutdated(group->Jid, askedAt))
                return;
            // Reloaded before the event goes out, since whoever reacts to the event may read the
            // list at once.
            memberCache().reloadGroupMembers(group->Jid);
            memberCache().groupMemberSingal().sendNext(group->Jid);
        });
    });
}

// Gives the empty string when there is no user or convertNull reports the stored tag as null, so
// such a value does not end up in the request.
QString groupListEtag()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString etag = user ? user->GroupsETag : QString();
    return AppCenter::convertNull(etag) ? QString() : etag;
}

// A request standing for a whole synchronisation: no type, so no time-out; pooled on the main
// queue before any answer of its steps can arrive there.
QString poolComposite(std::any additionalData, XmppRequest::Handler block)
{
    // This tag is the pool key by which endComposite finds the request again. The list stanza
    // itself goes out under a separate id and carries the tag as attached data.
    const QString tag = AppCenter::sharedInstance().getRequestID();
    XmppRequestPtr request = XmppRequest::create(tag, QString(), std::move(block));
    request->additionalData = std::move(additionalData);
    DispatchQueue::main().async([request] { manager().pool().add(request); });
    return tag;
}

void endComposite(const QString& tag, bool ok)
{
    // Looked up on the main queue, behind the add that poolComposite queued, so even a very quick
    // answer finds the request. A tag with no request in the pool is passed over.
    DispatchQueue::main().async([tag, ok] {
        if (const XmppRequestPtr request = manager().pool().request(tag))
            ok ? request->requestFinished() : request->requestFailed();
    });
}

// The member batch of the post-login step: its outcome reaches nobody.
void getMyGroupMemberInfo(const GroupDictionary& groups, const SyncTags::Owed& listTag)
{
    const QString iq = URLCenter::sharedInstance().getGroupMembers(groups.values());
    const quint64 askedAt = memberCache().memberListStamp();
    const QStringList jids = groups.keys();
    manager().sendIQRequestWithData(
        iq, groups, [askedAt, jids, listTag](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                manager().showFailedRequestAlert(QStringLiteral("getMyGroupMemberInfo"), request);
                return;
            }
            TLOG_DEBUG(QStringLiteral("getMyGroupMemberInfo request success !"));
            DispatchQueue::global().async([request, askedAt, jids, listTag] {
                // Checked before the parse because the parser is given the set: the part of the
                // answer that belongs to these groups is too old to write, and they are already
                // asked again.
                const QSet<QString> outdated = outdatedOf(jids, askedAt);
                AppCenter::sharedInstance().parseMyGroupMemberInfoByMuc(request, outdated,
                                                                        &listTag);
                // Second check, for changes confirmed during the write. With groups a, b and c, of
                // which b was outdated before the parse, only a and c are checked here; b has its
                // repeat under way.
                for (const QString& jid : jids) {
                    if (!outdated.contains(jid))
                        membersOutdated(jid, askedAt);
                }
            });
        });
}

// The member batch of the push refresh, which ends its composite request.
void getMyGroupMemberInfo(const GroupDictionary& groups, const SyncTags::Owed& listTag,
                          const QString& missionId)
{
    const QString iq = URLCenter::sharedInstance().getGroupMembers(groups.values());
    const quint64 askedAt = memberCache().memberListStamp();
    manager().sendIQRequestWithData(
        iq, groups, [missionId, askedAt, listTag](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                manager().showFailedRequestAlert(QStringLiteral("getMyGroupMemberInfo"), request);
                endComposite(missionId, false);
                return;
            }
            DispatchQueue::global().async([request, missionId, askedAt, listTag] {
                // The cast throws unless the attached data is exactly a GroupDictionary, so the
                // type given to sendIQRequestWithData above and the type read here must change
                // together.
                const GroupDictionary groups =
                    std::any_cast<GroupDictionary>(request->additionalData);
                const QSet<QString> outdated = outdatedOf(groups.keys(), askedAt);
                const QStringList unknown =
                    AppCenter::sharedInstance().parseUpdateMyGroupMemberInfoByMuc(request, outdated,
                                                                                  &listTag);
                for (const QString& jid : groups.keys()) {
                    if (!outdated.contains(jid))
                        membersOutdated(jid, askedAt);
                }
                // The flag is ignored: the member lists are handled by then, so the composite ends
                // as successful however the profile pull went.
                auto done = [groups, missionId](bool) {
                    // The cache is reloaded first, then the rows are told to redraw, then the
                    // composite ends. endComposite queues a further block on the main queue, so
                    // the caller's handler runs after both.
                    DispatchQueue::main().async([groups, missionId] {
                        for (const QString& jid : groups.keys())
                            NBCacheManager::sharedInstance().reloadGroupMembers(jid);
                        NotificationCenter::defaultCenter().post(
                            QStringLiteral("Notification_tableRefreshRow"));
                        endComposite(missionId, true);
                    });
                };
                // Profiles the parser reports as unknown are fetched before the redraw. Without
                // any, done is called directly, as otherwise the composite would never end.
                if (unknown.isEmpty())
                    done(true);
                else
                    manager().getUserProfile(unknown, done);
            });
        });
}

// Declared ahead because the loop and its step call each other: the loop sends a request for one
// group, and the answer to it re-enters the loop.
void startLoopWithHint(const GroupArray& groups, const ListTag& listTag, const QString& requestTag);

void getMyGroupMemberInfoWithHint(const AppGroupPtr& group, const GroupArray& groups,
                                  const ListTag& listTag, const QString& requestTag)
{
    const QString iq = URLCenter::sharedInstance().getGroupMembersWithEtag(
        group->eTag, group, AppCenter::sharedInstance().getRequestID());
    const quint64 askedAt = memberCache().memberListStamp();
    manager().sendIQRequestWithData(
        iq, HintStep{groups, requestTag},
        [group, groups, listTag, requestTag, askedAt](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                manager().showFailedRequestAlert(QStringLiteral("getMyGroupMemberInfoWithHint"),
                                                 request);
                // One failed step ends the whole pull: the remaining groups are not asked and the
                // loop's end, where the list tag is moved, is not reached.
                endComposite(requestTag, false);
                return;
            }
            TLOG_INFO(QStringLiteral("getMyGroupMemberInfoWithHint request success !"));
            DispatchQueue::global().async([request, group, groups, listTag, requestTag, askedAt] {
                // A group passed over, or not stored, is asked again from the list's old tag.
                if (membersOutdated(group->Jid, askedAt)) {
                    // Nothing in the loop fills the value again, so one group decides for the
                    // whole list. With a, b and c the order is c, b, a; if b is passed over, the
                    // value is still empty when a is done and the tag is handed to SyncTags::move.
                    listTag->value.clear();
                } else {
                    group->eTag =
                        AppCenter::sharedInstance().parseMyGroupMemberInfoWithHint(request->myIQ);
                    if (!DBserver::sharedInstance().insertGroup(group))
                        listTag->value.clear();
                    // The cache takes the members only if they are still current after the write.
                    // Otherwise the repeat just sent reloads it. The list tag is kept here, since
                    // the group is stored and its newer changes are already asked for.
                    if (!membersOutdated(group->Jid, askedAt))
                        memberCache().setAppGroupMembers(group->Jid);
                }
                // Drops the group just handled, which is still the last one because nothing else
                // changes the list while a step runs. Only one step is under way at a time, so the
                // list needs no lock. Leaving this out would ask for the same group forever.
                groups->removeLast();
                startLoopWithHint(groups, listTag, requestTag);
            });
        });
}

// One group after another, from the end of the array, each waiting for the previous answer.
void startLoopWithHint(const GroupArray& groups, const ListTag& listTag, const QString& requestTag)
{
    if (!groups->isEmpty()) {
        getMyGroupMemberInfoWithHint(groups->last(), groups, listTag, requestTag);
        return;
    }
    // Reached when each group has had its answer, or at once for a list without groups. The tag is
    // settled before the interface is refreshed and the composite ended.
    SyncTags::move(*listTag);
    DispatchQueue::main().async([requestTag] {
        AppCenter& center = AppCenter::sharedInstance();
        if (const AppUserPtr user = center.appUser())
            center.addCurrentUser(user);
        NotificationCenter::defaultCenter().post(QStringLiteral("changeGroupName"));
        center.refreshTableAndBage();
        endComposite(requestTag, true);
    });
}

} // namespace

// The block hears of the group list only: the composite ends once the list is parsed, before the
// members are asked for. Use updateMyGroupsInfoWithBlock where the caller needs the members as
// well.
void XMPPManager::getMyGroupsInfo(std::any additionalData, XmppRequest::Handler block)
{
    const QString listId = AppCenter::sharedInstance().getRequestID();
    const QString tag = poolComposite(std::move(additionalData), std::move(block));
    const QString iq = URLCenter::sharedInstance().getALlGroupInfoWithEtag(groupListEtag(), listId);
    sendIQRequestWithData(iq, tag, [this, tag](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getMyGroupInfo"), request);
            endComposite(tag, false);
            return;
        }
        TLOG_DEBUG(QStringLiteral("getMyGroupInfo request success !"));
        DispatchQueue::global().async([request, tag] {
            // Filled by the parser but not moved here. It is handed on to the member batch,
            // because a list tag moved now would run ahead of members that may still fail to
            // arrive.
            SyncTags::Owed listTag;
            const GroupDictionary groups =
                AppCenter::sharedInstance().parseMyGroupsInfo(request->myIQ, &listTag);
            TLOG_DEBUG(QStringLiteral("request data = %1").arg(tag));
            endComposite(tag, true);
            getMyGroupMemberInfo(groups, listTag);
        });
    });
}

void XMPPManager::updateMyGroupsInfoWithBlock(XmppRequest::Handler block)
{
    const QString listId = AppCenter::sharedInstance().getRequestID();
    const QString tag = poolComposite(std::any(), std::move(block));
    const QString iq = URLCenter::sharedInstance().getALlGroupInfoWithEtag(groupListEtag(), listId);
    sendIQRequestWithData(iq, tag, [this, tag](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("updateMyGroupInfo"), request);
            endComposite(tag, false);
            return;
        }
        TLOG_DEBUG(QStringLiteral("updateMyGroupInfo request success !"));
        DispatchQueue::global().async([request, tag] {
            SyncTags::Owed listTag;
            const GroupDictionary groups =
                AppCenter::sharedInstance().parseMyGroupsInfo(request->myIQ, &listTag);
            // The tag goes along, so the composite stays open until the members, and any unknown
            // profiles, have been dealt with. The block is therefore called much later than in
            // getMyGroupsInfo.
            getMyGroupMemberInfo(groups, listTag, tag);
        });
    });
}

void XMPPManager::getMyGroupsInfoWithHintAndBlock(XmppRequest::Handler block)
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!user || user->account.isEmpty() || !user->registerFinished) {
        // Nothing can be pulled before the account is complete; the caller still hears of it.
        if (block)
            DispatchQueue::main().async([block] { block(nullptr, false); });
        return;
    }
    // Pooled only after the account check, so that no composite is left in the pool without a step
    // that would end it.
    const QString tag = poolComposite(std::any(), std::move(block));
    const QString iq = URLCenter::sharedInstance().getALlGroupInfoWithEtag(
        groupListEtag(), AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(iq, tag, [this, tag](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getMyGroupInfoWithHint"), request);
            endComposite(tag, false);
            return;
        }
        TLOG_INFO(QStringLiteral("getMyGroupInfoWithHint request success !"));
        DispatchQueue::global().async([request, tag] {
            // Held by shared pointer because the steps run in separate callbacks and each must see
            // a value cleared by an earlier one. The batch variants need one answer only and pass
            // a copy.
            const ListTag listTag = std::make_shared<SyncTags::Owed>();
            const GroupDictionary groups =
                AppCenter::sharedInstance().parseMyGroupsInfo(request->myIQ, listTag.get());
            startLoopWithHint(std::make_shared<QList<AppGroupPtr>>(groups.values()), listTag, tag);
        });
    });
}

// The block gets true once an answer has come, even if that answer was too old to be written. It
// runs on the main queue, except after a failed request, where it is called directly from the
// answer's callback. A null group gives it a null request.
void XMPPManager::getGroupMember(const AppGroupPtr& group, XmppRequest::Handler block)
{
    if (!group) {
        if (block)
            DispatchQueue::main().async([block] { block(nullptr, false); });
        return;
    }
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().getGroupMembersWithEtag(group->eTag, group, id);
    const quint64 askedAt = memberCache().memberListStamp();
    sendIQRequest(iq, id, [this, group, block, askedAt](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getMyGroupMemberInfo"), request);
            if (block)
                block(request, false);
            return;
        }
        TLOG_DEBUG(QStringLiteral("getMyGroupMemberInfo request success !"));
        DispatchQueue::global().async([request, group, block, askedAt] {
            // An outdated list is not written; the caller draws what the cache holds.
            if (!membersOutdated(group->Jid, askedAt)) {
                group->eTag = AppCenter::sharedInstance().parseMyGroupMemberInfo(request->myIQ);
                DBserver::sharedInstance().insertGroup(group);
                membersOutdated(group->Jid, askedAt);
            }
            if (block)
                DispatchQueue::main().async([request, block] { block(request, true); });
        });
    });
}

// Calls refreshBlock with true only when the member tag has changed and the list is written. An
// unchanged tag or an outdated answer ends without a call. The true call comes from the global
// queue, so a block that touches the interface must switch queues itself.
void XMPPManager::getGroupMemberInfo(const AppGroupPtr& group,
                                     std::function<void(bool)> refreshBlock)
{
    if (!group) {
        if (refreshBlock)
            refreshBlock(false);
        return;
    }
    const QString iq = URLCenter::sharedInstance().getGroupMembersWithGroup(group);
    const quint64 askedAt = memberCache().memberListStamp();
    sendIQRequestWithData(
        iq, std::any(),
        [this, group, refreshBlock, askedAt](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                if (refreshBlock)
                    refreshBlock(false);
                showFailedRequestAlert(QStringLiteral("getGroupMemberInfo"), request);
                runPullFailureBlock();
                return;
            }
            DispatchQueue::global().async([request, group, refreshBlock, askedAt] {
                // The list asked again in its place tells the windows through the member event.
                if (membersOutdated(group->Jid, askedAt))
                    return;
                const QString etag =
                    AppCenter::sharedInstance().parseMyGroupMemberInfo(request->myIQ);
                // Compared before the assignment below, which would make both sides equal. The
                // same tag means no change since the last pull, so the write, the reload and the
                // callback are spared.
                if (etag == group->eTag)
                    return;
                group->eTag = etag;
                DBserver::sharedInstance().insertGroup(group);
                if (membersOutdated(group->Jid, askedAt))
                    return;
                NBCacheManager::sharedInstance().reloadGroupMembers(group->Jid);
                if (refreshBlock)
                    refreshBlock(true);
            });
        });
}

// Walks the list from its end, one request at a time, with the shortened copy kept in each
// callback. For a, b, c it asks c holding a and b, then b holding a, then a holding nothing, and
// stops at the empty check. Null entries are skipped.
void XMPPManager::startLoop(QList<AppGroupPtr> groups, const QString& requestTag)
{
    if (groups.isEmpty())
        return;
    const AppGroupPtr group = groups.takeLast();
    if (!group) {
        startLoop(std::move(groups), requestTag);
        return;
    }
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().getGroupMembersWithEtag(group->eTag, group, id);
    const quint64 askedAt = memberCache().memberListStamp();
    sendIQRequest(
        iq, id, [this, group, groups, requestTag, askedAt](const XmppRequestPtr& request, bool ok) {
            // A failure breaks the chain, and the groups still held in this callback are not
            // asked.
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("getMyGroupMemberInfo"), request);
                runPullFailureBlock();
                return;
            }
            DispatchQueue::global().async([this, request, group, groups, requestTag, askedAt] {
                if (!membersOutdated(group->Jid, askedAt)) {
                    group->eTag = AppCenter::sharedInstance().parseMyGroupMemberInfo(request->myIQ);
                    DBserver::sharedInstance().insertGroup(group);
                    membersOutdated(group->Jid, askedAt);
                }
                // Runs for an outdated answer too, since that group has its own repeat and must
                // not hold up the others.
                startLoop(groups, requestTag);
            });
        });
}
