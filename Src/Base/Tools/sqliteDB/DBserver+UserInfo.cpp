/*
 * Writes, deletes and loads user rows, which are identified by profile id. Inserts, single or in
 * bulk, run through writeUser, whose flags choose between the plain upsert and the insert-only
 * form and set the log level. Lookups of one user share loadOneUser and differ in the column they
 * match, while the organisation lists join org_member with user_info and build the user from both
 * halves of the row. Bulk calls hand a per-index callback to batch, where a null entry counts as
 * success.
 */
#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

namespace {

const QString kUserInfo = QStringLiteral("user_info");

} // namespace

// Runs on a connection the caller already holds, so single writes and batches can share it.
// infoLog raises the level for inserted rows only; updates are logged at debug level either way.
bool DBserver::writeUser(DBConnection& db, const AppUser& user, bool insertOnly, bool infoLog)
{
    // Paired by position with the values below. _profileId is missing on purpose, because it is
    // passed to the upsert separately as the key.
    static const QStringList columns = {
        QStringLiteral("_accountPhone"), QStringLiteral("_infoType"),
        QStringLiteral("_userType"),     QStringLiteral("_jid"),
        QStringLiteral("_portrait"),     QStringLiteral("_name"),
        QStringLiteral("_birthday"),     QStringLiteral("_sex"),
        QStringLiteral("_homeAddress"),  QStringLiteral("_area"),
        QStringLiteral("_hometown"),     QStringLiteral("_school"),
        QStringLiteral("_email"),        QStringLiteral("_mobilePhone"),
        QStringLiteral("_isActive"),     QStringLiteral("_eTag")};
    const QVariantList values = DBConnection::recordTexts(
        {user.accountPhone, user.infoType, user.userType, user.Jid, user.portrait, user.nickName,
         user.birthday, user.sex, user.homeAddress, user.area, user.homeTown, user.school,
         user.email, user.mobilePhone, int(user.isActive), user.eTag});
    const auto result = db.upsert(kUserInfo, {QStringLiteral("_profileId")}, {user.profileId},
                                  columns, values, insertOnly);
    if (result == DBConnection::Upserted::Updated) {
        TLOG_DEBUG(QStringLiteral("update userInfo:") + user.profileId);
    } else if (result == DBConnection::Upserted::Inserted) {
        TLOG_AT(infoLog ? LogLevel::Info : LogLevel::Debug,
                QStringLiteral("insert userInfo:") + user.profileId);
    }
    // Only Failed is an error. An outcome that neither log branch names still counts as success.
    return result != DBConnection::Upserted::Failed;
}

bool DBserver::insertUserInfo(const AppUserPtr& user)
{
    if (!user)
        return false;
    return write([&](DBConnection& db) { return writeUser(db, *user, false, false); });
}

bool DBserver::insertUserInfoUseTransaction(const QList<AppUserPtr>& users)
{
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        return !users.at(i) || writeUser(db, *users.at(i), false, false);
    });
}

// Passes insertOnly like the temporary variant below; the two differ only in the level at which an
// inserted row is logged.
bool DBserver::insertUserInfoSummaryUseTransaction(const QList<AppUserPtr>& users)
{
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        return !users.at(i) || writeUser(db, *users.at(i), true, true);
    });
}

bool DBserver::insertTemporaryUserInfoUseTransaction(const QList<AppUserPtr>& users)
{
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        return !users.at(i) || writeUser(db, *users.at(i), true, false);
    });
}

bool DBserver::updateUserInfoEtag(const QString& eTag, const QString& userAccount)
{
    return write([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo))
            return false;
        // An UPDATE without a matching row would still succeed, so this lookup is what lets the
        // method return false for an unknown user. The account argument is matched against
        // _profileId.
        if (!db.scalar(QStringLiteral("SELECT 1 FROM user_info WHERE _profileId = ? LIMIT 1"),
                       {userAccount})
                 .isValid())
            return false;
        // Bound values follow the order of the question marks: the converted tag first, then the
        // key, unconverted as in the lookup above.
        return db.exec(QStringLiteral("UPDATE user_info SET _eTag = ? WHERE _profileId = ?"),
                       DBConnection::recordTexts({eTag}) + QVariantList{userAccount});
    });
}

bool DBserver::deleteUserInfo(const QString& jid)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kUserInfo, QStringLiteral("_jid = ?"), {jid});
    });
}

bool DBserver::deleteUserInfoByProfileID(const QString& profileId)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kUserInfo, QStringLiteral("_profileId = ?"), {profileId});
    });
}

// Removes every row of the given type, so the call can affect many users, unlike the deletions by
// key above.
bool DBserver::deleteAllUserInfoByType(int infoType)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kUserInfo, QStringLiteral("_infoType = ?"), {infoType});
    });
}

bool DBserver::deleteUserInfoUseTransaction(const QList<AppUserPtr>& users)
{
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        const AppUserPtr& user = users.at(i);
        if (!user)
            return true;
        // A failed deletion ends this entry with false before the log line, so the log names only
        // users whose deletion succeeded.
        if (!deleteRows(db, kUserInfo, QStringLiteral("_profileId = ?"), {user->profileId}))
            return false;
        TLOG_INFO(QStringLiteral("delete userInfo : ") + user->nickName);
        return true;
    });
}

// The column name is pasted into the SQL and must be a fixed identifier, as it is in the three
// callers below; the value is bound.
AppUserPtr DBserver::loadOneUser(const QString& column, const QString& value)
{
    // An empty value would match any row whose column is empty and return an unrelated user.
    if (value.isEmpty())
        return nullptr;
    QVariantMap last;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo))
            return;
        const QList<QVariantMap> rows = db.query(QStringLiteral("SELECT * FROM user_info WHERE ") %
                                                     column % QStringLiteral(" = ?"),
                                                 {value});
        // Nothing here requires the column to be unique. The last row returned wins, and without
        // an ORDER BY its position is up to SQLite.
        if (!rows.isEmpty())
            last = rows.last();
    });
    return last.isEmpty() ? nullptr : userFromRow(last);
}

AppUserPtr DBserver::loadUserInfo(const QString& profileId)
{
    return loadOneUser(QStringLiteral("_profileId"), profileId);
}

AppUserPtr DBserver::loadUserInfoWithJid(const QString& jid)
{
    return loadOneUser(QStringLiteral("_jid"), jid);
}

AppUserPtr DBserver::loadUserInfoWithAccountPhone(const QString& accountPhone)
{
    return loadOneUser(QStringLiteral("_accountPhone"), accountPhone);
}

QMap<QString, AppUserPtr> DBserver::loadAllUserInfo()
{
    QMap<QString, AppUserPtr> users;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo))
            return;
        const QList<QVariantMap> rows = db.query(QStringLiteral("SELECT * FROM user_info"));
        for (const QVariantMap& row : rows) {
            AppUserPtr user = userFromRow(row);
            // Keyed by account, so of two rows with the same account the later one replaces the
            // earlier. Iterating the result follows the order of the keys, not that of the table.
            users.insert(user->account, user);
        }
    });
    return users;
}

// A member without a user_info row is left out by the join, and a missing table gives an empty
// list.
QList<AppUserPtr> DBserver::loadOrgUsers(const QString& orgId, bool withWatchUsers)
{
    QList<AppUserPtr> users;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kUserInfo) || !db.tableExists(QStringLiteral("org_member")))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT * FROM org_member m, user_info u WHERE m._orgId = ? AND "
                           "u._profileId = m._profileId"),
            {orgId});
        for (const QVariantMap& row : rows) {
            // The order matters: the user is created from its own columns, then the membership
            // columns of the same joined row are applied, and checkExternalName runs last, on the
            // user with both parts filled in.
            AppUserPtr user = AppUser::initWithUserInfoResultRow(row);
            AppUser::initWithOrgMemberInfo(user, row);
            checkExternalName(user);
            // Users with userType 1 are kept only on request; this test is the sole difference
            // between the two public loaders below.
            if (withWatchUsers || user->userType != 1)
                users.append(user);
        }
    });
    return users;
}

QList<AppUserPtr> DBserver::loadContactUsersBYOrgID(const QString& orgId)
{
    return loadOrgUsers(orgId, false);
}

QList<AppUserPtr> DBserver::loadContactUsersWithWatchUser(const QString& orgId)
{
    return loadOrgUsers(orgId, true);
}
