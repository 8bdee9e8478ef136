/*
 * Answers lookups over the stored users, organisations, memberships, departments, groups and
 * messages, and shapes the rows into the model objects callers use. A typical method checks inside
 * one inDatabase block that its tables exist and runs its SQL there, so an absent table gives an
 * empty result. Where rows have to be sorted or combined, they are copied out first and the models
 * are built after the block. Organisation lists and member cards share one ordering, by kind and
 * then by pinyin name, with ties left in the order they were read.
 */
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/MsgCenterSql.h"
#include "Platform/Log.h"

#include <QtCore/QSet>
#include <algorithm>

namespace {

const QString kOrgMember = QStringLiteral("org_member");
const QString kOrgInfo = QStringLiteral("org_info");
const QString kLinks = QStringLiteral("org_member_department");
const QString kUserInfo = QStringLiteral("user_info");
// The SQL in isGroupOwner spells this table name the same way. The tableExists check guards that
// query only as long as the two spellings agree.
const QString kGroupMember = QStringLiteral("group_menber");
const QString kParentIdentity = QStringLiteral("家长");

// By kind, then by pinyin name in code-value order (upper-case Latin before lower-case).
bool orgBefore(const AppOrganization& a, const AppOrganization& b)
{
    // The name decides only within one kind: kind 1 named "Z" still comes before kind 2 named "A".
    if (a.type != b.type)
        return a.type < b.type;
    return a.PYName < b.PYName;
}

// Both the card and its appOrg are dereferenced without a check, so a card may be added to the
// list only once its organisation is known. The callers here skip members without one. The sort is
// stable, so equal cards keep the order of the member list.
void sortCards(QList<MemberInfoUnionObjectPtr>& cards)
{
    std::stable_sort(cards.begin(), cards.end(),
                     [](const MemberInfoUnionObjectPtr& a, const MemberInfoUnionObjectPtr& b) {
                         return orgBefore(*a->appOrg, *b->appOrg);
                     });
}

} // namespace

// The subquery counts org_member rows over the whole table, not just this organisation. A person
// with one row here and one elsewhere has a count of 2 and is left out.
void DBserver::makeExternalNameFromEduId(const QString& orgId)
{
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgMember))
            return;
        // People whose only membership is in this organisation.
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT * FROM org_member WHERE _orgId = ? AND _profileId IN (SELECT "
                           "_profileId FROM org_member GROUP BY _profileId HAVING COUNT(*) = 1)"),
            {orgId});
        for (const QVariantMap& row : rows) {
            const OrgMemberPtr member = OrgMember::initWithOrgMemberResultRow(row);
            // Both conditions must hold. A member with another identity, or with no remark name,
            // is passed over, so an empty remark is not handed on as an external name.
            if (!member->remarkName.isEmpty() && member->identityName == kParentIdentity)
                AppCenter::sharedInstance().setExternalName(member->profileId, member->remarkName);
        }
    });
}

// Picks the source of the memberships by `type`: 1 and -1 read the account's own rows, 2 asks
// AppCenter for the common ones, and other values give an empty list.
QList<OrgMemberPtr> DBserver::getOrgMemberArrayAccount(const QString& account, qint64 type)
{
    if (type == 1 || type == -1)
        return loadOrg_member(account);
    if (type == 2)
        return AppCenter::sharedInstance().getCommonOrgWithAccount(account);
    return {};
}

// Builds one card for each membership whose organisation is stored. The three lists `members`,
// `orgRows` and `links` run in parallel, so index i must mean the same membership in each of them.
QList<MemberInfoUnionObjectPtr> DBserver::loadMemberInfoWithAccount(const QString& account,
                                                                    qint64 type)
{
    const QList<OrgMemberPtr> members = getOrgMemberArrayAccount(account, type);
    QList<MemberInfoUnionObjectPtr> cards;
    if (members.isEmpty())
        return cards;
    QList<QVariantMap> orgRows;
    QList<QList<OrgMemberDepartmentPtr>> links;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgInfo) || !db.tableExists(kLinks))
            return;
        for (const OrgMemberPtr& member : members) {
            const QList<QVariantMap> org = db.query(
                QStringLiteral("SELECT * FROM org_info WHERE _orgId = ?"), {member->orgId});
            // An empty map holds the place of an organisation that is not stored, which keeps the
            // indexes aligned. For members A, B, C with B's organisation absent, orgRows is [a,
            // {}, c] and cards are made for A and C. If several rows match, the last one is used.
            orgRows.append(org.isEmpty() ? QVariantMap() : org.last());
            QList<OrgMemberDepartmentPtr> own;
            const QList<QVariantMap> rows =
                db.query(QStringLiteral("SELECT * FROM org_member_department WHERE _profileId = ? "
                                        "AND _orgId = ? ORDER BY _id"),
                         {member->profileId, member->orgId});
            for (const QVariantMap& row : rows)
                own.append(OrgMemberDepartment::initWithOMDResultRow(row));
            links.append(own);
        }
    });
    // The bound is orgRows and not members: when a table was absent the block returned early, so
    // orgRows is empty although members is not.
    for (qsizetype i = 0; i < orgRows.size(); ++i) {
        if (orgRows.at(i).isEmpty())
            continue;
        cards.append(MemberInfoUnionObject::unionWithOrg(readOrganization(orgRows.at(i)),
                                                         members.at(i), links.at(i)));
    }
    sortCards(cards);
    return cards;
}

// Does the same pairing as loadMemberInfoWithAccount for lists the caller already holds. Index i
// must refer to the same membership in all three lists.
QList<MemberInfoUnionObjectPtr>
DBserver::handleOrgMemberArray(const QList<OrgMemberPtr>& members,
                               const QList<AppOrganizationPtr>& orgs,
                               const QList<QList<OrgMemberDepartmentPtr>>& omdArray)
{
    QList<MemberInfoUnionObjectPtr> cards;
    // Lists of different length cannot be paired by index, so nothing is built from them.
    if (members.size() != orgs.size())
        return cards;
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (!orgs.at(i))
            continue;
        // omdArray may be shorter than the other two. With three members and one list of links,
        // the second and third cards get an empty list.
        cards.append(MemberInfoUnionObject::unionWithOrg(
            orgs.at(i), members.at(i),
            i < omdArray.size() ? omdArray.at(i) : QList<OrgMemberDepartmentPtr>()));
    }
    sortCards(cards);
    return cards;
}

// Lists the organisations of one person that are stored locally. The join gives one entry per
// matching pair of rows, and a membership without an org_info row is dropped.
QList<AppOrganizationPtr> DBserver::loadSameOrgBySortWithUser(const QString& profileId)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgInfo) || !db.tableExists(kOrgMember))
            return;
        rows = db.query(QStringLiteral("SELECT o.* FROM org_member m, org_info o WHERE "
                                       "m._profileId = ? AND o._orgId = m._orgId ORDER BY m._id"),
                        {profileId});
    });
    QList<AppOrganizationPtr> orgs;
    for (const QVariantMap& row : std::as_const(rows))
        orgs.append(readOrganization(row));
    // Rows arrive in the order of the membership's _id, and the stable sort keeps that order
    // between organisations of equal kind and name.
    std::stable_sort(
        orgs.begin(), orgs.end(),
        [](const AppOrganizationPtr& a, const AppOrganizationPtr& b) { return orgBefore(*a, *b); });
    return orgs;
}

QList<AppUserPtr> DBserver::loadGroupMemberWithoutMyself(const QString& groupJid)
{
    const QString myJid = signedInJid();
    QList<AppUserPtr> members = loadGroupMember(groupJid);
    members.removeIf([&](const AppUserPtr& member) {
        // Null entries are kept here, so a null that loadGroupMember returned is still in the
        // result.
        if (!member || member->Jid != myJid)
            return false;
        TLOG_INFO(QStringLiteral("不添加"));
        return true;
    });
    return members;
}

// Overlays the membership's own values on the user built from the same row. The row therefore has
// to come from a join that also selects these four columns, as eachDepartmentMemberRow does; a
// plain user_info row does not have them all.
AppUserPtr DBserver::departmentMemberFromRow(const QVariantMap& row)
{
    AppUserPtr user = AppUser::initWithUserInfoResultRow(row);
    user->orgId = ServerValue::text(row, QStringLiteral("_orgId"));
    user->departmentId = ServerValue::text(row, QStringLiteral("_departmentId"));
    user->weight = ServerValue::int32(row, QStringLiteral("_weight"));
    user->remarkableName = ServerValue::text(row, QStringLiteral("_remarkName"));
    return user;
}

// Runs `handle` once per joined row, while the database block is still open. A person appears once
// per department link: with a single membership row in each organisation, two departments in one
// and one in another give three rows.
void DBserver::eachDepartmentMemberRow(const std::function<void(const DBRow&)>& handle)
{
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo) || !db.tableExists(kLinks) || !db.tableExists(kOrgMember))
            return;
        // Only the columns a member record reads; where names repeat, the one of the later
        // table of "user_info, org_member_department, org_member" is the one read. A whole
        // directory's rows are read one at a time: held as maps they took hundreds of MiB.
        db.queryEach(
            QStringLiteral(
                "SELECT u._accountPhone, u._infoType, u._userType, u._jid, u._portrait, u._name, "
                "u._birthday, u._sex, u._homeAddress, u._area, u._hometown, u._school, "
                "u._mobilePhone, u._isActive, d._eTag, d._departmentId, d._weight, "
                "m._profileId, m._email, m._orgId, m._remarkName FROM user_info u, "
                "org_member_department d, org_member m WHERE "
                "u._profileId = d._profileId AND d._profileId = m._profileId AND d._orgId = "
                "m._orgId"),
            {}, handle);
    });
}

QList<AppUserPtr> DBserver::loadDepartmentMemberAsCache()
{
    QList<AppUserPtr> users;
    // Each row becomes a user as soon as it is read, so the list holds finished users and the row
    // maps are dropped one by one.
    eachDepartmentMemberRow(
        [&users](const DBRow& row) { users.append(departmentMemberFromRow(row.map())); });
    return users;
}

// Lists the organisations a person belongs to that have no org_info row yet, in membership order.
// An organisation id is repeated if the person has several membership rows for it.
QStringList DBserver::newOrgNeedDownloadInfo(const QString& profileId)
{
    QStringList orgIds;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgMember) || !db.tableExists(kOrgInfo))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT m._orgId AS orgID FROM org_member m WHERE m._profileId = ? AND "
                           "NOT EXISTS (SELECT 1 FROM org_info o WHERE o._orgId = m._orgId) "
                           "ORDER BY m._id"),
            {profileId});
        for (const QVariantMap& row : rows)
            orgIds.append(ServerValue::text(row, QStringLiteral("orgID")));
    });
    return orgIds;
}

// Follows parentId upwards and puts each name in front, so the topmost department comes first. If
// C has parent B, B has parent A and A has parent "0", the result is "A>B>C". An unknown id gives
// an empty string, and a department without a name is left out of the path.
QString DBserver::getDepartmentDisplayNameWithOmdId(const QString& departmentId)
{
    QStringList names;
    QSet<QString> visited;
    AppDepartmentPtr department = loadDepartmentInfo(departmentId);
    // The visited set ends the walk when parent links form a loop; without it, two departments
    // naming each other as parent would keep it running for ever.
    while (department && !visited.contains(department->departmentId)) {
        visited.insert(department->departmentId);
        if (!department->name.isEmpty())
            names.prepend(department->name);
        // The parent id "0" marks the top, so no department is looked up under it.
        if (department->parentId == QLatin1String("0"))
            break;
        department = loadDepartmentInfo(department->parentId);
    }
    return names.join(QLatin1Char('>'));
}

// Answers false unless a stored row says "owner": no signed-in profile, an absent table or no
// membership row all count as not being the owner. The join also requires the signed-in user to
// have a user_info row.
bool DBserver::isGroupOwner(const QString& groupJid)
{
    const QString profileId = signedInProfileId();
    bool owner = false;
    inDatabase([&](DBConnection& db) {
        if (profileId.isEmpty() || !db.tableExists(kGroupMember) || !db.tableExists(kUserInfo))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT g._affiliation AS affiliation FROM group_menber g, user_info u "
                           "WHERE g._memberAccount = u._profileId AND g._groupJid = ? AND "
                           "g._memberAccount = ?"),
            {groupJid, profileId});
        owner = !rows.isEmpty() && ServerValue::text(rows.last(), QStringLiteral("affiliation")) ==
                                       QLatin1String("owner");
    });
    return owner;
}

// Finds a member of the organisation whose stored _userType is 1, or null if there is none. With
// several matches the last row read is returned, and the query sets no order between them.
AppUserPtr DBserver::loadWatchUserInOrg(const QString& orgId)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo) || !db.tableExists(kOrgMember))
            return;
        rows = db.query(QStringLiteral("SELECT u.* FROM user_info u, org_member m WHERE "
                                       "u._profileId = m._profileId AND m._orgId = ? AND "
                                       "u._userType = 1"),
                        {orgId});
    });
    return rows.isEmpty() ? nullptr : userFromRow(rows.last());
}

// The stored type selects the users and the passed one selects the action. Stored 1 and passed 1
// gives action 3, stored 1 and passed 0 gives 2, and a user stored with another type is ignored.
// Once the new type has been written to user_info, a user who has just stopped being type 1 is no
// longer picked up here.
void DBserver::updateWatchUserInAdressBook(const QList<AppUserPtr>& users)
{
    QList<AppUserPtr> watches;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo))
            return;
        for (const AppUserPtr& user : users) {
            if (!user)
                continue;
            const QList<QVariantMap> rows =
                db.query(QStringLiteral("SELECT _userType FROM user_info WHERE _profileId = ?"),
                         {user->profileId});
            if (!rows.isEmpty() &&
                ServerValue::int32(rows.last(), QStringLiteral("_userType")) == 1)
                watches.append(user);
        }
    });
    // The address book is changed outside the database block.
    for (const AppUserPtr& user : std::as_const(watches))
        AppCenter::sharedInstance().changeAddressBookWithUser(user, user->userType == 1 ? 3 : 2);
}

// Returns messages numbered startId or lower, startId included, with the newest date first. A
// `num` of 0 means 20, and a negative one removes the limit, as SQLite treats a negative LIMIT.
QList<AppMessagePtr> DBserver::fetchMessageListWithUser(const QString& jid, qint64 startId,
                                                        qint64 num, qint64 showArea)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(QStringLiteral("msg_center")))
            return;
        rows =
            db.query(MsgCenterSql::bothSides(QStringLiteral("*"),
                                             QStringLiteral("_msgID <= ?2 AND _msgShowArea = ?3"),
                                             QStringLiteral("ORDER BY _date DESC, _msgID DESC "
                                                            "LIMIT ?4")),
                     {jid, startId, showArea, num == 0 ? 20 : num});
    });
    QList<AppMessagePtr> messages;
    for (const QVariantMap& row : std::as_const(rows)) {
        // Rows that give no message are dropped, so a list shorter than `num` does not prove that
        // the store has no older messages.
        if (AppMessagePtr message = AppMessage::appMessageWithMsgCenterResultRow(row))
            messages.append(message);
    }
    return messages;
}

qint64 DBserver::lastTwoMsgIsContinuous(const QString&, qint64) const
{
    return 0;
}

void DBserver::quitOrg(const QString&) const {}
