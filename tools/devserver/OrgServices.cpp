/*
 * Answers the organisation requests of a client from records held in memory, which are filled once
 * from the seed. A request enters through handleIq(), which reads its table and passes the cells
 * to the method for that operation. Records become rows whose cells follow the column order of the
 * matching header, and item() weighs the rows against the client's tag before operate() and
 * answer() wrap and send them. All of this rests on one logical clock: whoever changes a record
 * must give it a fresh nextTag(), or clients holding a newer tag are not told of the change.
 */
#include "OrgServices+Private.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

using namespace OrgWire;

namespace {

// Fixed width with the largest unit first, so comparing two tags as plain strings also compares
// them in time. item() depends on that.
const QString TagFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

// Cells keep their blanks and empty cells keep their place, so column numbers stay right; trimming
// is left to Table::value(). A missing item or table gives an empty Table, from which value()
// reads empty strings.
Table OrgWire::readTable(const XMLElementPtr& item)
{
    Table table;
    if (!item)
        return table;
    // The first table is only the fallback: a request may put an empty table before the real one,
    // so the first table with children is preferred.
    XMLElementPtr t = item->elementForName(QStringLiteral("table"));
    for (const XMLElementPtr& child : item->elementsForName(QStringLiteral("table"))) {
        if (!child->children().isEmpty()) {
            t = child;
            break;
        }
    }
    if (!t)
        return table;
    if (const XMLElementPtr h = t->elementForName(QStringLiteral("h")))
        table.header = h->stringValue().split(u',');
    for (const XMLElementPtr& r : t->elementsForName(QStringLiteral("r")))
        table.rows << r->stringValue().split(u',');
    return table;
}

// The constructor makes the server the QObject parent. That is how the next call finds the same
// instance, and it is also what deletes it, so callers must not.
OrgServices& OrgServices::of(PlatformServer& server)
{
    if (auto* services = server.findChild<OrgServices*>(QString(), Qt::FindDirectChildrenOnly))
        return *services;
    return *new OrgServices(server);
}

// Only the limits go back; organisations, members, profiles and the tag clock keep their state.
void OrgServices::resetSwitches()
{
    m_orgLimit = DefaultOrgLimit;
    m_applyLimit = DefaultApplyLimit;
    m_adminLimit = DefaultAdminLimit;
}

// The seed is read through m_server, and the records go into containers that are already
// constructed when this body runs.
OrgServices::OrgServices(PlatformServer& server) : QObject(&server), m_server(server)
{
    loadSeed();
}

// Tags come from a counter and not from the wall clock, so the same order of changes gives the
// same tags in every run. Each call is one millisecond after the last: the first tag ends in
// 08:00:00.001, the 1500th in 08:00:01.500.
QString OrgServices::nextTag()
{
    static const QDateTime base =
        QDateTime::fromString(QStringLiteral("2026-01-01 08:00:00.000"), TagFormat);
    return base.addMSecs(++m_clock).toString(TagFormat);
}

// An empty or malformed tag fails to parse, and item() then sends the full list instead of a
// difference.
bool OrgServices::validTag(const QString& tag)
{
    return QDateTime::fromString(tag, TagFormat).isValid();
}

// The counter moves on with each try, so an id is not handed out twice even if no profile is added
// for it. Ids already in the map are stepped over: with 300001 taken, the first call gives 300002.
QString OrgServices::nextProfileId()
{
    int n = 300000 + m_nextId++;
    while (m_profiles.contains(QString::number(n)))
        n = 300000 + m_nextId++;
    return QString::number(n);
}

// The pointer leads into m_profiles, so a change made through it changes the stored profile and
// needs touch() to become visible as new. An unknown id gives null.
OrgServices::Profile* OrgServices::profile(const QString& profileId)
{
    auto it = m_profiles.find(profileId);
    return it == m_profiles.end() ? nullptr : &it.value();
}

// An empty number finds nobody; otherwise it would match the first profile stored without a phone.
// If two profiles share a number, the lower id in string order wins.
OrgServices::Profile* OrgServices::profileForPhone(const QString& phone)
{
    for (Profile& p : m_profiles) {
        if (!phone.isEmpty() && p.phone == phone)
            return &p;
    }
    return nullptr;
}

// An id that is already known is not an error: its phone, name and tag are replaced and its other
// fields stay as they were.
OrgServices::Profile& OrgServices::addProfile(const QString& profileId, const QString& phone,
                                              const QString& name)
{
    Profile& p = m_profiles[profileId];
    p.profileId = profileId;
    p.phone = phone;
    p.name = name;
    p.tag = nextTag();
    return p;
}

// The order matters. Accounts come first so that members can refer to their profiles, and each
// member is joined before being placed, because place() looks up the membership for its id.
void OrgServices::loadSeed()
{
    for (const Seed::Account& account : m_server.seed().accounts()) {
        Profile& p = addProfile(account.profileId, account.phone, account.nickName);
        p.sex = account.sex;
        p.loginStatus = account.fields.value(QLatin1String("loginStatus")).toInt(3);
        p.email = account.fields.value(QLatin1String("email")).toString();
        p.school = account.fields.value(QLatin1String("school")).toString();
        readProfileFields(p, account.fields);
    }
    const QJsonArray orgs =
        m_server.seed().document().value(QLatin1String("organisations")).toArray();
    for (const QJsonValue& value : orgs) {
        const QJsonObject o = value.toObject();
        Org org;
        org.id = o.value(QLatin1String("orgId")).toString();
        // An organisation without an id is dropped together with its departments and members.
        if (org.id.isEmpty())
            continue;
        org.name = o.value(QLatin1String("name")).toString();
        // Without an abbreviation the full name stands in.
        org.abbr = o.value(QLatin1String("abbr")).toString(org.name);
        org.type = o.value(QLatin1String("type")).toInt();
        org.agreeType = o.value(QLatin1String("agreeType")).toInt();
        org.joinCode = o.value(QLatin1String("joinCode")).toString();
        org.auth = o.value(QLatin1String("auth")).toInt(1);
        org.email = o.value(QLatin1String("email")).toString();
        org.description = o.value(QLatin1String("description")).toString();
        org.tag = nextTag();
        m_orgs.insert(org.id, org);
        for (const QJsonValue& d : o.value(QLatin1String("departments")).toArray()) {
            const QJsonObject dj = d.toObject();
            Dept dept;
            dept.id = dj.value(QLatin1String("deptId")).toString();
            dept.orgId = org.id;
            // A department that names no parent gets "0", the value by which rootOf() recognises a
            // root.
            dept.parentId = dj.value(QLatin1String("parentId")).toString(QStringLiteral("0"));
            dept.name = dj.value(QLatin1String("name")).toString();
            dept.weight = dj.value(QLatin1String("weight")).toInt();
            dept.tag = nextTag();
            if (!dept.id.isEmpty())
                m_depts.insert(dept.id, dept);
        }
        for (const QJsonValue& m : o.value(QLatin1String("members")).toArray()) {
            const QJsonObject mj = m.toObject();
            QString profileId = mj.value(QLatin1String("profileId")).toString();
            const QString phone = mj.value(QLatin1String("phone")).toString();
            // A member may be given by phone alone, but then the number must belong to a seeded
            // account; otherwise the entry is skipped.
            if (profileId.isEmpty()) {
                const Seed::Account* account = m_server.seed().accountForPhone(phone);
                if (!account)
                    continue;
                profileId = account->profileId;
            }
            // A member with an id but no account gets a small profile from the entry itself. A
            // profile that exists is left alone, so an account's own name and phone are not
            // overwritten.
            if (!profile(profileId)) {
                Profile& p =
                    addProfile(profileId, phone, mj.value(QLatin1String("name")).toString());
                p.sex = mj.value(QLatin1String("sex")).toInt();
            }
            // The name inside the organisation may differ from the profile's. The profile is sure
            // to exist here, as the step above adds a missing one.
            const QString name =
                mj.value(QLatin1String("remark")).toString(profile(profileId)->name);
            // The same person may be listed several times to sit in several departments. The first
            // entry creates the membership with its details; later ones add only a place.
            if (!membership(org.id, profileId)) {
                Member& joined =
                    join(org.id, profileId, name, mj.value(QLatin1String("identity")).toString());
                joined.telOffice = mj.value(QLatin1String("telOffice")).toString();
                joined.email = mj.value(QLatin1String("email")).toString();
                joined.childrenName = mj.value(QLatin1String("childrenName")).toString();
                joined.relationship = mj.value(QLatin1String("relationship")).toString();
            }
            const QString deptId = mj.value(QLatin1String("deptId")).toString();
            if (!deptId.isEmpty())
                place(org.id, deptId, profileId, mj.value(QLatin1String("duty")).toString());
        }
    }
}

// Removed memberships are returned too, which join() needs to revive them; a caller that wants a
// current member must check the flag. The pointer goes stale once m_members grows.
OrgServices::Member* OrgServices::membership(const QString& orgId, const QString& profileId)
{
    for (Member& m : m_members) {
        if (m.orgId == orgId && m.profileId == profileId)
            return &m;
    }
    return nullptr;
}

// Someone who left and returns gets the old record back, with its member id, name and identity;
// the name and identity passed in are then ignored. The returned reference holds only until the
// next member is appended.
OrgServices::Member& OrgServices::join(const QString& orgId, const QString& profileId,
                                       const QString& name, const QString& identity)
{
    if (Member* existing = membership(orgId, profileId)) {
        existing->removed = false;
        existing->tag = nextTag();
        return *existing;
    }
    Member m;
    // The number comes from the list size, so ids stay unique only while members are flagged as
    // removed and not erased. With four entries the next id is m5.
    m.memberId = QStringLiteral("m%1").arg(m_members.size() + 1);
    m.orgId = orgId;
    m.profileId = profileId;
    m.name = name;
    m.identity = identity;
    m.tag = nextTag();
    m_members << m;
    return m_members.last();
}

// Each call appends a place, without looking for an equal one or checking that the department
// exists. Without a membership the member id stays empty, so join() should come first.
OrgServices::Place& OrgServices::place(const QString& orgId, const QString& deptId,
                                       const QString& profileId, const QString& duty)
{
    const Member* m = membership(orgId, profileId);
    Place p;
    p.id = QStringLiteral("md%1").arg(m_places.size() + 1);
    p.orgId = orgId;
    p.memberId = m ? m->memberId : QString();
    p.profileId = profileId;
    p.deptId = deptId;
    p.duty = duty;
    p.tag = nextTag();
    m_places << p;
    return m_places.last();
}

// With several roots the first by department id in string order is taken; without any the result
// is empty.
QString OrgServices::rootOf(const QString& orgId) const
{
    for (const Dept& d : m_depts) {
        if (d.orgId == orgId && d.parentId == QLatin1String("0") && !d.removed)
            return d.id;
    }
    return QString();
}

int OrgServices::memberCount(const QString& orgId) const
{
    int n = 0;
    // The comparison yields 0 or 1, so only live members of this organisation add to the sum.
    for (const Member& m : m_members)
        n += m.orgId == orgId && !m.removed;
    return n;
}

// Walks the tree breadth first from a parent-to-children index built on each call. With B and C
// under A, and D under B, A gives B, C, D. The department itself is left out, and removed ones are
// not filtered.
QStringList OrgServices::subtree(const QString& deptId) const
{
    QHash<QString, QStringList> children;
    for (const Dept& d : m_depts)
        children[d.parentId] << d.id;
    QStringList out;
    QStringList todo = children.value(deptId);
    // The start counts as seen, so parent links that form a ring neither loop for ever nor list
    // the department below itself.
    QSet<QString> seen{deptId};
    while (!todo.isEmpty()) {
        const QString id = todo.takeFirst();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        out << id;
        todo << children.value(id);
    }
    return out;
}

// The cells must keep the order and number of ProfileHeader, as a client can tell them apart only
// by position; the empty string holds the place of "tel". Free text passes through clean() because
// a comma would shift the cells after it.
OrgServices::Row OrgServices::profileRow(const Profile& p) const
{
    return {{p.profileId, p.profileId, clean(p.avatar), clean(p.name), clean(p.email),
             QString::number(p.sex), p.phone, p.birthday, QString(), clean(p.address),
             clean(p.area), clean(p.hometown), clean(p.school), QString::number(p.type),
             QStringLiteral("1"), p.tag, QStringLiteral("qr-") + p.profileId, QStringLiteral("0")},
            p.tag,
            false};
}

// Follows MemberHeader. The number and the three call columns are empty and calling is marked "0".
// The removed flag travels along so that item() can hide the row or report it as gone.
OrgServices::Row OrgServices::memberRow(const Member& m) const
{
    return {{m.memberId, m.orgId, m.profileId, QString(), clean(m.name), clean(m.email),
             m.telOffice, QString(), QString(), QString(), QStringLiteral("0"), clean(m.identity),
             clean(m.childrenName), clean(m.relationship)},
            m.tag,
            m.removed};
}

// Follows PlaceHeader, with the department's own name as the path. An unknown department id yields
// a default Dept and so an empty name.
OrgServices::Row OrgServices::placeRow(const Place& p) const
{
    const Dept d = m_depts.value(p.deptId);
    return {{p.id, p.orgId, p.memberId, p.profileId, p.deptId, clean(p.duty), QStringLiteral("1"),
             QString::number(p.weight), clean(d.name)},
            p.tag,
            p.removed};
}

OrgServices::Row OrgServices::deptRow(const Dept& d) const
{
    // A department counts the people placed in it or anywhere below it, each once.
    const QStringList below = subtree(d.id);
    // subtree() leaves out the department itself, so it is added back. Collecting profile ids in a
    // set counts someone placed in both a department and its child once.
    QSet<QString> area(below.begin(), below.end());
    area.insert(d.id);
    QSet<QString> people;
    for (const Place& p : m_places) {
        if (!p.removed && area.contains(p.deptId))
            people.insert(p.profileId);
    }
    const qsizetype count = people.size();
    return {{d.id, d.orgId, d.parentId, clean(d.name), QStringLiteral("1"),
             QString::number(d.weight), clean(d.name), QString::number(count)},
            d.tag,
            d.removed};
}

// Follows OrgHeader. The member count is worked out afresh for each row, and the row is not marked
// removed because an Org has no such flag.
OrgServices::Row OrgServices::orgRow(const Org& o) const
{
    return {{o.id, clean(o.name), clean(o.abbr), QString::number(o.type), o.logo, clean(o.email),
             o.web, clean(o.description), QString::number(o.agreeType),
             QString::number(memberCount(o.id)), QString(), QString(), QString::number(o.auth)},
            o.tag,
            false};
}

// Rows are joined before escaping, so a comma inside a cell can no longer be told from a
// separator; cells must be cleaned beforehand. No rows still give a table with its header.
QString OrgServices::table(const QString& header, const QList<QStringList>& rows)
{
    QString out = QStringLiteral("<table><h>") + esc(header) + QStringLiteral("</h>");
    for (const QStringList& row : rows)
        out += QStringLiteral("<r>") + esc(row.join(u',')) + QStringLiteral("</r>");
    return out + QStringLiteral("</table>");
}

// Suppose two rows have tags ending in .005 and .009. A client that sends .005 gets "206" with the
// second row only, one that sends .009 gets "204" without a table, and one without a valid tag
// gets "200" with both, if neither is removed.
QString OrgServices::item(const QString& header, const QList<Row>& rows, const QString& sentTag,
                          QString* status)
{
    QString tag;
    // Removed rows count here as well, so a removal alone is enough to make the list newer than
    // the client's tag.
    for (const Row& row : rows)
        tag = qMax(tag, row.tag);
    const bool incremental = validTag(sentTag);
    QList<QStringList> out;
    QString st;
    if (incremental && tag <= sentTag) {
        st = QStringLiteral("204");
    } else if (incremental) {
        st = QStringLiteral("206");
        for (const Row& row : rows) {
            // The flag is appended to a copy, so the caller's row keeps its original cells.
            if (row.tag > sentTag)
                out << (QStringList(row.values)
                        << (row.removed ? QStringLiteral("-1") : QStringLiteral("1")));
        }
    } else {
        st = QStringLiteral("200");
        for (const Row& row : rows) {
            if (!row.removed)
                out << row.values;
        }
    }
    if (status)
        *status = st;
    // The extra column must appear exactly when the rows carry the extra cell, which is the "206"
    // case.
    const QString h = st == QLatin1String("206") ? header + QStringLiteral(",modify-flag") : header;
    // With no rows at all, a valid tag is sent back unchanged so that the client keeps its
    // position. The three texts go into one arg() call, so a "%1" inside the table's data is not
    // taken for a placeholder.
    return QStringLiteral("<item status='%1' etag='%2'>%3</item>")
        .arg(st, tag.isEmpty() && incremental ? sentTag : tag,
             st == QLatin1String("204") ? QString() : table(h, out));
}

// Both parts are inserted as they are, so values in them must already be escaped.
QString OrgServices::operate(const QString& attributes, const QString& items) const
{
    return QStringLiteral("<operate xmlns='jabber:iq:group' %1>%2</operate>")
        .arg(attributes, items);
}

// The request's id is copied so that the client can match the reply, and its sender becomes the
// addressee. A payload that does not parse to an element leaves the reply without a child.
void OrgServices::answer(StreamConnection& stream, const XMLElementPtr& iq, const QString& payload)
{
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    reply->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    reply->setAttribute(QStringLiteral("from"), QStringLiteral("group.q"));
    if (!iq->attribute(QStringLiteral("from")).isEmpty())
        reply->setAttribute(QStringLiteral("to"), iq->attribute(QStringLiteral("from")));
    if (const XMLElementPtr child = XMLElement::parse(payload))
        reply->addChild(child);
    stream.sendElement(reply);
}

// The status is the same for every refusal; the code is what tells them apart. The refusal is also
// recorded with the stream's id.
void OrgServices::error(StreamConnection& stream, const XMLElementPtr& iq, const QString& code,
                        const QString& text)
{
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    reply->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    reply->setAttribute(QStringLiteral("from"), QStringLiteral("group.q"));
    XMLElementPtr e = XMLElement::create(QStringLiteral("error"));
    e->setAttribute(QStringLiteral("code"), code);
    e->setAttribute(QStringLiteral("status"), QStringLiteral("403"));
    e->setAttribute(QStringLiteral("text"), text);
    e->setAttribute(QStringLiteral("desp"), text);
    reply->addChild(e);
    stream.sendElement(reply);
    m_server.record(QStringLiteral("org-error %1 %2").arg(stream.id(), code));
}

// False means that the request is not for this service and nothing was sent, so the caller may
// offer it elsewhere. True means that it was taken, even if the answer was an error.
bool OrgServices::handleIq(StreamConnection& stream, const XMLElementPtr& iq)
{
    if (iq->attribute(QStringLiteral("to")) != QLatin1String("group.q"))
        return false;
    const XMLElementPtr op =
        iq->elementForName(QStringLiteral("operate"), QStringLiteral("jabber:iq:group"));
    if (!op)
        return false;
    // The one operation outside the "org" app, so it has to be tested before other apps are turned
    // away.
    if (op->attribute(QStringLiteral("app")) == QLatin1String("profile") &&
        op->attribute(QStringLiteral("oper")) == QLatin1String("get-profile-summary")) {
        profileSummary(stream, iq);
        return true;
    }
    if (op->attribute(QStringLiteral("app")) != QLatin1String("org"))
        return false;
    const QString oper = op->attribute(QStringLiteral("oper")).trimmed();
    const XMLElementPtr first = op->elementForName(QStringLiteral("item"));
    const Table t = readTable(first);
    const QString sentTag = first ? first->attribute(QStringLiteral("etag")) : QString();
    // The raw first row, for operations that need several cells. It is not trimmed, unlike
    // t.value(), and is an empty list when the request has no rows.
    const QStringList values = t.rows.value(0);
    if (oper == QLatin1String("get-login-status")) {
        QVariantMap row;
        row.insert(QStringLiteral("profile-id"), t.value(0, 0));
        loginStatus(stream, iq, row);
    } else if (oper == QLatin1String("get-member-profile")) {
        memberProfile(stream, iq, t.value(0, 0), false, sentTag);
    } else if (oper == QLatin1String("get-member-mobile")) {
        memberProfile(stream, iq, t.value(0, 0), true, QString());
    } else if (oper == QLatin1String("get-dept-root")) {
        deptRoot(stream, iq, t.value(0, 0), sentTag);
    } else if (oper == QLatin1String("get-all-member-summary-dept")) {
        deptSummary(stream, iq, t.value(0, 0), sentTag);
    } else if (oper == QLatin1String("get-org") || oper == QLatin1String("get-org-summary")) {
        // Several organisations can be asked for at once, one per row, where the other lookups
        // here read only the first row.
        QStringList ids;
        for (const QStringList& r : t.rows)
            ids << r.value(0).trimmed();
        orgDetail(stream, iq, ids, oper == QLatin1String("get-org-summary"));
    } else if (oper == QLatin1String("search-profile")) {
        searchProfiles(stream, iq, t);
    } else if (oper == QLatin1String("search-org-summary")) {
        searchOrgs(stream, iq, values);
    } else if (oper == QLatin1String("add-member-apply")) {
        apply(stream, iq, values);
    } else if (oper == QLatin1String("get-member-apply-info")) {
        applications(stream, iq, t.value(0, 0));
    } else if (oper == QLatin1String("add-org-join")) {
        createOrg(stream, iq, op->attribute(QStringLiteral("user")), values);
    } else if (oper == QLatin1String("add-member-join")) {
        joinByCodeChecked(stream, iq, op, values);
    } else if (oper == QLatin1String("remove-member-join")) {
        quitOrg(stream, iq, op, t.value(0, 0));
    } else if (oper == QLatin1String("modify-member")) {
        // Takes the whole element because modifyMember() picks its table by its own rule, the last
        // complete one and not the first filled one.
        modifyMember(stream, iq, op);
    } else if (oper == QLatin1String("modify-member-join") ||
               oper == QLatin1String("modify-member-apply")) {
        // An agreement is "agree-member" with "modify-member-join", a refusal "reject-member"
        // with "modify-member-apply"; any other pairing decides nothing.
        const QString ser = op->attribute(QStringLiteral("ser"));
        const bool agree = oper == QLatin1String("modify-member-join");
        if (ser != (agree ? QLatin1String("agree-member") : QLatin1String("reject-member")) ||
            iq->attribute(QStringLiteral("type")) != QLatin1String("set")) {
            error(stream, iq, QStringLiteral("0070712"), QStringLiteral("no such answer"));
            m_server.record(QStringLiteral("org decide refused ser=%1 oper=%2").arg(ser, oper));
        } else {
            decide(stream, iq, t.value(0, 0).trimmed(), agree);
        }
    } else {
        // An unknown operation is handed back unanswered.
        return false;
    }
    return true;
}
