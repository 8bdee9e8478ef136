// Searching, applying to, deciding on, creating and joining organisations.

#include "OrgServices+Private.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

using namespace OrgWire;

// The first value is the search term and the second the number of matches to skip. An answer
// carries at most ten rows.
void OrgServices::searchOrgs(StreamConnection& stream, const XMLElementPtr& iq,
                             const QStringList& values)
{
    // The term may arrive in wildcard form: "%abc%" becomes "abc", and contains() already matches
    // anywhere in the name. A lone "%" becomes an empty term, which matches every organisation.
    QString term = values.value(0);
    if (term.startsWith(u'%'))
        term.remove(0, 1);
    if (term.endsWith(u'%'))
        term.chop(1);
    // Text that is not a number converts to 0, and a negative start is raised to 0, so both begin
    // at the first match.
    const int start = qMax(0, values.value(1).trimmed().toInt());
    QList<QStringList> rows;
    int index = 0;
    for (const Org& o : m_orgs) {
        if (!o.name.contains(term))
            continue;
        // The index counts matches, not organisations, and moves on for skipped ones as well. With
        // start 10, matches 0 to 9 are passed over and 10 to 19 are returned.
        if (index++ < start || rows.size() >= 10)
            continue;
        rows << QStringList{o.id,
                            clean(o.name),
                            QString::number(memberCount(o.id)),
                            o.logo,
                            QString::number(o.agreeType),
                            QString::number(o.auth)};
    }
    // The operation succeeds with 200 even if nothing was found; the 404 stands on the item. A
    // start beyond the last match gives the same.
    const QString status = rows.isEmpty() ? QStringLiteral("404") : QStringLiteral("200");
    answer(
        stream, iq,
        operate(QStringLiteral("status='200'"),
                QStringLiteral("<item status='%1'>%2</item>")
                    .arg(status, table(QStringLiteral("org-id,name,mbr-count,logo,agree-type,auth"),
                                       rows))));
    m_server.record(
        QStringLiteral("org search-org-summary %1 %2 %3").arg(start).arg(rows.size()).arg(status));
}

// The checks run from the person to the organisation, then membership, a repeated application and
// last the limit. The first that fails decides the answer, and nothing is stored before all have
// passed.
void OrgServices::apply(StreamConnection& stream, const XMLElementPtr& iq,
                        const QStringList& values)
{
    const QString orgId = values.value(0).trimmed();
    // The applicant is the stream's signed-in account; a row naming anyone else is refused, so
    // that no terminal applies on another account's behalf.
    const QString profileId = stream.jid().section(u'@', 0, 0);
    // The column may be left blank, which means the sender himself.
    const QString named = values.value(1).trimmed();
    if (profileId.isEmpty() || (!named.isEmpty() && named != profileId)) {
        answer(stream, iq,
               operate(QStringLiteral("status='403'"), QStringLiteral("<item status='403'/>")));
        m_server.record(QStringLiteral("org add-member-apply %1 403 not-self").arg(orgId));
        return;
    }
    if (!m_orgs.contains(orgId)) {
        answer(stream, iq,
               operate(QStringLiteral("status='200'"), QStringLiteral("<item status='404'/>")));
        return;
    }
    const Member* m = membership(orgId, profileId);
    // A removed membership does not count here, so someone who left may apply again.
    if (m && !m->removed) {
        answer(stream, iq,
               operate(QStringLiteral("status='403'"),
                       QStringLiteral("<item status='403' code='0070705'/>")));
        m_server.record(QStringLiteral("org add-member-apply %1 403").arg(orgId));
        return;
    }
    // Counts the applicant's pending applications to other organisations. A repeat for this one
    // returns from inside the loop, so it is reported as such even when the limit is reached too.
    int pending = 0;
    for (const Application& other : m_applications) {
        // One pending application per organisation: a second one is refused by its item.
        if (other.profileId == profileId && other.orgId == orgId && other.joinStatus == 0) {
            answer(stream, iq,
                   operate(QStringLiteral("status='200'"), QStringLiteral("<item status='403'/>")));
            m_server.record(QStringLiteral("org add-member-apply %1 403 pending").arg(orgId));
            return;
        }
        pending += other.profileId == profileId && other.joinStatus == 0;
    }
    // With a limit of 3, the third application still passes because only two are pending, and the
    // fourth is refused.
    if (pending >= m_applyLimit) {
        error(stream, iq, QStringLiteral("0070710"), QStringLiteral("too many applications"));
        return;
    }
    Application a;
    // The id comes from the list's length: A1 for the first, A2 for the next. Decided applications
    // must stay in the list, because erasing one would give a later application an id already in
    // use.
    a.id = QStringLiteral("A%1").arg(m_applications.size() + 1);
    a.orgId = orgId;
    a.profileId = profileId;
    m_applications << a;
    answer(stream, iq,
           operate(QStringLiteral("status='200'"),
                   QStringLiteral("<item status='200'>%1</item>")
                       .arg(table(QStringLiteral("member-apply-id"), {{a.id}}))));
    m_server.record(QStringLiteral("org add-member-apply %1 200 %2").arg(orgId, a.id));
    // The administrators are told last, when the application is stored and settle() can find the
    // id they will answer with.
    relayApplication(a);
}

// Decided applications are listed along with pending ones, so the applicant can read the outcome
// from the join status.
void OrgServices::applications(StreamConnection& stream, const XMLElementPtr& iq,
                               const QString& profileId)
{
    QList<QStringList> rows;
    for (const Application& a : m_applications) {
        if (a.profileId == profileId)
            rows << QStringList{a.id, a.orgId, QString::number(a.joinStatus)};
    }
    answer(stream, iq,
           operate(QStringLiteral("status='200'"),
                   QStringLiteral("<item status='%1'>%2</item>")
                       .arg(rows.isEmpty() ? QStringLiteral("404") : QStringLiteral("200"),
                            table(QStringLiteral("member-apply-id,org-id,join-status"), rows))));
}

void OrgServices::decide(StreamConnection& stream, const XMLElementPtr& iq, const QString& applyId,
                         bool agree)
{
    // The decider is taken from the signed-in stream and not from the request, so a terminal can
    // decide only in its own name.
    const QString code = settle(applyId, stream.jid().section(u'@', 0, 0), agree);
    if (code == QLatin1String("0070712")) {
        error(stream, iq, code, QStringLiteral("no such pending application"));
        return;
    }
    if (!code.isEmpty()) {
        error(stream, iq, code, QStringLiteral("not an administrator"));
        return;
    }
    answer(stream, iq,
           operate(QStringLiteral("status='200'"), QStringLiteral("<item status='200'/>")));
}

// Creates the organisation, its root department, the creator's membership and his place, in that
// order, since each needs the ids made before it. All refusals come before the first insert, so a
// refused request leaves nothing behind.
void OrgServices::createOrg(StreamConnection& stream, const XMLElementPtr& iq,
                            const QString& profileId, const QStringList& values)
{
    const QString name = values.value(0).trimmed();
    if (const QString code = creationRefusal(stream, profileId, values); !code.isEmpty()) {
        error(stream, iq, code,
              code == QLatin1String("0070713") ? QStringLiteral("organisation limit")
                                               : QStringLiteral("bad organisation request"));
        m_server.record(QStringLiteral("org add-org-join refused %1").arg(code));
        return;
    }
    // Names are compared exactly, after the new one was trimmed, so a difference in case makes
    // another name.
    for (const Org& o : m_orgs) {
        if (o.name == name) {
            error(stream, iq, QStringLiteral("0070702"), QStringLiteral("organisation exists"));
            return;
        }
    }
    Org org;
    // The counter is padded to four digits: 7 gives 980007. Beyond 9999 the id only grows longer.
    // The counter is shared with message ids, so created organisations need not be numbered in
    // sequence.
    org.id = QStringLiteral("98%1").arg(m_nextId++, 4, 10, QLatin1Char('0'));
    org.name = name;
    org.abbr = values.value(1).trimmed();
    org.email = values.value(3).trimmed();
    // The conversion cannot fail, as creationRefusal() let through only the listed kinds.
    org.type = values.value(4).trimmed().toInt();
    org.tag = nextTag();
    m_orgs.insert(org.id, org);
    Dept root;
    // The root's id extends the organisation's, as in 98000701 for 980007.
    root.id = org.id + QStringLiteral("01");
    root.orgId = org.id;
    // A root has no department above it, so the parent is a plain "0" and not the id of a stored
    // department.
    root.parentId = QStringLiteral("0");
    root.name = name;
    root.tag = nextTag();
    m_depts.insert(root.id, root);
    // The profile is known to exist from creationRefusal(). The administrator identity makes this
    // organisation count toward the creator's administrator limit next time.
    join(org.id, profileId, profile(profileId)->name, QStringLiteral("管理员"));
    // The form's third column goes with the creator's place; the other callers leave this argument
    // empty.
    place(org.id, root.id, profileId, values.value(2).trimmed());
    answer(stream, iq,
           operate(QStringLiteral("status='200'"),
                   QStringLiteral("<item status='200'>%1</item>")
                       .arg(table(QStringLiteral("org-id"), {{org.id}}))));
    m_server.record(QStringLiteral("org add-org-join %1 %2").arg(org.id, name));
}

// Does not compare the profile with the sender; joinByCodeChecked() does that before calling. The
// code is expected in the fourth column.
void OrgServices::joinByCode(StreamConnection& stream, const XMLElementPtr& iq,
                             const QStringList& values)
{
    const QString orgId = values.value(0).trimmed();
    const QString profileId = values.value(1).trimmed();
    const QString code = values.value(3).trimmed();
    const auto org = m_orgs.constFind(orgId);
    // An organisation without a code cannot be joined this way, not even with a blank one. All
    // four failures share one answer, so the client does not learn which part was wrong.
    if (org == m_orgs.constEnd() || org->joinCode.isEmpty() || org->joinCode != code ||
        !profile(profileId)) {
        error(stream, iq, QStringLiteral("0070716"), QStringLiteral("wrong join code"));
        return;
    }
    int joined = 0;
    for (const Member& m : m_members)
        joined += m.profileId == profileId && !m.removed;
    // This refusal is a code on the item of a successful answer, the same place where a join
    // reports code 0, and not an error reply like a wrong code.
    if (joined >= m_orgLimit) {
        answer(stream, iq,
               operate(QStringLiteral("status='200'"), QStringLiteral("<item code='0070726'/>")));
        m_server.record(QStringLiteral("org add-member-join %1 limit").arg(orgId));
        return;
    }
    const Member* existing = membership(orgId, profileId);
    // Noted before join() changes the memberships, because afterwards the person is a member
    // either way and the notice at the end could not tell a new join from a repeated one.
    const bool joins = !existing || existing->removed;
    if (joins) {
        join(orgId, profileId, profile(profileId)->name, QString());
        const QString rootId = rootOf(orgId);
        if (!rootId.isEmpty())
            place(orgId, rootId, profileId, QString());
    }
    // Someone who is already a member also gets code 0, without a second membership or notice.
    answer(stream, iq, operate(QStringLiteral("status='200'"), QStringLiteral("<item code='0'/>")));
    m_server.record(QStringLiteral("org add-member-join %1 200").arg(orgId));
    // The membership is looked up afresh, since the earlier pointer was null or referred to a
    // removed one.
    if (joins)
        relayJoin(*membership(orgId, profileId));
}
