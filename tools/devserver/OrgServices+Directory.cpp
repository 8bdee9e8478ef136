// The organisation service's look-ups: login status, member profiles, the department tree,
// organisations and profile summaries.

#include "OrgServices+Private.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

#include <QtCore/QSet>

using namespace OrgWire;

// An unknown profile is answered with status 200 on the operation and 404 on its item, and leaves
// no record. The counts are worked out anew from the lists at each request, so they follow a
// decision or a removal at once.
void OrgServices::loginStatus(StreamConnection& stream, const XMLElementPtr& iq,
                              const QVariantMap& row)
{
    const Profile* p = profile(row.value(QStringLiteral("profile-id")).toString());
    if (!p) {
        answer(stream, iq,
               operate(QStringLiteral("status='200'"), QStringLiteral("<item status='404'/>")));
        return;
    }
    // adminOrg stays empty for someone who administers nothing. With several such organisations it
    // holds the last one in list order.
    int admin = 0, joined = 0, applied = 0;
    QString adminOrg;
    for (const Member& m : m_members) {
        if (m.profileId != p->profileId || m.removed)
            continue;
        ++joined;
        if (m.identity == QStringLiteral("管理员")) {
            ++admin;
            adminOrg = m.orgId;
        }
    }
    // Only pending applications count; an agreed (1) or rejected (-1) one drops out.
    for (const Application& a : m_applications)
        applied += a.profileId == p->profileId && a.joinStatus == 0;
    // The values must keep the header's order, where applications come before memberships. Login
    // status 1 with two memberships, one of them as administrator of 980007, and one pending
    // application gives 1, 1, 1, 2, 980007.
    const QString items =
        QStringLiteral("<item status='200'>%1</item>")
            .arg(table(QStringLiteral("login-status,admin-count,apply-count,"
                                      "join-count,admin-org"),
                       {{QString::number(p->loginStatus), QString::number(admin),
                         QString::number(applied), QString::number(joined), adminOrg}}));
    answer(stream, iq, operate(QStringLiteral("status='200'"), items));
    m_server.record(
        QStringLiteral("org get-login-status %1 %2").arg(p->profileId).arg(p->loginStatus));
}

// The key is a phone number or a profile id, depending on byMobile. The data attribute echoes a
// profile id even if it is unknown, but for a phone it carries the id that was found, or nothing
// when there is none.
void OrgServices::memberProfile(StreamConnection& stream, const XMLElementPtr& iq,
                                const QString& key, bool byMobile, const QString& sentTag)
{
    const Profile* p = byMobile ? profileForPhone(key) : profile(key);
    const QString data = esc(byMobile ? (p ? p->profileId : QString()) : key);
    if (!p) {
        answer(stream, iq,
               operate(QStringLiteral("status='200' data='%1'").arg(data),
                       QStringLiteral("<item status='404'/>")));
        m_server.record(QStringLiteral("org get-member-profile %1 404").arg(key));
        return;
    }
    // Removed memberships and places are collected as well, since their rows are how a terminal
    // learns that they ended. They span all the organisations of the person.
    QList<Row> members, places;
    for (const Member& m : m_members) {
        if (m.profileId == p->profileId)
            members << memberRow(m);
    }
    for (const Place& pl : m_places) {
        if (pl.profileId == p->profileId)
            places << placeRow(pl);
    }
    // Each item() call writes its status into a string of its own, so the record below does not
    // depend on the order in which the operands of + are evaluated.
    QString s0, s1, s2;
    const QString items = item(ProfileHeader, {profileRow(*p)}, sentTag, &s0) +
                          item(MemberHeader, members, sentTag, &s1) +
                          item(PlaceHeader, places, sentTag, &s2);
    answer(stream, iq, operate(QStringLiteral("status='200' data='%1'").arg(data), items));
    m_server.record(
        QStringLiteral("org get-member-profile %1 %2,%3,%4").arg(p->profileId, s0, s1, s2));
}

// Gives one row for each membership of the person, so two organisations give two roots.
void OrgServices::deptRoot(StreamConnection& stream, const XMLElementPtr& iq,
                           const QString& profileId, const QString& sentTag)
{
    QList<Row> rows;
    for (const Member& m : m_members) {
        if (m.profileId != profileId)
            continue;
        const QString rootId = rootOf(m.orgId);
        // An organisation without a root department is passed over instead of adding an empty row.
        if (rootId.isEmpty())
            continue;
        // The row is a copy that speaks for this person's membership as well as for the
        // department. With a department tag of 5 and a membership tag of 9 it carries 9, so a join
        // or removal shows although the department did not change. Leaving marks the root removed
        // for this person only.
        Row row = deptRow(m_depts.value(rootId));
        row.tag = qMax(row.tag, m.tag);
        row.removed = row.removed || m.removed;
        rows << row;
    }
    QString status;
    const QString items = item(DeptHeader, rows, sentTag, &status);
    answer(stream, iq, operate(QStringLiteral("status='200'"), items));
    m_server.record(QStringLiteral("org get-dept-root %1 %2").arg(profileId, status));
}

// Answers with five blocks in a fixed order: the departments below, the department itself, the
// people, their memberships and their places. Here an unknown department puts 404 on the operation
// itself, without any item.
void OrgServices::deptSummary(StreamConnection& stream, const XMLElementPtr& iq,
                              const QString& deptId, const QString& sentTag)
{
    if (!m_depts.contains(deptId)) {
        answer(stream, iq,
               operate(QStringLiteral("status='404' data='%1'").arg(esc(deptId)), QString()));
        m_server.record(QStringLiteral("org get-all-member-summary-dept %1 404").arg(deptId));
        return;
    }
    const Dept self = m_depts.value(deptId);
    // The subtree supplies the first block, and the department's own row goes separately into the
    // second. The set adds deptId so that people placed directly in the department are found too.
    const QStringList below = subtree(deptId);
    const QSet<QString> area = QSet<QString>(below.begin(), below.end()) << deptId;
    QList<Row> depts, selfRow{deptRow(self)}, users, members, places;
    for (const QString& id : below)
        depts << deptRow(m_depts.value(id));
    // Someone with several places in the area must still appear once, so rows are gathered by
    // profile id. The map also hands them out sorted by that id.
    QMap<QString, Row> userRows;
    for (const Place& pl : m_places) {
        if (!area.contains(pl.deptId))
            continue;
        // The place is listed before the profile is looked up, so it is reported even if its
        // person has no profile. Removed places are included.
        places << placeRow(pl);
        const Profile* p = profile(pl.profileId);
        if (!p)
            continue;
        auto it = userRows.find(p->profileId);
        if (it == userRows.end()) {
            // The removed flag is taken from the place, because this list tells who is in the
            // area, not whether the profile exists.
            Row row = profileRow(*p);
            row.removed = pl.removed;
            row.tag = qMax(row.tag, pl.tag);
            userRows.insert(p->profileId, row);
        } else {
            // A person counts as removed only if all of his places in the area are. A removed
            // place with tag 9 and a live one with tag 4 leave him present, with a tag of at least
            // 9, so the change is still seen.
            it->removed = it->removed && pl.removed;
            it->tag = qMax(it->tag, pl.tag);
        }
    }
    users = userRows.values();
    // A person may belong to other organisations too; only the membership in this department's
    // organisation is sent.
    for (const Member& m : m_members) {
        if (m.orgId == self.orgId && userRows.contains(m.profileId))
            members << memberRow(m);
    }
    // The list gets its full size first, because item() writes through pointers to its elements
    // and growing it could move them.
    QStringList statuses(5);
    const QString items = item(DeptHeader, depts, sentTag, &statuses[0]) +
                          item(DeptHeader, selfRow, sentTag, &statuses[1]) +
                          item(ProfileHeader, users, sentTag, &statuses[2]) +
                          item(MemberHeader, members, sentTag, &statuses[3]) +
                          item(PlaceHeader, places, sentTag, &statuses[4]);
    answer(stream, iq, operate(QStringLiteral("status='200' data='%1'").arg(esc(deptId)), items));
    m_server.record(
        QStringLiteral("org get-all-member-summary-dept %1 %2").arg(deptId, statuses.join(u',')));
}

// Rows follow the order of the requested ids and unknown ids are left out, so the answer may have
// fewer rows than the request. The summary flag must choose the row and the header alike, or the
// columns would not fit their names.
void OrgServices::orgDetail(StreamConnection& stream, const XMLElementPtr& iq,
                            const QStringList& ids, bool summary)
{
    QList<QStringList> rows;
    for (const QString& id : ids) {
        // Without this test the [] below would insert an empty organisation for an unknown id.
        if (!m_orgs.contains(id))
            continue;
        const Org& o = m_orgs[id];
        if (summary)
            rows << QStringList{o.id, clean(o.name), o.logo, QString::number(o.agreeType),
                                QString::number(memberCount(o.id))};
        else
            rows << orgRow(o).values;
    }
    const QString header =
        summary ? QStringLiteral("org-id,name,logo,agree-type,mbr-count") : OrgHeader;
    answer(stream, iq,
           operate(QStringLiteral("status='200'"),
                   QStringLiteral("<item status='200'>%1</item>").arg(table(header, rows))));
    m_server.record(
        QStringLiteral("org %1 %2")
            .arg(summary ? QStringLiteral("get-org-summary") : QStringLiteral("get-org"),
                 ids.join(u';')));
}

// Answers each requested item with one item in the same order. An unknown profile gives a table
// without rows instead of being left out, so the answers still line up with the requests. Only the
// first cell of each requested table is read.
void OrgServices::profileSummary(StreamConnection& stream, const XMLElementPtr& iq)
{
    const XMLElementPtr op = iq->children().value(0);
    QString items;
    for (const XMLElementPtr& it : op->elementsForName(QStringLiteral("item"))) {
        const Table t = readTable(it);
        QList<QStringList> rows;
        if (const Profile* p = profile(t.value(0, 0)))
            rows << QStringList{p->profileId, clean(p->avatar), clean(p->name),
                                QString::number(p->sex), QString::number(p->type)};
        items += QStringLiteral("<item status='200'>%1</item>")
                     .arg(table(QStringLiteral("profile-id,avatar,name,sex,type"), rows));
    }
    answer(stream, iq,
           QStringLiteral("<operate xmlns='jabber:iq:group' status='200'>%1</operate>").arg(items));
}
