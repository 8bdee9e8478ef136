// The control channel's commands that change the organisations behind a test's back.

#include "OrgServices+Private.h"

#include "ControlChannel.h"

namespace {

const QString kOk = QStringLiteral("OK");

QString err(const QString& message)
{
    return QStringLiteral("ERR ") + message;
}

} // namespace

// Handles a verb in full or returns nullopt, which tells the caller that the verb is not one of
// these. A known verb with bad arguments gives an ERR line instead, so the two cases stay apart.
std::optional<QStringList> OrgServices::command(const QString& verb, const QString& rest)
{
    // Repeated blanks do not shift the arguments. For the same reason an empty argument cannot be
    // given by leaving a gap.
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    // Names go through this decoding so that an escaped blank can be part of one word. Ids are
    // compared as they were sent.
    const auto arg = [&](int i) {
        return QString::fromUtf8(ControlChannel::unescape(words.value(i)));
    };
    if (verb == QLatin1String("org-rename-dept")) {
        auto it = m_depts.find(words.value(0));
        if (it == m_depts.end() || words.size() < 2)
            return QStringList{err(QStringLiteral("usage: org-rename-dept <dept-id> <name>"))};
        it->name = arg(1);
        // The new tag goes with the new name so that the department's row counts as changed.
        it->tag = nextTag();
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-add-dept")) {
        // org-add-dept <dept-id> <parent-id> <name>
        const auto parent = m_depts.constFind(words.value(1));
        // An id already in use is refused because the insert below would replace that department.
        // The parent must exist, so this command cannot make a root.
        if (words.size() < 3 || parent == m_depts.constEnd() || m_depts.contains(words.value(0)))
            return QStringList{
                err(QStringLiteral("usage: org-add-dept <dept-id> <parent-id> <name>"))};
        Dept d;
        d.id = words.value(0);
        // The organisation comes from the parent, which keeps a department and its parent in the
        // same one.
        d.orgId = parent->orgId;
        d.parentId = parent->id;
        d.name = arg(2);
        d.tag = nextTag();
        m_depts.insert(d.id, d);
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-add-member")) {
        // org-add-member <dept-id> <profile-id> <name>
        const auto dept = m_depts.constFind(words.value(0));
        if (words.size() < 3 || dept == m_depts.constEnd())
            return QStringList{
                err(QStringLiteral("usage: org-add-member <dept-id> <profile-id> <name>"))};
        const QString profileId = words.value(1);
        // An existing profile is left alone, and the given name then goes only into the
        // membership.
        if (!profile(profileId))
            addProfile(profileId, QString(), arg(2));
        // The membership comes first, then the place in the department. The empty last argument
        // leaves out the administrator identity that createOrg() passes there.
        join(dept->orgId, profileId, arg(2), QString());
        place(dept->orgId, dept->id, profileId, QString());
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-remove-member")) {
        // org-remove-member <org-id> <profile-id>: the membership and every department place.
        Member* m = membership(words.value(0), words.value(1));
        if (!m || m->removed)
            return QStringList{err(QStringLiteral("no such member"))};
        // The record is flagged and not erased, so memberProfile() and deptRoot() can still report
        // it as removed.
        m->removed = true;
        m->tag = nextTag();
        // Places that were removed earlier keep their old tag, so only the ones removed now count
        // as changed.
        for (Place& p : m_places) {
            if (p.orgId == m->orgId && p.profileId == m->profileId && !p.removed) {
                p.removed = true;
                p.tag = nextTag();
            }
        }
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-login-status")) {
        // Both the profile and the number must be good before anything is written. A missing
        // status word fails the conversion and gives the usage line.
        Profile* p = profile(words.value(0));
        bool ok = false;
        const int status = words.value(1).toInt(&ok);
        if (!p || !ok)
            return QStringList{
                err(QStringLiteral("usage: org-login-status <profile-id> <status>"))};
        p->loginStatus = status;
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-limit")) {
        bool ok = false;
        const int limit = words.value(0).toInt(&ok);
        if (!ok)
            return QStringList{err(QStringLiteral("usage: org-limit <count>"))};
        // Read by creationRefusal() and joinByCode(). Lowering it ends no membership that already
        // exists.
        m_orgLimit = limit;
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-applications")) {
        // org-applications <org-id>: "<application-id>:<profile-id>:<join-status>" per application.
        QStringList out{kOk};
        // Decided applications are listed too. An organisation with one pending and one rejected
        // gives, for example, "OK A1:p1:0 A2:p2:-1"; an unknown organisation gives a bare "OK".
        for (const Application& a : m_applications) {
            if (a.orgId == words.value(0))
                out << QStringLiteral("%1:%2:%3").arg(a.id, a.profileId).arg(a.joinStatus);
        }
        return QStringList{out.join(u' ')};
    }
    // The helpers get the words without the verb, so index 0 is the first argument.
    if (verb == QLatin1String("org-decide"))
        return decideCommand(words);
    if (verb == QLatin1String("org-admin"))
        return adminCommand(words);
    if (verb == QLatin1String("org-admin-limit"))
        return adminLimitCommand(words);
    if (verb == QLatin1String("org-auth"))
        return authCommand(words);
    if (verb == QLatin1String("org-apply-limit")) {
        bool ok = false;
        const int limit = words.value(0).toInt(&ok);
        if (!ok)
            return QStringList{err(QStringLiteral("usage: org-apply-limit <count>"))};
        // Bounds one person's pending applications over all organisations together, as apply()
        // counts them. Those already pending stay.
        m_applyLimit = limit;
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-stats")) {
        // Removed memberships remain in m_members, so its size would count people who have left.
        int live = 0;
        for (const Member& m : m_members)
            live += !m.removed;
        return QStringList{QStringLiteral("OK orgs=%1 departments=%2 members=%3 profiles=%4")
                               .arg(m_orgs.size())
                               .arg(m_depts.size())
                               .arg(live)
                               .arg(m_profiles.size())};
    }
    return std::nullopt;
}
