/*
 * Serves people who are not in a group yet: readConfig shows them its settings, and selfJoin lets
 * them ask to come in. GroupService::operate calls isSelfJoin to pick out such a request and then
 * selfJoin, which adds the account at once or files an application in m_applications. That
 * application stays until the owner or an admin answers it through the "invite" action.
 */
#include "GroupService.h"

#include "PlatformServer.h"
#include "WireText.h"

namespace {

// GroupService.cpp has its own constant of this value for its ways of adding members; change both
// together.
constexpr int kMaxMembers = 500;

using WireText::esc;

} // namespace

// Any signed-in account reads a group's settings: a card's reader is not a member yet.
std::optional<GroupService::Refusal> GroupService::readConfig(const XMLElementPtr& payload,
                                                              QString* answer) const
{
    // The size test comes first, so first() is not reached on a childless payload. A roomjid with
    // any second element beside it is a bad request too.
    const QList<XMLElementPtr> children = payload->children();
    if (children.size() != 1 || children.first()->name() != QLatin1String("roomjid"))
        return Refusal{QStringLiteral("0020400"), QStringLiteral("400"),
                       QStringLiteral("bad request")};
    const auto group = m_groups.constFind(children.first()->stringValue());
    if (group == m_groups.constEnd())
        return Refusal{QStringLiteral("0020404"), QStringLiteral("404"),
                       QStringLiteral("no such group")};
    *answer = QStringLiteral("<x xmlns='conference.vane' action='config'><invite>%1</invite>"
                             "<privacy>%2</privacy><avatar>%3</avatar><subject>%4</subject></x>")
                  .arg(group->invite ? 1 : 0)
                  .arg(group->privacy ? 1 : 0)
                  .arg(esc(group->avatar), esc(group->subject));
    // No refusal means success. The answer is written on this path alone, so a refused caller
    // finds it untouched.
    return std::nullopt;
}

// True for exactly one item that makes the sender himself a "member". Two items, even if one is
// his own, go on to the general "memmanage" branch of operate, which turns non-members away.
bool GroupService::isSelfJoin(const QString& action, const QString& actor,
                              const XMLElementPtr& payload)
{
    if (action != QLatin1String("memmanage"))
        return false;
    const QList<XMLElementPtr> items = payload->elementsForName(QStringLiteral("item"));
    return items.size() == 1 &&
           profileOfJid(items.first()->attribute(QStringLiteral("jid"))) == actor &&
           items.first()->attribute(QStringLiteral("affiliation")) == QLatin1String("member");
}

// Custom groups take anyone, discussion groups only while members may invite, department groups
// nobody: their members come from the organisation.
std::optional<GroupService::Refusal> GroupService::selfJoin(Group& group, const QString& actor,
                                                            const QString& actorJid,
                                                            const QString& role)
{
    // Each refusal is recorded before it is returned. The status is 403 throughout, so only the
    // code tells the reasons apart.
    auto refuse = [&](const char* code, const char* desp) {
        m_server.record(QStringLiteral("group-join-refused %1 %2 %3")
                            .arg(group.jid, actor, QString::fromLatin1(code)));
        return Refusal{QString::fromLatin1(code), QStringLiteral("403"), QString::fromLatin1(desp)};
    };
    if (role != QLatin1String("none"))
        return refuse("0020510", "already a member");
    if (group.type == 1)
        return refuse("0020503", "department groups take no applications");
    if (group.type == 0 && !group.invite)
        return refuse("0020504", "the group takes no new members");
    // Checked before the audit, so a full group files no application. Room is checked again on
    // acceptance, because the group may fill up in between.
    if (group.members.size() >= kMaxMembers)
        return refuse("0020512", "group full");
    if (group.needAudit) {
        // Held for the owner's or an admin's decision; asking again keeps the one application.
        QString thread;
        // Applications are keyed by thread, so finding one by group and account takes a scan.
        for (auto it = m_applications.cbegin(); it != m_applications.cend(); ++it) {
            if (it->groupJid == group.jid && it->profileId == actor)
                thread = it.key();
        }
        if (thread.isEmpty()) {
            thread = QStringLiteral("ga%1").arg(m_nextApplication++);
            m_applications.insert(thread, Application{group.jid, actor});
            tellDeciders(group, actor, thread);
        }
        // A held application also returns no refusal: the client sees the request succeed although
        // the member list is unchanged.
        m_server.record(QStringLiteral("group-apply %1 %2 %3").arg(group.jid, actor, thread));
        return std::nullopt;
    }
    group.members << actor;
    touchMember(group, actor);
    // Drops the note of an earlier departure, which queryGroups reads for its "delete" items.
    m_left[actor].remove(group.jid);
    m_server.record(QStringLiteral("group-joined %1 %2").arg(group.jid, actor));
    // Pushed after the list has changed, so the new member is among the receivers.
    pushToMembers(group, QStringLiteral("memmanage"), actorJid,
                  itemXml(actor, QStringLiteral("member")));
    return std::nullopt;
}
