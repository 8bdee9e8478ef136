/*
 * Changes a group's settings, dissolves it, and lets a member leave it. GroupService::operate
 * looks up the group and the sender's role, then calls configure, destroyGroup or quitGroup;
 * quitGroup itself ends in destroyGroup when the last member goes. Each of them returns a refusal
 * or, after raising m_version and pushing the change to the members, nothing. A Group reference is
 * dead once destroyGroup has succeeded.
 */
#include "GroupService.h"

#include "PlatformServer.h"

#include <QtCore/QRegularExpression>

namespace {

// toHtmlEscaped leaves the apostrophe alone, so it is replaced here. It has to come second: done
// first, the ampersand of "&apos;" would itself be escaped.
QString settingsEsc(const QString& text)
{
    return text.toHtmlEscaped().replace(u'\'', QLatin1String("&apos;"));
}

// A null element, a missing child and an empty child all give an empty text.
QString settingsChildText(const XMLElementPtr& element, const QString& name)
{
    const XMLElementPtr child = element ? element->elementForName(name) : nullptr;
    return child ? child->stringValue() : QString();
}

} // namespace

// A group's name: 1 to 20 Latin letters, digits or CJK ideographs, as the clients check it.
bool GroupService::isValidGroupName(const QString& name)
{
    // Compiled once and kept. The whole name has to match, so an empty name, one with a space or
    // one of 21 letters fails.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9\\x{4E00}-\\x{9FA5}]{1,20}$"));
    return pattern.match(name).hasMatch();
}

// The counterpart of isSelfJoin: exactly one item that sets the sender himself to "none". A
// request with more items is left to the general "memmanage" branch of operate.
bool GroupService::isSelfQuit(const QString& action, const QString& actor,
                              const XMLElementPtr& payload)
{
    if (action != QLatin1String("memmanage"))
        return false;
    const QList<XMLElementPtr> items = payload->elementsForName(QStringLiteral("item"));
    return items.size() == 1 &&
           profileOfJid(items.first()->attribute(QStringLiteral("jid"))) == actor &&
           items.first()->attribute(QStringLiteral("affiliation")) == QLatin1String("none");
}

// Settings changes: the owner or an admin only; a name must pass the name rule. Each change is
// pushed to every member.
std::optional<GroupService::Refusal> GroupService::configure(Group& group, const QString& role,
                                                             const QString& actorJid,
                                                             const XMLElementPtr& payload)
{
    const Refusal badRequest{QStringLiteral("0020400"), QStringLiteral("400"),
                             QStringLiteral("bad request")};
    if (role != QLatin1String("owner") && role != QLatin1String("admin"))
        return Refusal{QStringLiteral("0020401"), QStringLiteral("403"),
                       QStringLiteral("not allowed")};
    // Checked whole before anything changes: a refused request changes nothing.
    for (const XMLElementPtr& child : payload->children()) {
        if (child->name() == QLatin1String("subject") && !isValidGroupName(child->stringValue()))
            return Refusal{QStringLiteral("0020406"), QStringLiteral("400"),
                           QStringLiteral("bad group name")};
    }
    QString changed;
    // Children of other names, such as the roomjid, are skipped. toInt gives 0 for text that is no
    // number, so "true" switches a flag off just as "0" does.
    for (const XMLElementPtr& child : payload->children()) {
        const QString name = child->name();
        const QString value = child->stringValue();
        if (name == QLatin1String("subject"))
            group.subject = value;
        else if (name == QLatin1String("avatar"))
            group.avatar = value;
        else if (name == QLatin1String("invite"))
            group.invite = value.toInt() != 0;
        else if (name == QLatin1String("privacy"))
            group.privacy = value.toInt() != 0;
        else if (name == QLatin1String("needaudit"))
            group.needAudit = value.toInt() != 0;
        else
            continue;
        // The push repeats the value as it was sent: an invite of "2" is stored as on and pushed
        // as "2".
        changed += QStringLiteral("<%1>%2</%1>").arg(name, settingsEsc(value));
    }
    // Nothing recognised was in the request. Leaving here keeps the versions still and sends no
    // push.
    if (changed.isEmpty())
        return badRequest;
    // Only the group's version moves, not its memberVersion: the group turns up as "modify" in the
    // next group list, while member lists the clients hold stay current.
    ++m_version;
    group.version = m_version;
    m_server.record(QStringLiteral("group-config %1 %2")
                        .arg(group.jid, settingsChildText(payload, QStringLiteral("subject"))));
    pushToMembers(group, QStringLiteral("config"), actorJid, changed);
    return std::nullopt;
}

// The owner dissolves a group; so does the last member of a discussion group.
std::optional<GroupService::Refusal>
GroupService::destroyGroup(const QString& groupJid, const QString& actor, const QString& actorJid)
{
    const auto found = m_groups.find(groupJid);
    if (found == m_groups.end())
        return Refusal{QStringLiteral("0020404"), QStringLiteral("404"),
                       QStringLiteral("no such group")};
    // Compares the whole list, so it holds only when the actor is the one member left.
    const bool sole = found->type == 0 && found->members == QStringList{actor};
    if (actor != found->owner && !sole)
        return Refusal{QStringLiteral("0020401"), QStringLiteral("403"),
                       QStringLiteral("not allowed")};
    // The copy keeps the member list for the notes and the push below. groupJid may refer into the
    // erased entry, as it does when quitGroup passes group.jid, so after the erase only the copy
    // may be read.
    const Group gone = *found;
    m_groups.erase(found);
    ++m_version;
    // Lets queryGroups report the loss later: if the counter goes from 30 to 31 here, a client
    // that comes back with "L30" gets a "delete" item.
    for (const QString& member : gone.members)
        m_left[member].insert(gone.jid, m_version);
    m_server.record(QStringLiteral("group-destroyed %1 %2").arg(gone.jid, actor));
    pushToMembers(gone, QStringLiteral("destroy"), actorJid, QString());
    return std::nullopt;
}

// A member leaves by himself. The owner of a custom group hands it over or dissolves it; a
// department group's members come from the organisation. The owner of a discussion group leaves
// it to the next member, and the last one to leave ends it.
std::optional<GroupService::Refusal> GroupService::quitGroup(Group& group, const QString& actor,
                                                             const QString& actorJid)
{
    const Refusal notAllowed{QStringLiteral("0020401"), QStringLiteral("403"),
                             QStringLiteral("not allowed")};
    if (!group.members.contains(actor) || group.type == 1)
        return notAllowed;
    if (actor == group.owner && group.type == 2)
        return notAllowed;
    // Returned directly because a successful destroyGroup leaves the reference dangling.
    if (group.members.size() == 1)
        return destroyGroup(group.jid, actor, actorJid);
    QString children;
    if (actor == group.owner) {
        QString next;
        // The first other member in list order takes over: with members a, b, c and owner a, the
        // group goes to b.
        for (const QString& member : std::as_const(group.members)) {
            if (member != actor) {
                next = member;
                break;
            }
        }
        group.owner = next;
        // The new owner must not stay in the admin set, or he would still be an admin after
        // passing the group on.
        group.admins.remove(next);
        touchMember(group, next);
        children += itemXml(next, QStringLiteral("owner"));
    }
    // The owner is replaced before he is taken out, since removeMember does not look after
    // group.owner.
    removeMember(group, actor);
    children += itemXml(actor, QStringLiteral("none"));
    m_server.record(QStringLiteral("group-quit %1 %2").arg(group.jid, actor));
    // The leaver is no longer in the list, so he is named as an extra receiver and his terminals
    // hear of it too.
    pushToMembers(group, QStringLiteral("memmanage"), actorJid, children, {actor});
    return std::nullopt;
}

// An account that never set its notice counts as on, and so does a phone that belongs to no
// account.
QStringList GroupService::settingsCommand(const QStringList& words) const
{
    const auto group = m_groups.constFind(words.value(0));
    if (group == m_groups.constEnd())
        return QStringList{QStringLiteral("ERR no group ") + words.value(0)};
    const QString profile = profileOfPhone(words.value(1));
    return QStringList{QStringLiteral("OK invite=%1 privacy=%2 audit=%3 notice=%4")
                           .arg(group->invite ? 1 : 0)
                           .arg(group->privacy ? 1 : 0)
                           .arg(group->needAudit ? 1 : 0)
                           .arg(group->notice.value(profile, true) ? 1 : 0)};
}
