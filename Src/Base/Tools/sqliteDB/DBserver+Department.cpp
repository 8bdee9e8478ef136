#include "Base/Model/AppDepartment.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <QtCore/QDateTime>

namespace {

const QString kDepartmentInfo = QStringLiteral("department_info");

} // namespace

bool DBserver::writeDepartment(DBConnection& db, const AppDepartment& d, bool infoLog)
{
    const double clickDate =
        d.clickDate.isValid() ? double(d.clickDate.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    const auto result =
        db.upsert(kDepartmentInfo, {QStringLiteral("_departmentId")}, {d.departmentId},
                  {QStringLiteral("_orgId"), QStringLiteral("_parentId"),
                   QStringLiteral("_departmentName"), QStringLiteral("_departmentType"),
                   QStringLiteral("_weight"), QStringLiteral("_path"), QStringLiteral("_count"),
                   QStringLiteral("_clickDate"), QStringLiteral("_cael"), QStringLiteral("_eTag")},
                  DBConnection::recordTexts({d.orgId, d.parentId, d.name, d.type, d.weight, d.path,
                                             d.memberCount, clickDate, int(d.caeal), d.eTag}));
    QString line;
    if (result == DBConnection::Upserted::Updated)
        line = QStringLiteral("update department :") + d.name;
    else if (result == DBConnection::Upserted::Inserted)
        line = QStringLiteral("insert department :") + d.name;
    if (!line.isEmpty())
        TLOG_AT(infoLog ? LogLevel::Info : LogLevel::Debug, line);
    return result != DBConnection::Upserted::Failed;
}

bool DBserver::insertDepartmentUseTransaction(const QList<AppDepartmentPtr>& departments)
{
    return batch(departments.size(), [&](DBConnection& db, qsizetype i) {
        return !departments.at(i) || writeDepartment(db, *departments.at(i), false);
    });
}

bool DBserver::insertDepartment(const AppDepartmentPtr& department)
{
    if (!department)
        return false;
    return write([&](DBConnection& db) { return writeDepartment(db, *department, true); });
}

bool DBserver::updateDeptEtag(const QString& eTag, const QString& deptId)
{
    return write([&](DBConnection& db) {
        if (!db.tableExists(kDepartmentInfo) ||
            !db.scalar(QStringLiteral("SELECT 1 FROM department_info WHERE _departmentId = ? "
                                      "LIMIT 1"),
                       {deptId})
                 .isValid())
            return false;
        return db.exec(
            QStringLiteral("UPDATE department_info SET _eTag = ? WHERE _departmentId = ?"),
            DBConnection::recordTexts({eTag}) + QVariantList{deptId});
    });
}

bool DBserver::deleteDepartmentUseTransaction(const QList<AppDepartmentPtr>& departments)
{
    return batch(departments.size(), [&](DBConnection& db, qsizetype i) {
        const AppDepartmentPtr& d = departments.at(i);
        if (!d)
            return true;
        if (!deleteRows(db, kDepartmentInfo, QStringLiteral("_departmentId = ?"),
                        {d->departmentId}))
            return false;
        TLOG_INFO(QStringLiteral("delete Department :") + d->departmentId);
        return true;
    });
}

bool DBserver::deleteDepartment(const QString& departmentId)
{
    return write([&](DBConnection& db) {
        if (!deleteRows(db, kDepartmentInfo, QStringLiteral("_departmentId = ?"), {departmentId}))
            return false;
        TLOG_INFO(QStringLiteral("delete Department :") + departmentId);
        return true;
    });
}

bool DBserver::deleteAllDepartment()
{
    return write([&](DBConnection& db) { return deleteRows(db, kDepartmentInfo, {}, {}); });
}

QList<AppDepartmentPtr> DBserver::loadDepartment()
{
    QList<AppDepartmentPtr> departments;
    const QString profileId = signedInProfileId();
    if (profileId.isEmpty())
        return departments;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kDepartmentInfo) || !db.tableExists(QStringLiteral("org_member")))
            return;
        // Each row's map is dropped once its record is made.
        const bool read = db.queryEach(
            QStringLiteral("SELECT * FROM department_info WHERE _orgId IN (SELECT _orgId FROM "
                           "org_member WHERE _profileId = ?) order by _weight asc"),
            {profileId}, [&](const DBRow& row) {
                departments.append(AppDepartment::initWithDepartmentResultRow(row.map()));
            });
        if (!read)
            departments.clear();
    });
    return departments;
}

AppDepartmentPtr DBserver::loadDepartmentInfo(const QString& departmentId)
{
    AppDepartmentPtr department;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kDepartmentInfo))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM department_info WHERE _departmentId = ?"),
                     {departmentId});
        if (!rows.isEmpty())
            department = AppDepartment::initWithDepartmentResultRow(rows.last());
    });
    return department;
}

AppDepartmentPtr DBserver::loadRootDepartmentInfo(const QString& orgId)
{
    AppDepartmentPtr department;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kDepartmentInfo))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT * FROM department_info WHERE _orgId = ? AND _parentId = ?"),
            {orgId, QStringLiteral("0")});
        if (!rows.isEmpty())
            department = AppDepartment::initWithDepartmentResultRow(rows.last());
    });
    return department;
}
