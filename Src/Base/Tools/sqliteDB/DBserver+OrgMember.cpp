/*
 * Stores who belongs to which organization (org_member) and which departments each membership is
 * in (org_member_department). Objects go in through the two write helpers, which upsert by
 * _memberId and _memberDeptId, and come back through the models' row initializers. The insert
 * methods add or update and leave other rows alone, while the replace methods first collect the
 * keys a fresh list may have made obsolete and let replaceRows remove those the list no longer
 * holds. loadMembers ties both tables to user_info to produce the users of a department. Loaders
 * return an empty result when a table they need is missing.
 */
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <QtCore/QSet>
#include <utility>

namespace {

// The SELECT texts below repeat both table names, so a rename has to reach them too.
const QString kOrgMember = QStringLiteral("org_member");
const QString kLinks = QStringLiteral("org_member_department");

// The first column of every row `sql` selects.
QStringList keys(DBConnection& db, const QString& sql, const QVariantList& args)
{
    QStringList found;
    // A QVariantMap is sorted by column name, so cbegin() is the alphabetically first column, not
    // the first one selected. That is the wanted value because each query passed in selects a
    // single column; selecting _orgId, _memberId would give _memberId.
    for (const QVariantMap& row : db.query(sql, args))
        found.append(ServerValue::variantText(row.cbegin().value()));
    return found;
}

// Removes the rows of `stale` (keys in `keyColumn`) that `kept` does not hold, then writes each
// row of the table; one transaction.
template <typename Ptr, typename Key, typename Write>
bool replaceRows(DBConnection& db, const QString& table, const QString& keyColumn,
                 const QStringList& stale, const QList<Ptr>& rows, Key key, Write writeRow)
{
    // Example: stale holds A, B, A and rows hold B, C. A is deleted once, B is kept because the
    // new list has it, then B and C are written. Deleting only what is really gone lets B go
    // through the upsert as an existing row, so it keeps its place in the loaders' ORDER BY _id.
    return db.transaction([&] {
        // The new keys must all be known before the first delete, or a row that is about to be
        // written again would be removed.
        QSet<QString> kept;
        for (const Ptr& row : rows) {
            if (row)
                kept.insert(key(*row));
        }
        // Callers join the results of overlapping queries, so one key can turn up several times;
        // this set spares the repeated DELETE.
        QSet<QString> removed;
        for (const QString& k : stale) {
            if (kept.contains(k) || removed.contains(k))
                continue;
            removed.insert(k);
            // Table and column names cannot be bound, so they are joined into the text and must be
            // constants; the key is bound. IS works like = for ordinary values but also matches a
            // NULL column when the bound key is NULL.
            if (!db.exec(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") +
                             keyColumn + QStringLiteral(" IS ?"),
                         {k}))
                return false;
        }
        // Writing comes after the deletes and follows list order, so for two entries with the same
        // key the later one is written last. The first failed write ends the work.
        for (const Ptr& row : rows) {
            if (row && !writeRow(*row))
                return false;
        }
        return true;
    });
}

} // namespace

// The names of fields and columns differ in places: toPhone goes to _callNumber and answerPhone to
// _answerNumber. The id is put in front of the record texts, so the 14 columns meet 1 + 13 values,
// paired by position. infoLog only picks the log level: the single insert logs at Info, the list
// versions at Debug.
bool DBserver::writeOrgMember(DBConnection& db, const OrgMember& m, bool infoLog)
{
    const auto result = db.upsert(
        kOrgMember, {QStringLiteral("_memberId")}, {m.memberId},
        {QStringLiteral("_memberId"), QStringLiteral("_orgId"), QStringLiteral("_profileId"),
         QStringLiteral("_Number"), QStringLiteral("_remarkName"), QStringLiteral("_officeTEL"),
         QStringLiteral("_email"), QStringLiteral("_callNumber"), QStringLiteral("_answerNumber"),
         QStringLiteral("_callUserId"), QStringLiteral("_enableCall"),
         QStringLiteral("_identityName"), QStringLiteral("_childrenName"),
         QStringLiteral("_childerenRelationship")},
        QVariantList{m.memberId} +
            DBConnection::recordTexts({m.orgId, m.profileId, m.number, m.remarkName, m.officeTEL,
                                       m.email, m.toPhone, m.answerPhone, m.callUserId,
                                       int(m.isEnableCall), m.identityName, m.childrenName,
                                       m.childerenRelationship}));
    // Stays empty when the upsert failed, so the log line is written only for a row that was
    // stored.
    QString line;
    if (result == DBConnection::Upserted::Updated)
        line = QStringLiteral("update org_member :") + m.memberId;
    else if (result == DBConnection::Upserted::Inserted)
        line = QStringLiteral("insert org_member :") + m.memberId;
    if (!line.isEmpty())
        TLOG_AT(infoLog ? LogLevel::Info : LogLevel::Debug, line);
    return result != DBConnection::Upserted::Failed;
}

// Pairs columns and values by position like writeOrgMember, but the key _memberDeptId is named
// only as the key and not repeated among the columns.
bool DBserver::writeOrgMemberDepartment(DBConnection& db, const OrgMemberDepartment& l)
{
    const auto result = db.upsert(
        kLinks, {QStringLiteral("_memberDeptId")}, {l.memberDeptId},
        {QStringLiteral("_memberId"), QStringLiteral("_profileId"), QStringLiteral("_departmentId"),
         QStringLiteral("_orgId"), QStringLiteral("_weight"), QStringLiteral("_dutyName"),
         QStringLiteral("_dutyType"), QStringLiteral("_pathName"), QStringLiteral("_eTag")},
        DBConnection::recordTexts({l.memberId, l.profileId, l.departmentId, l.orgId, l.weight,
                                   l.dutyName, l.dutyType, l.pathName, l.eTag}));
    if (result == DBConnection::Upserted::Updated)
        TLOG_DEBUG(QStringLiteral("update org_member_department :") + l.memberDeptId);
    else if (result == DBConnection::Upserted::Inserted)
        TLOG_DEBUG(QStringLiteral("insert org_member_department :") + l.memberDeptId);
    return result != DBConnection::Upserted::Failed;
}

bool DBserver::insertOrg_memberUseTransaction(const QList<OrgMemberPtr>& members)
{
    // Adds and updates only: memberships missing from the list stay stored. Use the replace
    // version when the list is the full truth. A null entry counts as done.
    return batch(members.size(), [&](DBConnection& db, qsizetype i) {
        return !members.at(i) || writeOrgMember(db, *members.at(i), false);
    });
}

// Makes the stored memberships match the list, for the given profile and for each organization and
// profile pair the list names. Say p1 has m1 in organization A and m2 in B, and the list holds
// only m3 for p1 in A: with profileId p1 both m1 and m2 go and m3 is written; with an empty
// profileId only m1 goes. An empty list with a profileId removes all of that profile's
// memberships.
bool DBserver::replaceOrg_memberUseTransaction(const QList<OrgMemberPtr>& members,
                                               const QString& profileId)
{
    return write([&](DBConnection& db) {
        // A missing table is reported as failure here, while the loaders treat it as nothing
        // stored.
        if (!db.tableExists(kOrgMember))
            return false;
        QStringList stale;
        if (!profileId.isEmpty())
            stale +=
                keys(db, QStringLiteral("SELECT _memberId FROM org_member WHERE _profileId = ?"),
                     {profileId});
        // Remembers the pairs already looked up, so a list with many entries for one pair costs
        // one query for it.
        QSet<std::pair<QString, QString>> pairs;
        for (const OrgMemberPtr& m : members) {
            if (m && !pairs.contains({m->orgId, m->profileId})) {
                pairs.insert({m->orgId, m->profileId});
                stale += keys(db,
                              QStringLiteral("SELECT _memberId FROM org_member WHERE _orgId = ? "
                                             "AND _profileId = ?"),
                              {m->orgId, m->profileId});
            }
        }
        // The candidates were all read before the first write, so they name only rows that were
        // there beforehand.
        return replaceRows(
            db, kOrgMember, QStringLiteral("_memberId"), stale, members,
            [](const OrgMember& m) { return m.memberId; },
            [&db](const OrgMember& m) { return writeOrgMember(db, m, false); });
    });
}

bool DBserver::insertOrg_member(const OrgMemberPtr& member)
{
    // A lone null member fails, whereas the list version skips it.
    if (!member)
        return false;
    return write([&](DBConnection& db) { return writeOrgMember(db, *member, true); });
}

// Gives the memberships of one profile across its organizations, oldest row first.
QList<OrgMemberPtr> DBserver::loadOrg_member(const QString& profileId)
{
    QList<OrgMemberPtr> members;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgMember))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM org_member WHERE _profileId = ? ORDER BY _id"),
                     {profileId});
        for (const QVariantMap& row : rows)
            members.append(OrgMember::initWithOrgMemberResultRow(row));
    });
    return members;
}

OrgMemberPtr DBserver::loadOrg_member(const QString& profileId, const QString& orgId)
{
    OrgMemberPtr member;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgMember))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT * FROM org_member WHERE _profileId = ? AND _orgId = ? ORDER "
                           "BY _id"),
            {profileId, orgId});
        // Should several rows match, the one stored last wins, as the rows are in _id order. With
        // no match the pointer stays null.
        if (!rows.isEmpty())
            member = OrgMember::initWithOrgMemberResultRow(rows.last());
    });
    return member;
}

// Returns the organization ids themselves, not a number; the caller takes the size. DISTINCT makes
// two memberships in one organization count once. No order is asked for, so do not rely on one.
QStringList DBserver::loadOrgCount(const QString& profileId)
{
    QStringList ids;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgMember))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT DISTINCT _orgId FROM org_member WHERE _profileId = ?"),
                     {profileId});
        for (const QVariantMap& row : rows)
            ids.append(ServerValue::text(row, QStringLiteral("_orgId")));
    });
    return ids;
}

bool DBserver::deleteOrgMemberByMemberID(const QString& memberId)
{
    return write([&](DBConnection& db) {
        if (!deleteRows(db, kOrgMember, QStringLiteral("_memberId = ?"), {memberId}))
            return false;
        TLOG_INFO(QStringLiteral("delete orgMember :") + memberId);
        return true;
    });
}

bool DBserver::deleteOrgMemberUseTransaction(const QList<OrgMemberPtr>& members)
{
    return batch(members.size(), [&](DBConnection& db, qsizetype i) {
        // A null entry reports success so that it does not fail the deletes around it.
        const OrgMemberPtr& m = members.at(i);
        if (!m)
            return true;
        if (!deleteRows(db, kOrgMember, QStringLiteral("_memberId = ?"), {m->memberId}))
            return false;
        TLOG_DEBUG(QStringLiteral("delete orgMember :") + m->memberId);
        return true;
    });
}

// The account argument is compared with _profileId, so it has to be a profile id. Memberships of
// other people in the same organization stay.
bool DBserver::deleteOrgMemberByOrgID(const QString& orgId, const QString& account)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kOrgMember, QStringLiteral("_orgId = ? AND _profileId = ?"),
                          {orgId, account});
    });
}

bool DBserver::deleteOrgMemberByOrgIDUseTransaction(const QList<AppOrganizationPtr>& orgs)
{
    // Read once before the batch, so each delete in it is for the same profile.
    const QString profileId = signedInProfileId();
    return batch(orgs.size(), [&](DBConnection& db, qsizetype i) {
        return !orgs.at(i) ||
               deleteRows(db, kOrgMember, QStringLiteral("_orgId = ? AND _profileId = ?"),
                          {orgs.at(i)->orgId, profileId});
    });
}

bool DBserver::deleteAllOrgMember()
{
    return write([&](DBConnection& db) { return deleteRows(db, kOrgMember, {}, {}); });
}

bool DBserver::insertOrg_member_departmentUseTransaction(const QList<OrgMemberDepartmentPtr>& links)
{
    return batch(links.size(), [&](DBConnection& db, qsizetype i) {
        // Like the member list insert, this leaves links that are not in the list untouched.
        return !links.at(i) || writeOrgMemberDepartment(db, *links.at(i));
    });
}

// Replaces links by three scopes added together: those of the profile, those of a department with
// everything below it, and those of each department the list names. The last one sets a rule for
// callers: the list must be complete for every department in it. If D5 holds links for p1 and p2
// and the list has only p1's, the link of p2 is deleted.
bool DBserver::replaceOrg_member_departmentUseTransaction(
    const QList<OrgMemberDepartmentPtr>& links, const QString& profileId,
    const QString& departmentId)
{
    return write([&](DBConnection& db) {
        if (!db.tableExists(kLinks))
            return false;
        QStringList stale;
        if (!profileId.isEmpty())
            stale += keys(db,
                          QStringLiteral("SELECT _memberDeptId FROM org_member_department WHERE "
                                         "_profileId = ?"),
                          {profileId});
        // Without department_info the tree cannot be walked, so this scope is skipped instead of
        // failing the call. The query starts from the given id and keeps adding children: with D2
        // under D1 and D3 under D2, below becomes D1, D2, D3. The start id counts even if it has
        // no row of its own. UNION drops ids already found, which also ends the walk if parents
        // form a loop; UNION ALL would not.
        if (!departmentId.isEmpty() && db.tableExists(QStringLiteral("department_info")))
            stale += keys(db,
                          QStringLiteral("WITH RECURSIVE below(id) AS (SELECT ? UNION SELECT "
                                         "d._departmentId FROM department_info d JOIN below ON "
                                         "d._parentId = below.id) SELECT _memberDeptId FROM "
                                         "org_member_department WHERE _departmentId IN below"),
                          {departmentId});
        // One lookup per department is enough, however many links name it.
        QSet<QString> named;
        for (const OrgMemberDepartmentPtr& l : links) {
            if (l && !named.contains(l->departmentId)) {
                named.insert(l->departmentId);
                stale += keys(db,
                              QStringLiteral("SELECT _memberDeptId FROM org_member_department "
                                             "WHERE _departmentId = ?"),
                              {l->departmentId});
            }
        }
        // Links found by more than one scope are in stale more than once; replaceRows deals with
        // each key a single time.
        return replaceRows(
            db, kLinks, QStringLiteral("_memberDeptId"), stale, links,
            [](const OrgMemberDepartment& l) { return l.memberDeptId; },
            [&db](const OrgMemberDepartment& l) { return writeOrgMemberDepartment(db, l); });
    });
}

bool DBserver::insertOrg_member_department(const OrgMemberDepartmentPtr& link)
{
    // Null is refused here but skipped in the list version.
    if (!link)
        return false;
    return write([&](DBConnection& db) { return writeOrgMemberDepartment(db, *link); });
}

bool DBserver::deleteO_M_DUseTransaction(const QList<OrgMemberDepartmentPtr>& links)
{
    return batch(links.size(), [&](DBConnection& db, qsizetype i) {
        const OrgMemberDepartmentPtr& l = links.at(i);
        if (!l)
            return true;
        if (!deleteRows(db, kLinks, QStringLiteral("_memberDeptId = ?"), {l->memberDeptId}))
            return false;
        TLOG_INFO(QStringLiteral("delete Omd :") + l->memberDeptId);
        return true;
    });
}

bool DBserver::deleteO_M_D(const QString& memberDeptId)
{
    return write([&](DBConnection& db) {
        if (!deleteRows(db, kLinks, QStringLiteral("_memberDeptId = ?"), {memberDeptId}))
            return false;
        TLOG_INFO(QStringLiteral("delete Omd :") + memberDeptId);
        return true;
    });
}

// Removes the links of this profile in all organizations, not just one.
bool DBserver::deleteO_M_DByProfileID(const QString& profileId)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kLinks, QStringLiteral("_profileId = ?"), {profileId});
    });
}

bool DBserver::deleteAllO_M_D()
{
    return write([&](DBConnection& db) { return deleteRows(db, kLinks, {}, {}); });
}

QList<OrgMemberDepartmentPtr> DBserver::loadO_M_D(const QString& profileId)
{
    QList<OrgMemberDepartmentPtr> links;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kLinks))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT * FROM org_member_department WHERE _profileId = ? ORDER BY _id"),
            {profileId});
        for (const QVariantMap& row : rows)
            links.append(OrgMemberDepartment::initWithOMDResultRow(row));
    });
    return links;
}

// All matching links are returned, since one person can sit in several departments of the same
// organization.
QList<OrgMemberDepartmentPtr> DBserver::loadO_M_D(const QString& profileId, const QString& orgId)
{
    QList<OrgMemberDepartmentPtr> links;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kLinks))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM org_member_department WHERE _profileId = ? AND "
                                    "_orgId = ? ORDER BY _id"),
                     {profileId, orgId});
        for (const QVariantMap& row : rows)
            links.append(OrgMemberDepartment::initWithOMDResultRow(row));
    });
    return links;
}

// Builds one user for each link and matching user row, so the result follows the links and someone
// linked twice appears twice. With withoutWatchUsers set, users of type 1 are left out and a link
// gives at most one user.
QList<AppUserPtr> DBserver::loadMembers(const QString& departmentId, bool withoutWatchUsers)
{
    QList<AppUserPtr> users;
    inDatabase([&](DBConnection& db) {
        // The join below reads all three tables, so a missing one gives an empty list rather than
        // a failed query.
        if (!db.tableExists(kLinks) || !db.tableExists(kOrgMember) ||
            !db.tableExists(QStringLiteral("user_info")))
            return;
        // Links in the order they were first stored; the weight is not used here.
        const QList<QVariantMap> links = db.query(
            QStringLiteral("SELECT * FROM org_member_department WHERE _departmentId = ? ORDER BY "
                           "_id"),
            {departmentId});
        // One query per link keeps the users in link order.
        for (const QVariantMap& linkRow : links) {
            const OrgMemberDepartmentPtr link = OrgMemberDepartment::initWithOMDResultRow(linkRow);
            // user_info first: of the columns both tables have, the membership's are read.
            const QList<QVariantMap> rows =
                db.query(QStringLiteral("SELECT * FROM user_info u, org_member m WHERE "
                                        "u._profileId = m._profileId AND m._memberId = ?"),
                         {link->memberId});
            for (const QVariantMap& row : rows) {
                AppUserPtr user = AppUser::initWithUserInfoResultRow(row);
                // Leaves this link's rows altogether, not just this row: the first matching user
                // decides for the link.
                if (withoutWatchUsers && user->userType == 1)
                    break;
                // Organization and duty belong to the link and not to the person, who may hold
                // another duty in another department. The identity name comes from the membership
                // part of the joined row.
                user->orgId = link->orgId;
                user->dutyName = link->dutyName;
                user->dutyType = link->dutyType;
                user->identityName = ServerValue::text(row, QStringLiteral("_identityName"));
                checkExternalName(user);
                users.append(user);
                if (withoutWatchUsers)
                    break;
            }
        }
    });
    return users;
}

QList<AppUserPtr> DBserver::loadDepartmentMember(const QString& departmentId)
{
    return loadMembers(departmentId, false);
}

QList<AppUserPtr> DBserver::loadDepartmentMemberWithoutWatchUser(const QString& departmentId)
{
    return loadMembers(departmentId, true);
}

// Looks in the department links, not in org_member: a member without any link gives an empty
// string. Of several links the one stored last decides.
QString DBserver::loadProfileIDByMemberId(const QString& memberId)
{
    QString profileId;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kLinks))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT _profileId FROM org_member_department WHERE _memberId = ? "
                           "ORDER BY _id"),
            {memberId});
        if (!rows.isEmpty())
            profileId = ServerValue::text(rows.last(), QStringLiteral("_profileId"));
    });
    return profileId;
}
