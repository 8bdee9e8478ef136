/*
 * Holds the chat groups in memory and answers the conference requests and control commands about
 * them. handleIq takes a stanza, reads lists itself and passes changes to operate, which returns a
 * refusal or fills the answer; pushes to the members go out before that answer. Membership changes
 * draw their stamps from the one counter m_version, and the group and member lists compare those
 * stamps with the client's etag to send only what is newer. Code that alters a member list must
 * therefore go through touchMember or removeMember, or set the stamps itself as create does.
 */
#include "GroupService.h"

#include "MessageRouter.h"
#include "Platform/XMLElement.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "WireText.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

namespace {

const QString kService = QStringLiteral("conference.q");
const QString kNs = QStringLiteral("conference.vane");
const QString kGroupSuffix = QStringLiteral("@conference.q");
const QString kUserSuffix = QStringLiteral("@q");
constexpr int kMaxMembers = 500;

using WireText::esc;

using WireText::bareOf;

using WireText::childText;

// "<tag><number>" → number; anything else → 0 (treated as no version held).
qint64 versionOf(const QString& etag, QChar tag)
{
    // With tag L, "L12" gives 12, while "M12", "L", "Lx" and "L-3" give 0. An etag that can't be
    // read thus leads to a full list, not to an error.
    if (etag.size() < 2 || etag.at(0) != tag)
        return 0;
    bool ok = false;
    const qint64 v = etag.mid(1).toLongLong(&ok);
    return ok && v > 0 ? v : 0;
}

} // namespace

// One service per server, kept as its direct child. The constructor makes the server its parent,
// so the next call finds it by type and the server deletes it with itself.
GroupService& GroupService::of(PlatformServer& server)
{
    if (auto* service = server.findChild<GroupService*>(QString(), Qt::FindDirectChildrenOnly))
        return *service;
    return *new GroupService(server);
}

GroupService::GroupService(PlatformServer& server) : QObject(&server), m_server(server)
{
    loadSeed();
}

// Turns the seed's groups into live ones. The seed names people by phone and groups hold profile
// ids, so a phone without an account is left out.
void GroupService::loadSeed()
{
    const QJsonArray groups = m_server.seed().document().value(QLatin1String("groups")).toArray();
    for (const QJsonValue& value : groups) {
        const QJsonObject object = value.toObject();
        Group group;
        group.jid = object.value(QLatin1String("jid")).toString();
        // A group with no jid, or one without the group suffix, gets a generated one.
        if (!group.jid.endsWith(kGroupSuffix))
            group.jid = QStringLiteral("g%1").arg(m_nextGroup++) + kGroupSuffix;
        group.type = object.value(QLatin1String("type")).toInt();
        group.subject = object.value(QLatin1String("subject")).toString();
        group.avatar = object.value(QLatin1String("avatar")).toString();
        group.needAudit = object.value(QLatin1String("needAudit")).toBool();
        // Missing invite and privacy flags count as on, whereas a missing needAudit counts as off.
        group.invite = object.value(QLatin1String("invite")).toBool(true);
        group.privacy = object.value(QLatin1String("privacy")).toBool(true);
        group.owner = profileOfPhone(object.value(QLatin1String("owner")).toString());
        // The owner enters first and so heads the list, whose order decides who inherits a
        // discussion group in quitGroup.
        if (!group.owner.isEmpty())
            group.members << group.owner;
        for (const QJsonValue& phone : object.value(QLatin1String("admins")).toArray()) {
            const QString profile = profileOfPhone(phone.toString());
            if (!profile.isEmpty())
                group.admins.insert(profile);
        }
        for (const QJsonValue& phone : object.value(QLatin1String("members")).toArray()) {
            const QString profile = profileOfPhone(phone.toString());
            if (!profile.isEmpty() && !group.members.contains(profile))
                group.members << profile;
        }
        // An admin whom the seed does not list as a member becomes one. Message routing and group
        // lists go by the member list alone, so he would be passed over otherwise.
        for (const QString& admin : std::as_const(group.admins)) {
            if (!group.members.contains(admin))
                group.members << admin;
        }
        // All seeded groups and members get the counter's present value as their common starting
        // point.
        group.version = m_version;
        group.memberVersion = m_version;
        for (const QString& member : std::as_const(group.members))
            group.memberChanged.insert(member, m_version);
        m_groups.insert(group.jid, group);
    }
}

// Empty when no account has the phone; callers take that as "no such person".
QString GroupService::profileOfPhone(const QString& phone) const
{
    const Seed::Account* account = m_server.seed().accountForPhone(phone);
    return account ? account->profileId : QString();
}

// A scan over all accounts for each call. An empty result also serves as the test that a profile
// id belongs to no account.
QString GroupService::phoneOfProfile(const QString& profileId) const
{
    for (const Seed::Account& account : m_server.seed().accounts()) {
        if (account.profileId == profileId)
            return account.phone;
    }
    return {};
}

QString GroupService::profileOfJid(const QString& jid)
{
    const QString bare = bareOf(jid);
    return bare.endsWith(kUserSuffix) ? bare.chopped(kUserSuffix.size()) : QString();
}

// An unknown group yields a default one and with it an empty list.
QStringList GroupService::membersOf(const QString& groupJid) const
{
    return m_groups.value(groupJid).members;
}

bool GroupService::isMember(const QString& groupJid, const QString& profileId) const
{
    const auto it = m_groups.constFind(groupJid);
    return it != m_groups.constEnd() && it->members.contains(profileId);
}

// The owner is tested first, so he is "owner" even if he also stands in the admin set. "none"
// means no member, which operate uses to shut outsiders out.
QString GroupService::affiliation(const Group& group, const QString& profileId) const
{
    if (profileId == group.owner)
        return QStringLiteral("owner");
    if (group.admins.contains(profileId))
        return QStringLiteral("admin");
    return group.members.contains(profileId) ? QStringLiteral("member") : QStringLiteral("none");
}

QString GroupService::itemXml(const QString& profileId, const QString& affiliation,
                              const QString& flag) const
{
    QString xml = QStringLiteral("<item jid='%1' affiliation='%2'")
                      .arg(esc(profileId + kUserSuffix), esc(affiliation));
    if (!flag.isEmpty())
        xml += QStringLiteral(" flag='%1'").arg(esc(flag));
    return xml + QStringLiteral("/>");
}

QString GroupService::groupItemXml(const Group& group, const QString& flag,
                                   const QString& profileId) const
{
    QString xml = QStringLiteral("<item jid='%1'").arg(esc(group.jid));
    if (!flag.isEmpty())
        xml += QStringLiteral(" flag='%1'").arg(esc(flag));
    // Each arg() fills the lowest number still open, so the values go by number and not by place:
    // canShare and notice stand in the middle but are %8 and %7, filled last. A further field
    // needs %9 and an arg() at the end of the chain.
    return xml + QStringLiteral("><type>%1</type><subject>%2</subject><numbers>%3</numbers>"
                                "<canInvite>%4</canInvite><canShare>%8</canShare>"
                                "<notice>%7</notice><needAudit>%5</needAudit><avatar>%6</avatar>"
                                "</item>")
                     .arg(group.type)
                     .arg(esc(group.subject))
                     .arg(group.members.size())
                     .arg(group.invite ? 1 : 0)
                     .arg(group.needAudit ? 1 : 0)
                     .arg(esc(group.avatar))
                     .arg(group.notice.value(profileId, true) ? 1 : 0)
                     .arg(group.privacy ? 1 : 0);
}

// Stamps a member who was added or whose role changed, and lifts his removal mark so that
// memberChanges won't report him as deleted. It does not add him to the list, nor clear m_left;
// callers that add someone do both.
void GroupService::touchMember(Group& group, const QString& profileId)
{
    ++m_version;
    group.version = m_version;
    group.memberVersion = m_version;
    group.memberChanged.insert(profileId, m_version);
    group.memberRemoved.remove(profileId);
}

// Takes the member out of both roles and leaves two marks with one new version: memberRemoved for
// the others' member lists and m_left for his own group list. The owner field stays as it is, so
// the caller must settle ownership first.
void GroupService::removeMember(Group& group, const QString& profileId)
{
    ++m_version;
    group.members.removeAll(profileId);
    group.admins.remove(profileId);
    group.memberChanged.remove(profileId);
    group.memberRemoved.insert(profileId, m_version);
    group.version = m_version;
    group.memberVersion = m_version;
    m_left[profileId].insert(group.jid, m_version);
}

// A known version answers with the changes since it ("modify" or "delete" flags); no version
// with the full list of the account's groups.
QString GroupService::queryGroups(const QString& profileId, const QString& etag) const
{
    // The counter is shared by all groups. A change in some other group makes this etag stale too,
    // and the client then gets no items, only the newer etag.
    const QString current = QStringLiteral("L%1").arg(m_version);
    QString items;
    if (etag != current) {
        const qint64 since = versionOf(etag, u'L');
        for (const Group& group : m_groups) {
            // With "L10" held, a group stamped 12 is sent as "modify" and one stamped 9 is left
            // out. With no usable etag each of the account's groups is sent, unflagged.
            if (group.members.contains(profileId) && (since == 0 || group.version > since))
                items += groupItemXml(group, since == 0 ? QString() : QStringLiteral("modify"),
                                      profileId);
        }
        if (since > 0) {
            const QHash<QString, qint64> left = m_left.value(profileId);
            for (auto it = left.constBegin(); it != left.constEnd(); ++it) {
                const auto group = m_groups.constFind(it.key());
                // Someone who left and came back has the group among the items above; a "delete"
                // after it would take it away again.
                const bool back =
                    group != m_groups.constEnd() && group->members.contains(profileId);
                if (it.value() > since && !back)
                    items += QStringLiteral("<item jid='%1' flag='delete'/>").arg(esc(it.key()));
            }
        }
    }
    return QStringLiteral("<x xmlns='conference.vane'>") + items +
           QStringLiteral("<etag>%1</etag></x>").arg(current);
}

// Gives the items alone; the callers add the new etag. This etag follows the group's
// memberVersion, so changes to settings or to other groups leave it valid, and an equal etag
// brings no items.
QString GroupService::memberChanges(const Group& group, const QString& etag) const
{
    const QString current = QStringLiteral("M%1").arg(group.memberVersion);
    if (etag == current)
        return {};
    const qint64 since = versionOf(etag, u'M');
    QString items;
    for (const QString& member : group.members) {
        if (since == 0 || group.memberChanged.value(member) > since)
            items += itemXml(member, affiliation(group, member),
                             since == 0 ? QString() : QStringLiteral("modify"));
    }
    // Only a client that holds an older list needs the removals; a full list simply lacks those
    // members.
    if (since > 0) {
        for (auto it = group.memberRemoved.constBegin(); it != group.memberRemoved.constEnd();
             ++it) {
            if (it.value() > since)
                items += itemXml(it.key(), QStringLiteral("none"), QStringLiteral("delete"));
        }
    }
    return items;
}

// Answers with the request's own id, which is how the client pairs the two. The payload goes in as
// it is, so callers must have escaped it. A stream with no jid yet gets no "to".
void GroupService::sendIq(StreamConnection& stream, const XMLElementPtr& iq, const QString& type,
                          const QString& payload)
{
    QString text = QStringLiteral("<iq type='%1' id='%2' from='%3'")
                       .arg(type, esc(iq->attribute(QStringLiteral("id"))), kService);
    if (!stream.jid().isEmpty())
        text += QStringLiteral(" to='%1'").arg(esc(stream.jid()));
    stream.sendText(text + u'>' + payload + QStringLiteral("</iq>"));
}

// False means the stanza is not for this service and nothing was done. Once service address and
// namespace match, the result is true, whether the client got a result, an error or, for a held
// answer, nothing yet.
bool GroupService::handleIq(StreamConnection& stream, const XMLElementPtr& iq)
{
    const XMLElementPtr payload = iq->children().isEmpty() ? nullptr : iq->children().first();
    if (iq->attribute(QStringLiteral("to")) != kService || !payload || payload->xmlns() != kNs)
        return false;
    const QString action = payload->attribute(QStringLiteral("action")).trimmed();
    const QString actor = profileOfJid(stream.jid());
    m_server.record(QStringLiteral("group-iq %1 %2 %3")
                        .arg(stream.id(), action, childText(payload, QStringLiteral("roomjid"))));
    if (actor.isEmpty() || stream.state() != StreamConnection::State::SignedIn) {
        sendIq(stream, iq, QStringLiteral("error"),
               QStringLiteral("<error code='0020401' status='403' desp='not signed in'/>"));
        return true;
    }
    QString answer;
    if (action == QLatin1String("querymucs")) {
        answer = queryGroups(actor, childText(payload, QStringLiteral("etag")));
    } else if (action == QLatin1String("querymemsbymucs")) {
        answer = QStringLiteral("<x xmlns='conference.vane'>");
        for (const XMLElementPtr& room : payload->elementsForName(QStringLiteral("roomjid"))) {
            const QString jid = room->stringValue();
            const auto group = m_groups.constFind(jid);
            answer += QStringLiteral("<roomjid rmjid='%1'>").arg(esc(jid));
            // One bad room does not spoil the batch: an unknown group, or one the asker is not in,
            // comes back as an empty roomjid without an etag.
            if (group != m_groups.constEnd() && group->members.contains(actor)) {
                answer += memberChanges(*group, room->attribute(QStringLiteral("etag")));
                answer += QStringLiteral("<etag>M%1</etag>").arg(group->memberVersion);
            }
            answer += QStringLiteral("</roomjid>");
        }
        answer += QStringLiteral("</x>");
    } else if (action == QLatin1String("querymems")) {
        const QString jid = childText(payload, QStringLiteral("roomjid"));
        const auto group = m_groups.constFind(jid);
        // An unknown group and one the asker does not belong to get the same 404.
        if (group == m_groups.constEnd() || !group->members.contains(actor)) {
            sendIq(stream, iq, QStringLiteral("error"),
                   QStringLiteral("<error code='0020404' status='404' desp='no such group'/>"));
            return true;
        }
        answer = QStringLiteral("<x xmlns='conference.vane'><roomjid>%1</roomjid>").arg(esc(jid)) +
                 memberChanges(*group, childText(payload, QStringLiteral("etag"))) +
                 QStringLiteral("<etag>M%1</etag></x>").arg(group->memberVersion);
    } else if (action == QLatin1String("config") &&
               iq->attribute(QStringLiteral("type")) == QLatin1String("get")) {
        // Reading settings branches off here because operate refuses non-members, who may read
        // them. A "config" of another type goes on to operate as a change.
        const std::optional<Refusal> refusal = readConfig(payload, &answer);
        if (refusal) {
            sendIq(stream, iq, QStringLiteral("error"),
                   QStringLiteral("<error code='%1' status='%2' desp='%3'/>")
                       .arg(refusal->code, refusal->status, esc(refusal->desp)));
            return true;
        }
    } else {
        // "atcount" only reads, so it may come with any type; all else that gets here has to be a
        // "set".
        const bool changes = action != QLatin1String("atcount");
        // operate runs only when the type check passes, so a wrongly typed request can't change
        // anything.
        const std::optional<Refusal> refusal =
            changes && iq->attribute(QStringLiteral("type")) != QLatin1String("set")
                ? Refusal{QStringLiteral("0020400"), QStringLiteral("400"),
                          QStringLiteral("bad request")}
                : operate(action, actor, stream.jid(), payload, &answer);
        if (refusal) {
            m_server.record(
                QStringLiteral("group-refused %1 %2 %3").arg(stream.id(), action, refusal->code));
            sendIq(stream, iq, QStringLiteral("error"),
                   QStringLiteral("<error code='%1' status='%2' desp='%3'/>")
                       .arg(refusal->code, refusal->status, esc(refusal->desp)));
            return true;
        }
    }
    // By now the operation has taken effect and its pushes are out or held; only the answer is
    // delayed. Refusals returned above and are not held.
    if (holdMemberAnswer(stream, iq, action, answer))
        return true;
    sendIq(stream, iq, QStringLiteral("result"), answer);
    return true;
}

// Runs one action for handleIq. The order of the branches is the access rule: "create" needs no
// group, "invite" and a self-join come before the membership test because the sender may be an
// outsider, and everything after it is for members. A plain empty answer is set first, which
// "create" and "atcount" replace; on a refusal the caller ignores it.
std::optional<GroupService::Refusal>
GroupService::operate(const QString& action, const QString& actor, const QString& actorJid,
                      const XMLElementPtr& payload, QString* answer)
{
    const Refusal notAllowed{QStringLiteral("0020401"), QStringLiteral("403"),
                             QStringLiteral("not allowed")};
    const Refusal noGroup{QStringLiteral("0020404"), QStringLiteral("404"),
                          QStringLiteral("no such group")};
    const Refusal badRequest{QStringLiteral("0020400"), QStringLiteral("400"),
                             QStringLiteral("bad request")};
    const QString roomJid = childText(payload, QStringLiteral("roomjid"));
    *answer = QStringLiteral("<x xmlns='conference.vane' action='%1'/>").arg(esc(action));

    if (action == QLatin1String("create")) {
        Group group;
        group.jid = QStringLiteral("g%1").arg(m_nextGroup++) + kGroupSuffix;
        // Seeded groups may already bear such numbers, so taken ones are skipped.
        while (m_groups.contains(group.jid))
            group.jid = QStringLiteral("g%1").arg(m_nextGroup++) + kGroupSuffix;
        const bool custom = payload->attribute(QStringLiteral("createtype")) == QLatin1String("2");
        // Create type "2" makes a custom group, anything else a discussion group, and the two
        // carry their title in different children.
        group.type = custom ? 2 : 0;
        group.subject =
            childText(payload, custom ? QStringLiteral("name") : QStringLiteral("subject"));
        // A custom group is named by its creator, as a rename would name it.
        if (custom && !isValidGroupName(group.subject))
            return badRequest;
        // Only a discussion group can still be nameless here, as the name rule has already refused
        // an empty custom name.
        if (group.subject.isEmpty())
            group.subject = QStringLiteral("讨论组");
        group.needAudit = payload->attribute(QStringLiteral("needaudit")).toInt() == 1;
        group.owner = actor;
        group.members << actor;
        QString refused;
        for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
            const QString jid = item->attribute(QStringLiteral("jid"));
            const QString profile = profileOfJid(jid);
            // A person who can't be added does not stop the creation; his jid is returned in the
            // answer instead. The creator counts towards the limit, so there is room for 499
            // others. A person named twice is added once.
            if (profile.isEmpty() || phoneOfProfile(profile).isEmpty() ||
                group.members.size() >= kMaxMembers)
                refused += QStringLiteral("<item jid='%1'/>").arg(esc(jid));
            else if (!group.members.contains(profile))
                group.members << profile;
        }
        // One version covers the whole creation, so the first members share a stamp.
        ++m_version;
        group.version = m_version;
        group.memberVersion = m_version;
        for (const QString& member : std::as_const(group.members)) {
            group.memberChanged.insert(member, m_version);
            m_left[member].remove(group.jid);
        }
        // The map takes a copy, so the group has to be complete before this line; later changes to
        // the local one would not reach it.
        m_groups.insert(group.jid, group);
        *answer = QStringLiteral("<x xmlns='conference.vane' action='create'><roomjid>%1</roomjid>")
                      .arg(esc(group.jid)) +
                  refused + QStringLiteral("</x>");
        pushToMembers(group, action, actorJid, QString());
        return std::nullopt;
    }

    auto found = m_groups.find(roomJid);
    if (found == m_groups.end())
        return noGroup;
    // A reference into m_groups, good only while the entry exists. That is why destroyGroup and
    // quitGroup are returned from directly further down.
    Group& group = *found;
    // The role is the one held before the request; it is not updated by the changes below.
    const QString role = affiliation(group, actor);
    const bool manager = role == QLatin1String("owner") || role == QLatin1String("admin");

    if (action == QLatin1String("invite")) {
        // An answer is an accept or a reject; nothing else decides.
        const QString status = payload->attribute(QStringLiteral("status"));
        if (status != QLatin1String("accept") && status != QLatin1String("reject"))
            return badRequest;
        // The thread decides what is being answered. If it names an application to this very
        // group, a manager is deciding on it; an unknown thread, or one of another group, is
        // treated as the sender's answer to an invitation.
        const auto application = m_applications.find(childText(payload, QStringLiteral("thread")));
        if (application != m_applications.end() && application->groupJid == group.jid) {
            // An application answered by the group's owner or an admin.
            if (!manager)
                return notAllowed;
            const QString applicant = application->profileId;
            const bool accept =
                payload->attribute(QStringLiteral("status")) == QLatin1String("accept");
            // The applicant may have become a member some other way meanwhile. Accepting then just
            // closes the application.
            if (accept && !group.members.contains(applicant)) {
                // Returns before the erase below, so in a full group the application stays open
                // and can be accepted once there is room.
                if (group.members.size() >= kMaxMembers)
                    return Refusal{QStringLiteral("0020512"), QStringLiteral("403"),
                                   QStringLiteral("group full")};
                group.members << applicant;
                touchMember(group, applicant);
                m_left[applicant].remove(group.jid);
                pushToMembers(group, QStringLiteral("memmanage"), actorJid,
                              itemXml(applicant, QStringLiteral("member")));
            }
            m_server.record(QStringLiteral("group-decided %1 %2 %3")
                                .arg(group.jid, applicant,
                                     accept ? QStringLiteral("accept") : QStringLiteral("reject")));
            // Decided either way, the application is gone, so the same account can later file a
            // new one under a new thread.
            m_applications.erase(application);
            return std::nullopt;
        }
        // An invitation answered by the invited user.
        const XMLElementPtr item = payload->elementForName(QStringLiteral("item"));
        // Without an item the profile is empty, which can't equal the actor, as handleIq lets no
        // empty actor through. Nobody can answer for someone else.
        const QString profile =
            profileOfJid(item ? item->attribute(QStringLiteral("jid")) : QString());
        if (profile != actor)
            return notAllowed;
        if (payload->attribute(QStringLiteral("status")) == QLatin1String("accept") &&
            !group.members.contains(actor)) {
            group.members << actor;
            touchMember(group, actor);
            pushToMembers(group, QStringLiteral("memmanage"), actorJid,
                          itemXml(actor, QStringLiteral("member")));
        }
        return std::nullopt;
    }
    // Must stay above the membership test, which would refuse the newcomer this is meant for.
    if (isSelfJoin(action, actor, payload))
        return selfJoin(group, actor, actorJid, role);
    if (role == QLatin1String("none"))
        return notAllowed;

    if (action == QLatin1String("destroy"))
        return destroyGroup(group.jid, actor, actorJid);
    // A member sets this for himself only; groupItemXml shows it to him as the group's "notice".
    if (action == QLatin1String("memconfig")) {
        group.notice.insert(actor, childText(payload, QStringLiteral("notice")).toInt() != 0);
        return std::nullopt;
    }
    if (action == QLatin1String("config"))
        return configure(group, role, actorJid, payload);
    // Taken out before the general branch, because quitGroup knows how to pass a discussion group
    // on when its owner leaves.
    if (isSelfQuit(action, actor, payload))
        return quitGroup(group, actor, actorJid);
    // Additions take effect inside the loop, while removals are gathered and carried out after it.
    // Those about to go still count: in a group of 500, one request that removes one member and
    // adds another is refused as full.
    if (action == QLatin1String("memmanage")) {
        QString added;
        QStringList removed;
        for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
            const QString profile = profileOfJid(item->attribute(QStringLiteral("jid")));
            const QString wanted = item->attribute(QStringLiteral("affiliation"));
            if (profile.isEmpty() || phoneOfProfile(profile).isEmpty())
                return badRequest;
            if (wanted == QLatin1String("none")) {
                const QString theirRole = affiliation(group, profile);
                if (theirRole == QLatin1String("none"))
                    continue;
                // For others, plain members may remove nobody, an admin may remove plain members
                // but no fellow admin, and the owner may remove anyone else. The owner himself
                // can't be removed by others.
                if (profile == actor) {
                    // The owner hands the group over before leaving it.
                    if (role == QLatin1String("owner") && group.members.size() > 1)
                        return notAllowed;
                } else if (!manager || theirRole == QLatin1String("owner") ||
                           (role == QLatin1String("admin") &&
                            theirRole == QLatin1String("admin"))) {
                    return notAllowed;
                }
                removed << profile;
            } else {
                // Any affiliation other than "none" counts as an addition, so naming a present
                // member as "admin" changes nothing here; roles go through "setadmin".
                if (group.members.contains(profile))
                    continue;
                // While the group's invite flag is on, plain members may add people too.
                if (!manager && !group.invite)
                    return notAllowed;
                if (group.members.size() >= kMaxMembers)
                    return Refusal{QStringLiteral("0020512"), QStringLiteral("403"),
                                   QStringLiteral("group full")};
                group.members << profile;
                touchMember(group, profile);
                m_left[profile].remove(group.jid);
                added += itemXml(profile, QStringLiteral("member"));
            }
        }
        QString children = added;
        for (const QString& profile : std::as_const(removed)) {
            removeMember(group, profile);
            children += itemXml(profile, QStringLiteral("none"));
        }
        // The removed are no longer in the group's list and are passed along so that they learn of
        // it as well.
        pushToMembers(group, action, actorJid, children, removed);
        return std::nullopt;
    }
    // Limits both actions to the owner of a custom group and keeps the admins at five or fewer.
    if (action == QLatin1String("transferowner") || action == QLatin1String("setadmin")) {
        if (std::optional<Refusal> refusal = roleChangeRefusal(group, action, role, payload))
            return refusal;
    }
    if (action == QLatin1String("transferowner")) {
        const XMLElementPtr item = payload->elementForName(QStringLiteral("item"));
        const QString profile =
            profileOfJid(item ? item->attribute(QStringLiteral("jid")) : QString());
        if (role != QLatin1String("owner"))
            return notAllowed;
        // The heir has to be a member already and can't be the owner himself.
        if (!group.members.contains(profile) || profile == actor)
            return badRequest;
        group.owner = profile;
        group.admins.remove(profile);
        // Both roles change, so both members get a new stamp, and a later member query reports the
        // two.
        touchMember(group, profile);
        touchMember(group, actor);
        // The old owner's affiliation is looked up after the handover, so it gives what is left to
        // him, "member" unless he is in the admin set.
        pushToMembers(group, action, actorJid,
                      itemXml(profile, QStringLiteral("owner")) +
                          itemXml(actor, affiliation(group, actor)));
        return std::nullopt;
    }
    if (action == QLatin1String("setadmin")) {
        if (role != QLatin1String("owner"))
            return notAllowed;
        const QList<XMLElementPtr> items = payload->elementsForName(QStringLiteral("item"));
        // All items are checked before the first is applied, so one stranger, or the owner, in the
        // list leaves every role as it was.
        for (const XMLElementPtr& item : items) {
            const QString profile = profileOfJid(item->attribute(QStringLiteral("jid")));
            if (!group.members.contains(profile) || profile == group.owner)
                return badRequest;
        }
        QString children;
        for (const XMLElementPtr& item : items) {
            const QString profile = profileOfJid(item->attribute(QStringLiteral("jid")));
            // Any affiliation but "admin" takes the role away, and the push then names the role
            // that results.
            if (item->attribute(QStringLiteral("affiliation")) == QLatin1String("admin"))
                group.admins.insert(profile);
            else
                group.admins.remove(profile);
            touchMember(group, profile);
            children += itemXml(profile, affiliation(group, profile));
        }
        pushToMembers(group, action, actorJid, children);
        return std::nullopt;
    }
    if (action == QLatin1String("atcount")) {
        *answer = QStringLiteral("<x xmlns='conference.vane' action='atcount'><atcount>%1</atcount>"
                                 "</x>")
                      .arg(group.atCount.value(actor));
        return std::nullopt;
    }
    // Reached by a member whose action matched no branch; outsiders and unknown groups were
    // refused earlier.
    return badRequest;
}

// Tells every signed-in terminal of the members, the operator's own included, of a change. The
// children must be finished, escaped XML. Call it after the group was changed, with those just
// removed in alsoTo, because the receivers are taken from the list as it stands.
void GroupService::pushToMembers(const Group& group, const QString& action,
                                 const QString& operatorJid, const QString& children,
                                 const QStringList& alsoTo)
{
    const QString body = QStringLiteral("<x xmlns='conference.vane' action='%1'><operator>%2"
                                        "</operator><roomjid>%3</roomjid>%4</x>")
                             .arg(esc(action), esc(operatorJid), esc(group.jid), children);
    // Streams are compared by phone, so the profile ids are translated once before the loop.
    QStringList phones;
    for (const QString& profile : group.members + alsoTo)
        phones << phoneOfProfile(profile);
    for (StreamConnection* stream : m_server.streams()) {
        if (stream->state() != StreamConnection::State::SignedIn ||
            !phones.contains(stream->phone()))
            continue;
        // The id and the receiver differ from stream to stream, so the wrapper is made anew each
        // time. The body is joined on after arg(), which keeps a percent sign in it from being
        // taken for a place marker.
        const QString text =
            QStringLiteral("<iq type='set' id='gpush-%1' from='conference.q' to='%2'>")
                .arg(m_nextPush++)
                .arg(esc(stream->jid())) +
            body + QStringLiteral("</iq>");
        // A held push counts as handled and goes out when holding is switched off.
        if (!holdOperatorPush(*stream, operatorJid, action, text))
            stream->sendText(text);
    }
    m_server.record(QStringLiteral("group-push %1 %2").arg(action, group.jid));
}

// Tells the owner and the admins of a new join application through the helper account. The thread
// is what they send back in their "invite" answer, and operate finds the application by it.
void GroupService::tellDeciders(const Group& group, const QString& applicant, const QString& thread)
{
    // The conference packet goes as text inside the helper body's "package", and that body as
    // text inside the stanza's body, so it is escaped once per level.
    auto item = XMLElement::create(QStringLiteral("item"));
    item->setAttribute(QStringLiteral("jid"), applicant + kUserSuffix);
    item->setAttribute(QStringLiteral("thread"), thread);
    item->setAttribute(QStringLiteral("manager"), group.owner + kUserSuffix);
    item->setAttribute(QStringLiteral("info"),
                       QStringLiteral("%1 申请加入群 %2").arg(applicant, group.subject));
    auto conference = XMLElement::create(QStringLiteral("conference"));
    conference->setXmlns(QStringLiteral("conference.vane"));
    conference->setAttribute(QStringLiteral("status"), QStringLiteral("invite"));
    auto roomjid = XMLElement::create(QStringLiteral("roomjid"));
    roomjid->setStringValue(group.jid);
    conference->addChild(roomjid);
    conference->addChild(item);
    auto packet = XMLElement::create(QStringLiteral("message"));
    packet->setAttribute(QStringLiteral("from"), QStringLiteral("conference.q"));
    packet->addChild(conference);
    auto package = XMLElement::create(QStringLiteral("package"));
    package->setStringValue(packet->compactXMLString());

    auto body = XMLElement::create(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QStringLiteral("15"));
    // Second wrapping: an opening bracket of the inner packet is "&lt;" within the package and
    // "&amp;lt;" within this body, so a reader has to unpack it twice.
    body->setStringValue(package->compactXMLString());
    const QString bodyXml = body->compactXMLString();
    QStringList deciders{group.owner};
    deciders += group.admins.values();
    // Someone who is both owner and in the admin set gets a single notice.
    deciders.removeDuplicates();
    for (const QString& profile : std::as_const(deciders))
        MessageRouter::of(m_server).fromHelper(
            profile, QStringLiteral("helper-%1-%2").arg(thread, profile), bodyXml);
    m_server.record(QStringLiteral("group-apply-notice %1 %2").arg(group.jid, thread));
}

// Runs a control command and returns its reply lines. No value means that the verb is not one of
// this service's, which is different from an "ERR" line for a known verb with bad words.
std::optional<QStringList> GroupService::execute(const QString& verb, const QString& rest)
{
    if (std::optional<QStringList> held = holdingCommand(verb, rest))
        return held;
    // Repeated blanks are dropped, and value() gives an empty text for a missing word, so a
    // command without its arguments runs into the lookups' own failures.
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (verb == QLatin1String("route-group-messages"))
        return routeGroupMessages(words);
    if (verb == QLatin1String("group-applications")) {
        // group-applications <group jid>: "<thread>:<profile-id>" per join awaiting a decision.
        QStringList out{QStringLiteral("OK")};
        for (auto it = m_applications.cbegin(); it != m_applications.cend(); ++it) {
            if (it->groupJid == words.value(0))
                out << it.key() + QLatin1Char(':') + it->profileId;
        }
        return QStringList{out.join(u' ')};
    }
    if (verb == QLatin1String("group-settings"))
        return settingsCommand(words);
    if (verb == QLatin1String("group-info")) {
        const auto group = m_groups.constFind(words.value(0));
        if (group == m_groups.constEnd())
            return QStringList{QStringLiteral("ERR no group ") + words.value(0)};
        // A set has no fixed order, so the ids are sorted to make equal groups give equal lines.
        // The members stay in their list order.
        QStringList admins(group->admins.begin(), group->admins.end());
        admins.sort();
        return QStringList{QStringLiteral("OK type=%1 owner=%2 admins=%3 members=%4 audit=%5 "
                                          "seq=%6 subject=%7")
                               .arg(group->type)
                               .arg(group->owner, admins.join(u','), group->members.join(u','))
                               .arg(group->needAudit ? 1 : 0)
                               .arg(group->sequence)
                               .arg(group->subject)};
    }
    // A phone without an account gives an empty profile, which is in no group, so the reply is a
    // bare "OK".
    if (verb == QLatin1String("groups")) {
        const QString profile = profileOfPhone(words.value(0));
        QString line = QStringLiteral("OK");
        for (const Group& group : std::as_const(m_groups)) {
            if (group.members.contains(profile))
                line += u' ' + group.jid;
        }
        return QStringList{line};
    }
    if (verb == QLatin1String("group-remove-member") || verb == QLatin1String("group-add-member")) {
        // group-…-member <group jid> <phone>: done by the owner on another terminal.
        auto group = m_groups.find(words.value(0));
        const QString profile = profileOfPhone(words.value(1));
        if (group == m_groups.end() || profile.isEmpty())
            return QStringList{QStringLiteral("ERR usage: %1 <group jid> <phone>").arg(verb)};
        // The change appears as the owner's work from a terminal named "devserver", so his real
        // terminals count as the operator's when pushes are held.
        const QString operatorJid = group->owner + kUserSuffix + QStringLiteral("/devserver");
        if (verb == QLatin1String("group-add-member")) {
            // Neither the invite flag nor the audit is consulted. For someone already in the group
            // the push goes out again, but the versions stay.
            if (!group->members.contains(profile)) {
                group->members << profile;
                touchMember(*group, profile);
                m_left[profile].remove(group->jid);
            }
            pushToMembers(*group, QStringLiteral("memmanage"), operatorJid,
                          itemXml(profile, QStringLiteral("member")));
        } else {
            // Removing the owner would leave the group with an owner outside its member list.
            if (profile == group->owner || !group->members.contains(profile))
                return QStringList{QStringLiteral("ERR not a removable member")};
            removeMember(*group, profile);
            pushToMembers(*group, QStringLiteral("memmanage"), operatorJid,
                          itemXml(profile, QStringLiteral("none")), {profile});
        }
        return QStringList{QStringLiteral("OK")};
    }
    return std::nullopt;
}
