/*
 * Builds the requests for group chats: queries, creation, settings, membership, ownership and
 * answers to join applications. Each method returns stanza text and sends nothing. Most settings
 * go through configText, which puts one child element beside the room's JID. Member lists are
 * prepared by groupMemberItems and passed as ready markup to the create and invite methods.
 * Addresses are not uniform: some requests use the session's group domain, others a fixed or
 * separately composed one, so the address has to be checked for each request.
 */
#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString e(const QString& text)
{
    return RequestText::escape(text);
}

// The group service as the session's domains name it.
QString groupAddress()
{
    const AppCenter& center = AppCenter::sharedInstance();
    return center.groupDomain() + QLatin1Char('.') + center.domain();
}

// A null group gives an empty JID, so the request is still built, with an empty roomjid element.
QString jidOf(const AppGroupPtr& group)
{
    return group ? group->Jid : QString();
}

QString newId()
{
    return AppCenter::sharedInstance().getRequestID();
}

// The child is inserted as markup and must arrive with its own content already escaped or wrapped
// as character data. The id is escaped here, so callers pass it raw.
QString configText(const QString& id, const AppGroupPtr& group, const QString& child)
{
    return QStringLiteral("<iq id='%1' to='%2' type='set'><x xmlns='conference.vane' "
                          "action='config'><roomjid>%3</roomjid>%4</x></iq>")
        .arg(e(id), e(groupAddress()), e(jidOf(group)), child);
}

} // namespace

QString URLCenter::getALlGroupInfoWithEtag(const QString& etag, const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' to='%2' type='get'><x xmlns='conference.vane' "
                          "action='querymucs'><etag>%3</etag></x></iq>")
        .arg(e(requestId), e(groupAddress()), e(etag));
}

// Takes the tag separately from the group, so a caller can send one other than the tag stored in
// the group.
QString URLCenter::getGroupMembersWithEtag(const QString& etag, const AppGroupPtr& group,
                                           const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' to='%2' type='get'><x xmlns='conference.vane' "
                          "action='querymems'><etag>%3</etag><roomjid>%4</roomjid></x></iq>")
        .arg(e(requestId), e(groupAddress()), e(etag), e(jidOf(group)));
}

// Uses the tag stored in the group and a newly requested id. A null group gives both an empty tag
// and an empty room JID.
QString URLCenter::getGroupMembersWithGroup(const AppGroupPtr& group) const
{
    return getGroupMembersWithEtag(group ? group->eTag : QString(), group, newId());
}

// Asks for the members of several rooms in one request, each room carrying its own tag as an
// attribute. Null groups are skipped, and an empty list still yields a stanza without rooms.
QString URLCenter::getGroupMembers(const QList<AppGroupPtr>& groups) const
{
    QString rooms;
    for (const AppGroupPtr& group : groups) {
        if (group)
            rooms += QStringLiteral("<roomjid etag='%1'>%2</roomjid>")
                         .arg(e(group->eTag), e(group->Jid));
    }
    // The recipient comes from getGroupDomin() and not from groupAddress() as in the single-room
    // query.
    return QStringLiteral("<iq id='%1' to='%2' type='get'><x xmlns='conference.vane' "
                          "action='querymemsbymucs'>%3</x></iq>")
        .arg(e(newId()), e(AppCenter::sharedInstance().getGroupDomin()), rooms);
}

// The member items are inserted as markup, normally the output of groupMemberItems, while the name
// is escaped here. Escaping the items as well would turn their tags into text.
QString URLCenter::creatGroupWithMember(const QString& memberItems, const QString& requestId,
                                        const QString& name) const
{
    return QStringLiteral("<iq type='set' to='%1' id='%2'><x xmlns='conference.vane' "
                          "action='create'>%3<subject>%4</subject></x></iq>")
        .arg(e(groupAddress()), e(requestId), memberItems, e(name));
}

// Same request without a subject element, which differs from passing an empty name to the other
// overload: that sends an empty subject.
QString URLCenter::creatGroupWithMember(const QString& memberItems, const QString& requestId) const
{
    return QStringLiteral("<iq type='set' to='%1' id='%2'><x xmlns='conference.vane' "
                          "action='create'>%3</x></iq>")
        .arg(e(groupAddress()), e(requestId), memberItems);
}

QString URLCenter::creatCustomGroupWithMember(const QString& memberItems, qint64 needAudit,
                                              const QString& groupName) const
{
    // The number needs its own arg call, and each call fills the lowest marker left: first the id,
    // then needAudit, then name and items together. The name must come last. If it went in
    // earlier, a name such as "%4 club" would have its "%4" replaced by the later call.
    return QStringLiteral(
               "<iq type='set' to='conference.q' id='%1'><x xmlns='conference.vane' "
               "action='create' createtype='2' needaudit='%2'><name>%3</name>%4</x></iq>")
        .arg(e(newId()))
        .arg(needAudit)
        .arg(e(groupName), memberItems);
}

QString URLCenter::deleteGroupWithGroupJID(const QString& groupJid, const QString& requestId) const
{
    return QStringLiteral("<iq type='set' to='%1' id='%2'><x xmlns='conference.vane' "
                          "action='destroy'><roomjid>%3</roomjid></x></iq>")
        .arg(e(groupAddress()), e(requestId), e(groupJid));
}

// Uses the memconfig action with a notice element, so it cannot go through configText, which fixes
// the action to config.
QString URLCenter::changeGroupNotificationWithStatus(const QString& status,
                                                     const AppGroupPtr& group,
                                                     const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' to='%2' type='set'><x xmlns='conference.vane' "
                          "action='memconfig'><roomjid>%3</roomjid><notice>%4</notice></x></iq>")
        .arg(e(requestId), e(groupAddress()), e(jidOf(group)), e(status));
}

QString URLCenter::changeGroupInviteWithStatus(const QString& status, const AppGroupPtr& group,
                                               const QString& requestId) const
{
    return configText(requestId, group, QStringLiteral("<invite>%1</invite>").arg(e(status)));
}

QString URLCenter::changeGroupHistoryPrivacyWithStatus(const QString& status,
                                                       const AppGroupPtr& group,
                                                       const QString& requestId) const
{
    return configText(requestId, group, QStringLiteral("<privacy>%1</privacy>").arg(e(status)));
}

// The avatar is wrapped as character data where the other settings are escaped, the same choice
// modifyMyInfoWithKey makes for its avatar column.
QString URLCenter::changeGroupAvatar(const QString& avatar, const AppGroupPtr& group,
                                     const QString& requestId) const
{
    return configText(requestId, group,
                      QStringLiteral("<avatar>%1</avatar>").arg(RequestText::cdata(avatar)));
}

QString URLCenter::changeGroupName(const QString& name, const AppGroupPtr& group,
                                   const QString& requestId) const
{
    return configText(requestId, group, QStringLiteral("<subject>%1</subject>").arg(e(name)));
}

// Draws its own request id, unlike the other settings, so the caller gets no separate id to match
// the reply with.
QString URLCenter::changeGroupNeedAuditWithStatus(const QString& status,
                                                  const AppGroupPtr& group) const
{
    return configText(newId(), group, QStringLiteral("<needaudit>%1</needaudit>").arg(e(status)));
}

// Shares the config action with configText. The get type and the absence of a child element make
// it a read instead of a change.
QString URLCenter::getGroupConfig(const AppGroupPtr& group, const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' to='%2' type='get'><x xmlns='conference.vane' "
                          "action='config'><roomjid>%3</roomjid></x></iq>")
        .arg(e(requestId), e(groupAddress()), e(jidOf(group)));
}

// Adds members with the same memmanage action that deleteGroupMember uses. The affiliation inside
// each item decides the effect, so the items must carry it, as those from groupMemberItems do.
QString URLCenter::inviteGroupMembers(const QString& memberItems, const AppGroupPtr& group,
                                      const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' to='%2' type='set'><x xmlns='conference.vane' "
                          "action='memmanage'><roomjid>%3</roomjid>%4</x></iq>")
        .arg(e(requestId), e(groupAddress()), e(jidOf(group)), memberItems);
}

// Removal is expressed as an affiliation of none, following the multi-user chat convention, so
// there is no separate delete action.
QString URLCenter::deleteGroupMember(const QString& memberJid, const AppGroupPtr& group,
                                     const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' to='%2' type='set'><x xmlns='conference.vane' "
                          "action='memmanage'><roomjid>%3</roomjid><item jid='%4' "
                          "affiliation='none'/></x></iq>")
        .arg(e(requestId), e(groupAddress()), e(jidOf(group)), e(memberJid));
}

QString URLCenter::deliverCustomGroup(const QString& groupJid, const QString& ownerJid,
                                      qint64 type) const
{
    // The new owner fills the third marker and the room the fourth, the reverse of the parameter
    // order. The numeric type is filled by its own call before the two JIDs are inserted.
    return QStringLiteral("<iq type='set' to='conference.q' id='%1'><x xmlns='conference.vane' "
                          "action='transferowner' type='%2'><item jid='%3' affiliation='owner'/>"
                          "<roomjid>%4</roomjid></x></iq>")
        .arg(e(newId()))
        .arg(type)
        .arg(e(ownerJid), e(groupJid));
}

// Sends admins and members in one request, admins first. A JID present in both lists appears twice
// with different affiliations, so callers should keep the lists apart. With both lists empty only
// the room JID remains.
QString URLCenter::setCustomGroup(const QString& groupJid, const QStringList& adminJids,
                                  const QStringList& memberJids) const
{
    QString admins;
    for (const QString& jid : adminJids)
        admins += QStringLiteral("<item jid='%1' affiliation='admin'/>").arg(e(jid));
    QString members;
    for (const QString& jid : memberJids)
        members += QStringLiteral("<item jid='%1' affiliation='member'/>").arg(e(jid));
    return QStringLiteral("<iq type='set' to='conference.q' id='%1'><x xmlns='conference.vane' "
                          "action='setadmin'>%2%3<roomjid>%4</roomjid></x></iq>")
        .arg(e(newId()), admins, members, e(groupJid));
}

QString URLCenter::joinCustomGroupInviteWithJid(const QString& jid, const QString& roomJid,
                                                const QString& inviteJid, const QString& manager,
                                                const QString& thread, const QString& status) const
{
    // Composed with a fixed "conference." prefix, so this address does not follow the session's
    // group domain as groupAddress() does.
    const QString address = QStringLiteral("conference.") + AppCenter::sharedInstance().domain();
    // The eight values are filled by position, and four of them are identities: the joining
    // member, the room, the inviter and the manager. Moving one argument puts it under another
    // element without any compile error.
    return QStringLiteral("<iq to='%1' type='set' id='%2'><x xmlns='conference.vane' "
                          "action='invite' status='%3'><item jid='%4' affiliation='member'/>"
                          "<roomjid>%5</roomjid><invitejid>%6</invitejid><manager >%7</manager>"
                          "<thread>%8</thread></x></iq>")
        .arg(e(address), e(newId()), e(status), e(jid), e(roomJid), e(inviteJid), e(manager),
             e(thread));
}

namespace {

// Shared by both answers to a join application. The ser and oper values are inserted unescaped, so
// they must stay literals. The application id is a table cell and goes through tableValue instead
// of plain escaping.
QString applicationAnswer(const QString& ser, const QString& oper, const QString& applyId)
{
    const QString address = QStringLiteral("group.") + AppCenter::sharedInstance().domain();
    return QStringLiteral("<iq to='%1' type='set' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' ser='%3' oper='%4'><item><table><h>member-apply-id</h>"
                          "<r>%5</r></table></item></operate></iq>")
        .arg(e(address), e(newId()), ser, oper, RequestText::tableValue(applyId));
}

} // namespace

// Accepting and rejecting differ in both names, not just in ser: accepting uses modify-member-join
// and rejecting modify-member-apply. Change them as a pair.
QString URLCenter::acceptGroupInvite(const QString& memberApplyId) const
{
    return applicationAnswer(QStringLiteral("agree-member"), QStringLiteral("modify-member-join"),
                             memberApplyId);
}

QString URLCenter::rejectGroupInvite(const QString& memberApplyId) const
{
    return applicationAnswer(QStringLiteral("reject-member"), QStringLiteral("modify-member-apply"),
                             memberApplyId);
}

// Turns each JID into one item with member affiliation, in list order and with duplicates kept. An
// empty list gives an empty string, which the create and invite methods insert as no items at all.
QString URLCenter::groupMemberItems(const QStringList& jids)
{
    QString items;
    for (const QString& jid : jids)
        items += QStringLiteral("<item jid='%1' affiliation='member'/>").arg(e(jid));
    return items;
}
