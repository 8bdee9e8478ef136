#include "OrgServices.h"

#include "ControlChannel.h"
#include "PlatformServer.h"
#include "StreamConnection.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace {

const QString kOk = QStringLiteral("OK");
const QString TagFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QString esc(const QString& text)
{
    return text.toHtmlEscaped().replace(u'\'', QLatin1String("&apos;"));
}

QString err(const QString& message)
{
    return QStringLiteral("ERR ") + message;
}

// The header and rows of the first table of an element (the request's own, never the client's
// reader).
struct Table
{
    QStringList header;
    QList<QStringList> rows;
    QString value(int row, int column) const { return rows.value(row).value(column).trimmed(); }
};

Table readTable(const XMLElementPtr& item)
{
    Table table;
    if (!item)
        return table;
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

QString clean(QString value)
{
    value.replace(u',', QChar(0xFF0C));
    return value;
}

} // namespace

OrgServices& OrgServices::of(PlatformServer& server)
{
    if (auto* services = server.findChild<OrgServices*>(QString(), Qt::FindDirectChildrenOnly))
        return *services;
    return *new OrgServices(server);
}

void OrgServices::resetSwitches()
{
    m_orgLimit = DefaultOrgLimit;
    m_applyLimit = DefaultApplyLimit;
}

OrgServices::OrgServices(PlatformServer& server) : QObject(&server), m_server(server)
{
    loadSeed();
}

QString OrgServices::nextTag()
{
    static const QDateTime base =
        QDateTime::fromString(QStringLiteral("2026-01-01 08:00:00.000"), TagFormat);
    return base.addMSecs(++m_clock).toString(TagFormat);
}

bool OrgServices::validTag(const QString& tag)
{
    return QDateTime::fromString(tag, TagFormat).isValid();
}

QString OrgServices::nextProfileId()
{
    int n = 300000 + m_nextId++;
    while (m_profiles.contains(QString::number(n)))
        n = 300000 + m_nextId++;
    return QString::number(n);
}

OrgServices::Profile* OrgServices::profile(const QString& profileId)
{
    auto it = m_profiles.find(profileId);
    return it == m_profiles.end() ? nullptr : &it.value();
}

OrgServices::Profile* OrgServices::profileForPhone(const QString& phone)
{
    for (Profile& p : m_profiles) {
        if (!phone.isEmpty() && p.phone == phone)
            return &p;
    }
    return nullptr;
}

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

void OrgServices::loadSeed()
{
    for (const Seed::Account& account : m_server.seed().accounts()) {
        Profile& p = addProfile(account.profileId, account.phone, account.nickName);
        p.sex = account.sex;
        p.loginStatus = account.fields.value(QLatin1String("loginStatus")).toInt(3);
        p.email = account.fields.value(QLatin1String("email")).toString();
        p.school = account.fields.value(QLatin1String("school")).toString();
    }
    const QJsonArray orgs =
        m_server.seed().document().value(QLatin1String("organisations")).toArray();
    for (const QJsonValue& value : orgs) {
        const QJsonObject o = value.toObject();
        Org org;
        org.id = o.value(QLatin1String("orgId")).toString();
        if (org.id.isEmpty())
            continue;
        org.name = o.value(QLatin1String("name")).toString();
        org.abbr = o.value(QLatin1String("abbr")).toString(org.name);
        org.type = o.value(QLatin1String("type")).toInt();
        org.agreeType = o.value(QLatin1String("agreeType")).toInt();
        org.joinCode = o.value(QLatin1String("joinCode")).toString();
        org.email = o.value(QLatin1String("email")).toString();
        org.description = o.value(QLatin1String("description")).toString();
        org.tag = nextTag();
        m_orgs.insert(org.id, org);
        for (const QJsonValue& d : o.value(QLatin1String("departments")).toArray()) {
            const QJsonObject dj = d.toObject();
            Dept dept;
            dept.id = dj.value(QLatin1String("deptId")).toString();
            dept.orgId = org.id;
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
            if (profileId.isEmpty()) {
                const Seed::Account* account = m_server.seed().accountForPhone(phone);
                if (!account)
                    continue;
                profileId = account->profileId;
            }
            if (!profile(profileId)) {
                Profile& p =
                    addProfile(profileId, phone, mj.value(QLatin1String("name")).toString());
                p.sex = mj.value(QLatin1String("sex")).toInt();
            }
            const QString name =
                mj.value(QLatin1String("remark")).toString(profile(profileId)->name);
            if (!membership(org.id, profileId))
                join(org.id, profileId, name, mj.value(QLatin1String("identity")).toString());
            const QString deptId = mj.value(QLatin1String("deptId")).toString();
            if (!deptId.isEmpty())
                place(org.id, deptId, profileId, mj.value(QLatin1String("duty")).toString());
        }
    }
}

OrgServices::Member* OrgServices::membership(const QString& orgId, const QString& profileId)
{
    for (Member& m : m_members) {
        if (m.orgId == orgId && m.profileId == profileId)
            return &m;
    }
    return nullptr;
}

OrgServices::Member& OrgServices::join(const QString& orgId, const QString& profileId,
                                       const QString& name, const QString& identity)
{
    if (Member* existing = membership(orgId, profileId)) {
        existing->removed = false;
        existing->tag = nextTag();
        return *existing;
    }
    Member m;
    m.memberId = QStringLiteral("m%1").arg(m_members.size() + 1);
    m.orgId = orgId;
    m.profileId = profileId;
    m.name = name;
    m.identity = identity;
    m.tag = nextTag();
    m_members << m;
    return m_members.last();
}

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
    for (const Member& m : m_members)
        n += m.orgId == orgId && !m.removed;
    return n;
}

QStringList OrgServices::subtree(const QString& deptId) const
{
    QHash<QString, QStringList> children;
    for (const Dept& d : m_depts)
        children[d.parentId] << d.id;
    QStringList out;
    QStringList todo = children.value(deptId);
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

OrgServices::Row OrgServices::profileRow(const Profile& p) const
{
    return {{p.profileId, p.profileId, clean(p.avatar), clean(p.name), clean(p.email),
             QString::number(p.sex), p.phone, p.birthday, QString(), clean(p.address), QString(),
             clean(p.hometown), clean(p.school), QString::number(p.type), QStringLiteral("1"),
             p.tag, QStringLiteral("qr-") + p.profileId, QStringLiteral("0")},
            p.tag,
            false};
}
const QString ProfileHeader = QStringLiteral(
    "profile-id,user-name,avatar,name,email,sex,mobile,birthday,tel,address,area,hometown,school,"
    "type,actived,modify-time,qr-code,invalid");

OrgServices::Row OrgServices::memberRow(const Member& m) const
{
    return {{m.memberId, m.orgId, m.profileId, QString(), clean(m.name), clean(m.email),
             m.telOffice, QString(), QString(), QString(), QStringLiteral("0"), clean(m.identity),
             QString(), QString()},
            m.tag,
            m.removed};
}
const QString MemberHeader =
    QStringLiteral("member-id,org-id,profile-id,no,name,email,tel-office,call-number,"
                   "answer-number,call-userid,enable-call,identity-name,children-name,"
                   "childeren-relationship");

OrgServices::Row OrgServices::placeRow(const Place& p) const
{
    const Dept d = m_depts.value(p.deptId);
    return {{p.id, p.orgId, p.memberId, p.profileId, p.deptId, clean(p.duty), QStringLiteral("1"),
             QString::number(p.weight), clean(d.name)},
            p.tag,
            p.removed};
}
const QString PlaceHeader = QStringLiteral(
    "member-dept-id,org-id,member-id,profile-id,dept-id,duty-name,duty-type,weight,path-name");

OrgServices::Row OrgServices::deptRow(const Dept& d) const
{
    int count = 0;
    for (const Place& p : m_places)
        count += p.deptId == d.id && !p.removed;
    return {{d.id, d.orgId, d.parentId, clean(d.name), QStringLiteral("1"),
             QString::number(d.weight), clean(d.name), QString::number(count)},
            d.tag,
            d.removed};
}
const QString DeptHeader =
    QStringLiteral("dept-id,org-id,parent-id,name,type,weight,path-name,count");

OrgServices::Row OrgServices::orgRow(const Org& o) const
{
    return {{o.id, clean(o.name), clean(o.abbr), QString::number(o.type), o.logo, clean(o.email),
             o.web, clean(o.description), QString::number(o.agreeType),
             QString::number(memberCount(o.id)), QString(), QString(), QString::number(o.auth)},
            o.tag,
            false};
}
const QString OrgHeader = QStringLiteral("org-id,name,abbr-name,type,logo,email,web-address,"
                                         "description,agree-type,mbr-count,call-orgid,"
                                         "call-orgpwd,auth");

QString OrgServices::table(const QString& header, const QList<QStringList>& rows)
{
    QString out = QStringLiteral("<table><h>") + esc(header) + QStringLiteral("</h>");
    for (const QStringList& row : rows)
        out += QStringLiteral("<r>") + esc(row.join(u',')) + QStringLiteral("</r>");
    return out + QStringLiteral("</table>");
}

QString OrgServices::item(const QString& header, const QList<Row>& rows, const QString& sentTag,
                          QString* status)
{
    QString tag;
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
    const QString h = st == QLatin1String("206") ? header + QStringLiteral(",modify-flag") : header;
    return QStringLiteral("<item status='%1' etag='%2'>%3</item>")
        .arg(st, tag.isEmpty() && incremental ? sentTag : tag,
             st == QLatin1String("204") ? QString() : table(h, out));
}

QString OrgServices::operate(const QString& attributes, const QString& items) const
{
    return QStringLiteral("<operate xmlns='jabber:iq:group' %1>%2</operate>")
        .arg(attributes, items);
}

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

bool OrgServices::handleIq(StreamConnection& stream, const XMLElementPtr& iq)
{
    if (iq->attribute(QStringLiteral("to")) != QLatin1String("group.q"))
        return false;
    const XMLElementPtr op =
        iq->elementForName(QStringLiteral("operate"), QStringLiteral("jabber:iq:group"));
    if (!op)
        return false;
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
        QStringList ids;
        for (const QStringList& r : t.rows)
            ids << r.value(0).trimmed();
        orgDetail(stream, iq, ids, oper == QLatin1String("get-org-summary"));
    } else if (oper == QLatin1String("search-org-summary")) {
        searchOrgs(stream, iq, values);
    } else if (oper == QLatin1String("add-member-apply")) {
        apply(stream, iq, values);
    } else if (oper == QLatin1String("get-member-apply-info")) {
        applications(stream, iq, t.value(0, 0));
    } else if (oper == QLatin1String("add-org-join")) {
        createOrg(stream, iq, op->attribute(QStringLiteral("user")), values);
    } else if (oper == QLatin1String("add-member-join")) {
        joinByCode(stream, iq, values);
    } else if (oper == QLatin1String("modify-member-join") ||
               oper == QLatin1String("modify-member-apply")) {
        decide(stream, iq, t.value(0, 0).trimmed(),
               op->attribute(QStringLiteral("ser")) == QLatin1String("agree-member"));
    } else {
        return false;
    }
    return true;
}

void OrgServices::loginStatus(StreamConnection& stream, const XMLElementPtr& iq,
                              const QVariantMap& row)
{
    const Profile* p = profile(row.value(QStringLiteral("profile-id")).toString());
    if (!p) {
        answer(stream, iq,
               operate(QStringLiteral("status='200'"), QStringLiteral("<item status='404'/>")));
        return;
    }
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
    for (const Application& a : m_applications)
        applied += a.profileId == p->profileId && a.joinStatus == 0;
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
    QList<Row> members, places;
    for (const Member& m : m_members) {
        if (m.profileId == p->profileId)
            members << memberRow(m);
    }
    for (const Place& pl : m_places) {
        if (pl.profileId == p->profileId)
            places << placeRow(pl);
    }
    QString s0, s1, s2;
    const QString items = item(ProfileHeader, {profileRow(*p)}, sentTag, &s0) +
                          item(MemberHeader, members, sentTag, &s1) +
                          item(PlaceHeader, places, sentTag, &s2);
    answer(stream, iq, operate(QStringLiteral("status='200' data='%1'").arg(data), items));
    m_server.record(
        QStringLiteral("org get-member-profile %1 %2,%3,%4").arg(p->profileId, s0, s1, s2));
}

void OrgServices::deptRoot(StreamConnection& stream, const XMLElementPtr& iq,
                           const QString& profileId, const QString& sentTag)
{
    QList<Row> rows;
    for (const Member& m : m_members) {
        if (m.profileId != profileId)
            continue;
        const QString rootId = rootOf(m.orgId);
        if (rootId.isEmpty())
            continue;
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
    const QStringList below = subtree(deptId);
    const QSet<QString> area = QSet<QString>(below.begin(), below.end()) << deptId;
    QList<Row> depts, selfRow{deptRow(self)}, users, members, places;
    for (const QString& id : below)
        depts << deptRow(m_depts.value(id));
    QMap<QString, Row> userRows;
    for (const Place& pl : m_places) {
        if (!area.contains(pl.deptId))
            continue;
        places << placeRow(pl);
        const Profile* p = profile(pl.profileId);
        if (!p)
            continue;
        auto it = userRows.find(p->profileId);
        if (it == userRows.end()) {
            Row row = profileRow(*p);
            row.removed = pl.removed;
            row.tag = qMax(row.tag, pl.tag);
            userRows.insert(p->profileId, row);
        } else {
            it->removed = it->removed && pl.removed;
            it->tag = qMax(it->tag, pl.tag);
        }
    }
    users = userRows.values();
    for (const Member& m : m_members) {
        if (m.orgId == self.orgId && userRows.contains(m.profileId))
            members << memberRow(m);
    }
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

void OrgServices::orgDetail(StreamConnection& stream, const XMLElementPtr& iq,
                            const QStringList& ids, bool summary)
{
    QList<QStringList> rows;
    for (const QString& id : ids) {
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

void OrgServices::searchOrgs(StreamConnection& stream, const XMLElementPtr& iq,
                             const QStringList& values)
{
    QString term = values.value(0);
    if (term.startsWith(u'%'))
        term.remove(0, 1);
    if (term.endsWith(u'%'))
        term.chop(1);
    const int start = qMax(0, values.value(1).trimmed().toInt());
    QList<QStringList> rows;
    int index = 0;
    for (const Org& o : m_orgs) {
        if (!o.name.contains(term))
            continue;
        if (index++ < start || rows.size() >= 10)
            continue;
        rows << QStringList{o.id,
                            clean(o.name),
                            QString::number(memberCount(o.id)),
                            o.logo,
                            QString::number(o.agreeType),
                            QString::number(o.auth)};
    }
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

void OrgServices::apply(StreamConnection& stream, const XMLElementPtr& iq,
                        const QStringList& values)
{
    const QString orgId = values.value(0).trimmed();
    // The applicant is the stream's signed-in account; a row naming anyone else is refused, so
    // that no terminal applies on another account's behalf.
    const QString profileId = stream.jid().section(u'@', 0, 0);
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
    if (m && !m->removed) {
        answer(stream, iq,
               operate(QStringLiteral("status='403'"),
                       QStringLiteral("<item status='403' code='0070705'/>")));
        m_server.record(QStringLiteral("org add-member-apply %1 403").arg(orgId));
        return;
    }
    int pending = 0;
    for (const Application& other : m_applications)
        pending += other.profileId == profileId && other.joinStatus == 0;
    if (pending >= m_applyLimit) {
        error(stream, iq, QStringLiteral("0070710"), QStringLiteral("too many applications"));
        return;
    }
    Application a;
    a.id = QStringLiteral("A%1").arg(m_applications.size() + 1);
    a.orgId = orgId;
    a.profileId = profileId;
    m_applications << a;
    answer(stream, iq,
           operate(QStringLiteral("status='200'"),
                   QStringLiteral("<item status='200'>%1</item>")
                       .arg(table(QStringLiteral("member-apply-id"), {{a.id}}))));
    m_server.record(QStringLiteral("org add-member-apply %1 200 %2").arg(orgId, a.id));
}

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
    Application* application = nullptr;
    for (Application& a : m_applications) {
        if (a.id == applyId)
            application = &a;
    }
    if (!application || application->joinStatus != 0) {
        error(stream, iq, QStringLiteral("0070712"), QStringLiteral("no such pending application"));
        return;
    }
    // Only an administrator of the organisation decides on its applications.
    const Member* decider = membership(application->orgId, stream.jid().section(u'@', 0, 0));
    if (!decider || decider->removed || decider->identity != QStringLiteral("管理员")) {
        error(stream, iq, QStringLiteral("0070711"), QStringLiteral("not an administrator"));
        return;
    }
    application->joinStatus = agree ? 1 : -1;
    if (agree) {
        const Profile* p = profile(application->profileId);
        const Member* existing = membership(application->orgId, application->profileId);
        if (!existing || existing->removed) {
            join(application->orgId, application->profileId, p ? p->name : QString(), QString());
            const QString rootId = rootOf(application->orgId);
            if (!rootId.isEmpty())
                place(application->orgId, rootId, application->profileId, QString());
        }
    }
    answer(stream, iq,
           operate(QStringLiteral("status='200'"), QStringLiteral("<item status='200'/>")));
    m_server.record(
        QStringLiteral("org %1 %2 %3")
            .arg(agree ? QStringLiteral("agree-member") : QStringLiteral("reject-member"),
                 application->orgId, application->id));
}

void OrgServices::createOrg(StreamConnection& stream, const XMLElementPtr& iq,
                            const QString& profileId, const QStringList& values)
{
    const QString name = values.value(0).trimmed();
    if (name.isEmpty() || !profile(profileId)) {
        error(stream, iq, QStringLiteral("0070701"), QStringLiteral("organisation name missing"));
        return;
    }
    for (const Org& o : m_orgs) {
        if (o.name == name) {
            error(stream, iq, QStringLiteral("0070702"), QStringLiteral("organisation exists"));
            return;
        }
    }
    Org org;
    org.id = QStringLiteral("98%1").arg(m_nextId++, 4, 10, QLatin1Char('0'));
    org.name = name;
    org.abbr = values.value(1).trimmed();
    org.email = values.value(3).trimmed();
    org.type = values.value(4).trimmed().toInt();
    org.tag = nextTag();
    m_orgs.insert(org.id, org);
    Dept root;
    root.id = org.id + QStringLiteral("01");
    root.orgId = org.id;
    root.parentId = QStringLiteral("0");
    root.name = name;
    root.tag = nextTag();
    m_depts.insert(root.id, root);
    join(org.id, profileId, profile(profileId)->name, QStringLiteral("管理员"));
    place(org.id, root.id, profileId, values.value(2).trimmed());
    answer(stream, iq,
           operate(QStringLiteral("status='200'"),
                   QStringLiteral("<item status='200'>%1</item>")
                       .arg(table(QStringLiteral("org-id"), {{org.id}}))));
    m_server.record(QStringLiteral("org add-org-join %1 %2").arg(org.id, name));
}

void OrgServices::joinByCode(StreamConnection& stream, const XMLElementPtr& iq,
                             const QStringList& values)
{
    const QString orgId = values.value(0).trimmed();
    const QString profileId = values.value(1).trimmed();
    const QString code = values.value(3).trimmed();
    const auto org = m_orgs.constFind(orgId);
    if (org == m_orgs.constEnd() || org->joinCode.isEmpty() || org->joinCode != code ||
        !profile(profileId)) {
        error(stream, iq, QStringLiteral("0070716"), QStringLiteral("wrong join code"));
        return;
    }
    int joined = 0;
    for (const Member& m : m_members)
        joined += m.profileId == profileId && !m.removed;
    if (joined >= m_orgLimit) {
        answer(stream, iq,
               operate(QStringLiteral("status='200'"), QStringLiteral("<item code='0070726'/>")));
        m_server.record(QStringLiteral("org add-member-join %1 limit").arg(orgId));
        return;
    }
    const Member* existing = membership(orgId, profileId);
    if (!existing || existing->removed) {
        join(orgId, profileId, profile(profileId)->name, QString());
        const QString rootId = rootOf(orgId);
        if (!rootId.isEmpty())
            place(orgId, rootId, profileId, QString());
    }
    answer(stream, iq, operate(QStringLiteral("status='200'"), QStringLiteral("<item code='0'/>")));
    m_server.record(QStringLiteral("org add-member-join %1 200").arg(orgId));
}

std::optional<QStringList> OrgServices::command(const QString& verb, const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    const auto arg = [&](int i) {
        return QString::fromUtf8(ControlChannel::unescape(words.value(i)));
    };
    if (verb == QLatin1String("org-rename-dept")) {
        auto it = m_depts.find(words.value(0));
        if (it == m_depts.end() || words.size() < 2)
            return QStringList{err(QStringLiteral("usage: org-rename-dept <dept-id> <name>"))};
        it->name = arg(1);
        it->tag = nextTag();
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-add-dept")) {
        // org-add-dept <dept-id> <parent-id> <name>
        const auto parent = m_depts.constFind(words.value(1));
        if (words.size() < 3 || parent == m_depts.constEnd() || m_depts.contains(words.value(0)))
            return QStringList{
                err(QStringLiteral("usage: org-add-dept <dept-id> <parent-id> <name>"))};
        Dept d;
        d.id = words.value(0);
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
        if (!profile(profileId))
            addProfile(profileId, QString(), arg(2));
        join(dept->orgId, profileId, arg(2), QString());
        place(dept->orgId, dept->id, profileId, QString());
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-remove-member")) {
        // org-remove-member <org-id> <profile-id>: the membership and every department place.
        Member* m = membership(words.value(0), words.value(1));
        if (!m || m->removed)
            return QStringList{err(QStringLiteral("no such member"))};
        m->removed = true;
        m->tag = nextTag();
        for (Place& p : m_places) {
            if (p.orgId == m->orgId && p.profileId == m->profileId && !p.removed) {
                p.removed = true;
                p.tag = nextTag();
            }
        }
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-login-status")) {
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
        m_orgLimit = limit;
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-applications")) {
        // org-applications <org-id>: "<application-id>:<profile-id>:<join-status>" per application.
        QStringList out{kOk};
        for (const Application& a : m_applications) {
            if (a.orgId == words.value(0))
                out << QStringLiteral("%1:%2:%3").arg(a.id, a.profileId).arg(a.joinStatus);
        }
        return QStringList{out.join(u' ')};
    }
    if (verb == QLatin1String("org-apply-limit")) {
        bool ok = false;
        const int limit = words.value(0).toInt(&ok);
        if (!ok)
            return QStringList{err(QStringLiteral("usage: org-apply-limit <count>"))};
        m_applyLimit = limit;
        return QStringList{kOk};
    }
    if (verb == QLatin1String("org-stats")) {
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
