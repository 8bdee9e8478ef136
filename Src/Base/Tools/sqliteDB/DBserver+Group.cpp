#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

namespace {

const QString kGroupInfo = QStringLiteral("group_info");
const QString kGroupMember = QStringLiteral("group_menber");

bool writeGroup(DBConnection& db, const AppGroup& group)
{
    const QVariantList values = DBConnection::recordTexts(
        {group.gName, group.gPortrait, group.introduction, group.memberCount,
         int(group.isMsgNoticed), group.eTag, group.isAddMember, group.isLookHistory, group.orgId,
         int(group.needAudit)});
    const quint64 before = db.failureCount();
    const bool stored =
        db.scalar(QStringLiteral("SELECT 1 FROM group_info WHERE _jid = ? LIMIT 1"), {group.Jid})
            .isValid();
    if (db.failureCount() != before)
        return false;
    if (stored) {
        // The kind is fixed when the group is first stored.
        if (!db.exec(QStringLiteral("UPDATE group_info SET _name = ?, _portrait = ?, "
                                    "_introduction = ?, _memberCount = ?, _isMsgNotice = ?, "
                                    "_eTag = ?, _isAddMember = ?, _isLookHistory = ?, _orgId = ?, "
                                    "_needAudit = ? WHERE _jid = ?"),
                     values + QVariantList{group.Jid}))
            return false;
        TLOG_DEBUG(QStringLiteral("update a group :") + group.gName);
        return true;
    }
    if (!db.exec(QStringLiteral("INSERT INTO group_info (_jid, _type, _name, _portrait, "
                                "_introduction, _memberCount, _isMsgNotice, _eTag, _isAddMember, "
                                "_isLookHistory, _orgId, _needAudit) VALUES "
                                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 QVariantList{group.Jid, group.type} + values))
        return false;
    TLOG_DEBUG(QStringLiteral("insert a group :") + group.gName);
    return true;
}

bool writeGroupMember(DBConnection& db, const AppUser& member, const QString& groupJid,
                      bool logInsert)
{
    const auto result = db.upsert(
        kGroupMember, {QStringLiteral("_memberAccount"), QStringLiteral("_groupJid")},
        {member.profileId, groupJid}, {QStringLiteral("_affiliation"), QStringLiteral("_eTag")},
        DBConnection::recordTexts({member.affiliation, member.eTag}));
    if (result == DBConnection::Upserted::Inserted && logInsert)
        TLOG_DEBUG(QStringLiteral("insert groupMember: ") + member.profileId + QLatin1Char(',') +
                   groupJid);
    return result != DBConnection::Upserted::Failed;
}

bool deleteMemberRows(DBConnection& db, const QString& groupJid, const QString& account)
{
    if (!db.tableExists(kGroupMember))
        return false;
    return db.exec(
        QStringLiteral("DELETE FROM group_menber WHERE _groupJid = ? AND _memberAccount = ?"),
        {groupJid, account});
}

void cacheGroups(const QList<AppGroupPtr>& groups)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    for (const AppGroupPtr& group : groups)
        cache.setAppGroup(group);
}

QList<AppGroupPtr> loadGroups(const QString& where, const QVariantList& args)
{
    QList<AppGroupPtr> groups;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kGroupInfo))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM group_info WHERE ") + where, args);
        for (const QVariantMap& row : rows)
            groups.append(AppGroup::initWithGroupResultRow(row));
    });
    return groups;
}

} // namespace

bool DBserver::insertGroup(const AppGroupPtr& group)
{
    if (!group)
        return false;
    if (!write([&](DBConnection& db) { return writeGroup(db, *group); }))
        return false;
    cacheGroups({group});
    return true;
}

bool DBserver::insertGroupUseTransaction(const QList<AppGroupPtr>& groups)
{
    const bool ok = batch(groups.size(), [&](DBConnection& db, qsizetype i) {
        return !groups.at(i) || writeGroup(db, *groups.at(i));
    });
    // A rolled-back batch leaves the cache as it was.
    if (ok)
        cacheGroups(groups);
    return ok;
}

AppGroupPtr DBserver::loadGroupInfo(const QString& jid)
{
    const QList<AppGroupPtr> groups = loadGroups(QStringLiteral("_jid = ?"), {jid});
    return groups.isEmpty() ? nullptr : groups.last();
}

QList<AppGroupPtr> DBserver::loadDiscussionGroups()
{
    return loadGroups(QStringLiteral("_type = 0"), {});
}

QList<AppGroupPtr> DBserver::loadDepartmentGroupsAndCustomGroup()
{
    return loadGroups(QStringLiteral("_type = 1 OR _type = 2 order by _type asc"), {});
}

QList<AppGroupPtr> DBserver::loadAllGroups()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return loadGroups(QStringLiteral("_orgId = ?"), {me ? me->orgId : QString()});
}

QList<AppGroupPtr> DBserver::loadDiscussionGroups(const QString& orgId)
{
    return loadGroups(QStringLiteral("_type = 0 AND _orgId = ?"), {orgId});
}

QList<AppGroupPtr> DBserver::loadDepartmentGroups(const QString& orgId)
{
    return loadGroups(QStringLiteral("_type = 1 AND _orgId = ?"), {orgId});
}

bool DBserver::deleteGroup(const QString& jid)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kGroupInfo, QStringLiteral("_jid = ?"), {jid});
    });
}

bool DBserver::insertGroupMember(const AppUserPtr& member)
{
    if (!member)
        return false;
    return write(
        [&](DBConnection& db) { return writeGroupMember(db, *member, member->groupJid, false); });
}

bool DBserver::insertGroupMemberUseTransaction(const QList<AppUserPtr>& members)
{
    return batch(members.size(), [&](DBConnection& db, qsizetype i) {
        const AppUserPtr& member = members.at(i);
        return !member || writeGroupMember(db, *member, member->groupJid, true);
    });
}

bool DBserver::updateGroupMember(const AppUserPtr& member)
{
    if (!member)
        return false;
    return write([&](DBConnection& db) {
        if (!db.tableExists(kGroupMember))
            return false;
        const QVariantList key = {member->profileId, member->groupJid};
        if (!db.scalar(QStringLiteral("SELECT 1 FROM group_menber WHERE _memberAccount = ? AND "
                                      "_groupJid = ? LIMIT 1"),
                       key)
                 .isValid())
            return false;
        return db.exec(QStringLiteral("UPDATE group_menber SET _affiliation = ?, _eTag = ? WHERE "
                                      "_memberAccount = ? AND _groupJid = ?"),
                       DBConnection::recordTexts({member->affiliation, member->eTag}) + key);
    });
}

QList<AppUserPtr> DBserver::loadGroupMember(const QString& groupJid)
{
    QList<AppUserPtr> members;
    QStringList missing;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kGroupMember) || !db.tableExists(QStringLiteral("user_info")))
            return;
        // user_info comes second, so its _id and _eTag are the ones read.
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT * FROM group_menber g, user_info u WHERE g._memberAccount = "
                           "u._profileId AND g._groupJid = ? order by g._affiliation desc"),
            {groupJid});
        for (const QVariantMap& row : rows) {
            AppUserPtr member = userFromRow(row);
            member->affiliation = ServerValue::text(row, QStringLiteral("_affiliation"));
            member->groupJid = groupJid;
            members.append(member);
        }
        const QList<QVariantMap> absent = db.query(
            QStringLiteral("SELECT g._memberAccount AS account FROM group_menber g WHERE "
                           "g._groupJid = ? AND NOT EXISTS (SELECT 1 FROM user_info u WHERE "
                           "u._profileId = g._memberAccount)"),
            {groupJid});
        for (const QVariantMap& row : absent)
            missing.append(ServerValue::text(row, QStringLiteral("account")));
    });
    if (!missing.isEmpty()) {
        // Started outside the database block; the stored profiles show at the next read.
        DispatchQueue::main().async(
            [missing] { XMPPManager::sharedInstance().getUserProfile(missing, nullptr); });
    }
    return members;
}

bool DBserver::deleteAllGroupMember(const QString& groupJid)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kGroupMember, QStringLiteral("_groupJid = ?"), {groupJid});
    });
}

bool DBserver::deleteGroupMember(const QString& groupJid, const QString& account)
{
    return write([&](DBConnection& db) { return deleteMemberRows(db, groupJid, account); });
}

bool DBserver::deleteGroupMemberUseTransaction(const QList<AppUserPtr>& members)
{
    return batch(members.size(), [&](DBConnection& db, qsizetype i) {
        const AppUserPtr& member = members.at(i);
        return !member || deleteMemberRows(db, member->groupJid, member->account);
    });
}

bool DBserver::replaceGroupMembers(const QString& groupJid, const QList<AppUserPtr>& members)
{
    // The clearing counts as one step, so an empty list still empties the group.
    const bool ok = batch(members.size() + 1, [&](DBConnection& db, qsizetype i) {
        if (i == 0)
            return deleteRows(db, kGroupMember, QStringLiteral("_groupJid = ?"), {groupJid});
        const AppUserPtr& member = members.at(i - 1);
        return !member || writeGroupMember(db, *member, groupJid, true);
    });
    // Read and swapped in as one reload, so a reload that read later is not undone by this one.
    if (ok)
        NBCacheManager::sharedInstance().reloadGroupMembers(groupJid, true);
    return ok;
}
