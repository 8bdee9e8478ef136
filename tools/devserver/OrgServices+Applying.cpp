// Deciding on applications (by an administrator's answer or the control channel), the refusals
// of a creation, and telling a member's terminals that his data changed.

#include "OrgServices+Private.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

using namespace OrgWire;

namespace {

// The organisation kinds a creation may name: the create form's six and the family.
bool knownOrgType(const QString& text)
{
    // The match is on the trimmed text, not on a number, so " 2 " passes while "02" and "1" do
    // not.
    static const QStringList kinds{QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                   QStringLiteral("99")};
    return kinds.contains(text.trimmed());
}

} // namespace

// Returns an empty string when the decision was made, otherwise the refusal's code, which decide()
// and decideCommand() turn into their own answers. The application is checked before the decider,
// so an unknown id gives 0070712 whoever asks.
QString OrgServices::settle(const QString& applyId, const QString& deciderProfileId, bool agree)
{
    // This points into the stored list, so setting joinStatus below changes the application itself
    // and not a copy.
    Application* application = nullptr;
    for (Application& a : m_applications) {
        if (a.id == applyId)
            application = &a;
    }
    // Only status 0 is open to a decision. A second answer to the same application gets 0070712
    // and cannot reverse the first.
    if (!application || application->joinStatus != 0)
        return QStringLiteral("0070712");
    // Only an administrator of the organisation decides on its applications.
    const Member* decider = membership(application->orgId, deciderProfileId);
    // A removed membership stays in the list with its flag set, so a former administrator has to
    // be ruled out explicitly.
    if (!decider || decider->removed || decider->identity != QStringLiteral("管理员"))
        return QStringLiteral("0070711");
    // Either value takes the application out of the pending counts in loginStatus() and apply().
    application->joinStatus = agree ? 1 : -1;
    if (agree) {
        const Profile* p = profile(application->profileId);
        const Member* existing = membership(application->orgId, application->profileId);
        // The applicant may have joined by code while the application was pending. The application
        // still becomes agreed, but no second membership is made.
        if (!existing || existing->removed) {
            join(application->orgId, application->profileId, p ? p->name : QString(), QString());
            const QString rootId = rootOf(application->orgId);
            if (!rootId.isEmpty())
                place(application->orgId, rootId, application->profileId, QString());
        }
        // The applicant's terminals are told after the membership and place exist, so that a fresh
        // pull finds them. A rejection sends nothing here.
        dataChanged(application->profileId);
    }
    m_server.record(
        QStringLiteral("org %1 %2 %3")
            .arg(agree ? QStringLiteral("agree-member") : QStringLiteral("reject-member"),
                 application->orgId, application->id));
    return QString();
}

QStringList OrgServices::decideCommand(const QStringList& words)
{
    // value() gives an empty string for a missing word, so a short command falls through to the
    // usage line.
    const QString verdict = words.value(2);
    if (words.size() != 3 ||
        (verdict != QLatin1String("agree") && verdict != QLatin1String("reject")))
        return {QStringLiteral(
            "ERR usage: org-decide <apply-id> <administrator-profile-id> agree|reject")};
    // The control channel names the administrator itself, then passes the same checks as a
    // terminal's decision.
    const QString code = settle(words.value(0), words.value(1), verdict == QLatin1String("agree"));
    if (code == QLatin1String("0070712"))
        return {QStringLiteral("ERR 0070712 no such pending application")};
    if (code == QLatin1String("0070711"))
        return {QStringLiteral("ERR 0070711 not an administrator")};
    return {QStringLiteral("OK")};
}

QStringList OrgServices::adminLimitCommand(const QStringList& words)
{
    bool ok = false;
    const int limit = words.value(0).toInt(&ok);
    if (!ok)
        return {QStringLiteral("ERR usage: org-admin-limit <count>")};
    // Existing administrators keep their role when this is lowered. With 0 or less,
    // creationRefusal() refuses each otherwise valid creation, because its test is "at least the
    // limit".
    m_adminLimit = limit;
    return {QStringLiteral("OK")};
}

QStringList OrgServices::adminCommand(const QStringList& words)
{
    Member* m = membership(words.value(0), words.value(1));
    if (words.size() != 2 || !m || m->removed)
        return {QStringLiteral("ERR usage: org-admin <org-id> <member-profile-id>")};
    m->identity = QStringLiteral("管理员");
    // The changed membership takes a new tag, since the directory look-ups hand row tags to item()
    // together with the tag the client sent.
    m->tag = nextTag();
    return {QStringLiteral("OK")};
}

// The part of a stream's address before the "@" is the profile id. A member with no signed-in
// terminal is no error: nothing is kept for later and the record shows terminals=0.
void OrgServices::dataChanged(const QString& profileId)
{
    // The platform's "pull everything again" action, to each signed-in terminal of the member.
    int reached = 0;
    for (StreamConnection* stream : m_server.streams()) {
        if (stream->state() != StreamConnection::State::SignedIn ||
            stream->jid().section(u'@', 0, 0) != profileId)
            continue;
        // Each terminal gets its own id from the counter that createOrg() and relayJoin() also
        // use. The address is filled in last, so a percent sign in it cannot be taken for a place
        // marker.
        stream->sendText(QStringLiteral("<iq type='set' id='org-change-%1' from='group.q' to='%2'>"
                                        "<notify xmlns='jabber:iq:group'><item "
                                        "action-code='1000012'/></notify></iq>")
                             .arg(m_nextId++)
                             .arg(esc(stream->jid())));
        ++reached;
    }
    m_server.record(QStringLiteral("org data-changed %1 terminals=%2").arg(profileId).arg(reached));
}

// An empty result allows the creation. createOrg() uses the profile without a null check and
// relies on the profile test here. Faults in the form are reported before the limits are looked
// at.
QString OrgServices::creationRefusal(const StreamConnection& stream, const QString& profileId,
                                     const QStringList& values) const
{
    // Only for oneself, with every column of the form and a type of the list.
    if (profileId.isEmpty() || profileId != stream.jid().section(u'@', 0, 0) ||
        !m_profiles.contains(profileId) || values.size() < 6)
        return QStringLiteral("0070701");
    // These four columns must not be blank. The type at index 4 is checked separately, and the
    // sixth column only has to be present.
    for (int i = 0; i < 4; ++i) {
        if (values.value(i).trimmed().isEmpty())
            return QStringLiteral("0070701");
    }
    if (!knownOrgType(values.value(4)))
        return QStringLiteral("0070701");
    // Someone with three live memberships, one of them as administrator, ends with joined 3 and
    // administered 1.
    int joined = 0, administered = 0;
    for (const Member& m : m_members) {
        if (m.profileId != profileId || m.removed)
            continue;
        ++joined;
        administered += m.identity == QStringLiteral("管理员");
    }
    // The new organisation would add one to both counts, so reaching a limit already refuses: with
    // m_orgLimit 3, a member of three cannot create a fourth.
    if (administered >= m_adminLimit || joined >= m_orgLimit)
        return QStringLiteral("0070713");
    return QString();
}
