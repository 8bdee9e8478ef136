/*
 * Saves, loads and deletes organization rows in org_info, keyed by _orgId. An insert runs in two
 * steps: writeOrganization upserts the row without its call key, and storeCallKeys hands the key
 * to OrgCallKeys only when the database part has succeeded. Loading joins the two again in
 * readOrganization, so a new loader must build its objects there or they lack their key. The lists
 * for the signed-in user also depend on org_member, which decides whose organizations they are.
 */
#include "Base/Model/AppOrganization.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/OrgCallKeys.h"
#include "Platform/Log.h"

namespace {

// The SELECT texts below spell this table name out, so a rename has to change both.
const QString kOrgInfo = QStringLiteral("org_info");

} // namespace

// Columns and values are paired by position: a new column needs its value at the same place in the
// second list. An insert and an update both count as success.
bool DBserver::writeOrganization(DBConnection& db, const AppOrganization& org)
{
    // The call key is a secret: the column holds an empty text, and the key goes to the keychain
    // once the row is committed (storeCallKeys).
    const auto result = db.upsert(
        kOrgInfo, {QStringLiteral("_orgId")}, {org.orgId},
        {QStringLiteral("_orgName"), QStringLiteral("_abbrName"), QStringLiteral("_PYName"),
         QStringLiteral("_type"), QStringLiteral("_orgEmail"), QStringLiteral("_logo"),
         QStringLiteral("_webAddress"), QStringLiteral("_orgDescription"), QStringLiteral("_tel"),
         QStringLiteral("_address"), QStringLiteral("_orgMenberCount"),
         QStringLiteral("_callOrgId"), QStringLiteral("_callOrgKey"),
         QStringLiteral("_authentication")},
        DBConnection::recordTexts({org.orgName, org.abbrName, org.PYName, org.type, org.orgEmail,
                                   org.logo, org.webAddress, org.orgDescription, org.tel,
                                   org.address, org.orgMenberCount, org.callOrgId,
                                   QStringLiteral(""), org.authentication}));
    if (result == DBConnection::Upserted::Updated)
        TLOG_INFO(QStringLiteral("update Organization  :") + org.orgName);
    else if (result == DBConnection::Upserted::Inserted)
        TLOG_INFO(QStringLiteral("insert Organization  :") + org.orgName);
    return result != DBConnection::Upserted::Failed;
}

void DBserver::storeCallKeys(const QList<AppOrganizationPtr>& orgs)
{
    // Null entries are passed over here because the batch before it counts them as written.
    for (const AppOrganizationPtr& org : orgs) {
        if (org)
            OrgCallKeys::shared().store(org->orgId, org->callOrgKey);
    }
}

bool DBserver::insertOrgUseTransaction(const QList<AppOrganizationPtr>& orgs)
{
    // The null test comes first, so an empty entry counts as done and is not dereferenced.
    const bool ok = batch(orgs.size(), [&](DBConnection& db, qsizetype i) {
        return !orgs.at(i) || writeOrganization(db, *orgs.at(i));
    });
    // Outside the block and after the commit: a rolled-back batch leaves the keys as they were.
    if (ok)
        storeCallKeys(orgs);
    return ok;
}

bool DBserver::insertOrg(const AppOrganizationPtr& org)
{
    // A single null organization is a failure, unlike a null entry in the list version.
    if (!org)
        return false;
    const bool ok = write([&](DBConnection& db) { return writeOrganization(db, *org); });
    if (ok)
        storeCallKeys({org});
    return ok;
}

AppOrganizationPtr DBserver::readOrganization(const QVariantMap& row) const
{
    // The object is built first because its orgId is what the key is looked up by.
    AppOrganizationPtr org = AppOrganization::initWithOrgResultRow(row);
    // A key an older database kept in the column is read from there until it has moved.
    org->callOrgKey =
        OrgCallKeys::shared().key(org->orgId, row.value(QStringLiteral("_callOrgKey")).toString());
    return org;
}

// The order text is pasted into the SQL, so pass only fixed clauses; the profile id is bound.
QList<AppOrganizationPtr> DBserver::loadMyOrgRows(const QString& order)
{
    QList<QVariantMap> rows;
    const QString profileId = signedInProfileId();
    inDatabase([&](DBConnection& db) {
        if (profileId.isEmpty() || !db.tableExists(kOrgInfo) ||
            !db.tableExists(QStringLiteral("org_member")))
            return;
        // IN rather than a join: two memberships in one organization still give one row.
        rows = db.query(QStringLiteral("SELECT * FROM org_info WHERE _orgId IN (SELECT _orgId "
                                       "FROM org_member WHERE _profileId = ?) ") +
                            order,
                        {profileId});
    });
    // Objects are built after the database block, which keeps the key lookups out of it.
    QList<AppOrganizationPtr> orgs;
    for (const QVariantMap& row : std::as_const(rows))
        orgs.append(readOrganization(row));
    return orgs;
}

QList<AppOrganizationPtr> DBserver::loadMYOrgBySort()
{
    return loadMyOrgRows(QStringLiteral("order by _authentication desc,_type asc, _PYName asc"));
}

QMap<QString, AppOrganizationPtr> DBserver::loadMYOrg()
{
    QMap<QString, AppOrganizationPtr> map;
    const QList<AppOrganizationPtr> orgs =
        loadMyOrgRows(QStringLiteral("order by _type asc, _PYName asc"));
    // The map sorts by orgId, so the SQL order only decides which row wins if two share an id: the
    // later one.
    for (const AppOrganizationPtr& org : orgs)
        map.insert(org->orgId, org);
    return map;
}

AppOrganizationPtr DBserver::loadOrg(const QString& orgId)
{
    QVariantMap last;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kOrgInfo))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM org_info WHERE _orgId = ?"), {orgId});
        if (!rows.isEmpty())
            last = rows.last();
    });
    // A row that was found has columns, so an empty map can only mean no row or no table.
    return last.isEmpty() ? nullptr : readOrganization(last);
}

bool DBserver::deleteOrg(const QString& orgId)
{
    return write([&](DBConnection& db) {
        return deleteRows(db, kOrgInfo, QStringLiteral("_orgId = ?"), {orgId});
    });
}

bool DBserver::deleteALLOrg()
{
    return write([&](DBConnection& db) { return deleteRows(db, kOrgInfo, {}, {}); });
}
