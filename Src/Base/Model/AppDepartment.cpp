/*
 * Turns department records into and out of key-value maps. Three readers fill a new record from
 * differently keyed sources: the underscore columns of a result row, hyphenated dictionary keys,
 * and the plain keys of an archive. They cover different subsets, and a field that a reader does
 * not touch keeps its member default. encodeWithCoder and initWithCoder must agree on their keys,
 * because archivedData and unarchiveFromData do no more than pass that map through KeyedArchive.
 */
#include "Base/Model/AppDepartment.h"

#include "Base/Model/KeyedArchive.h"
#include "Base/Model/ServerValue.h"

using namespace ServerValue;

AppDepartmentPtr AppDepartment::initWithDepartmentResultRow(const QVariantMap& row)
{
    auto dept = std::make_shared<AppDepartment>();
    dept->departmentId = text(row, QStringLiteral("_departmentId"));
    dept->orgId = text(row, QStringLiteral("_orgId"));
    dept->parentId = text(row, QStringLiteral("_parentId"));
    dept->name = text(row, QStringLiteral("_departmentName"));
    dept->type = text(row, QStringLiteral("_departmentType"));
    dept->weight = int32(row, QStringLiteral("_weight"));
    dept->path = text(row, QStringLiteral("_path"));
    dept->memberCount = int32(row, QStringLiteral("_count"));
    dept->clickDate = date(row, QStringLiteral("_clickDate"));
    // The column is `_cael` while the member is `caeal`; the row is matched by the column
    // spelling.
    dept->caeal = columnFlag(row, QStringLiteral("_cael"));
    dept->eTag = text(row, QStringLiteral("_eTag"));
    return dept;
}

// Fills no clickDate, caeal, level or hasChildren, so a record made here has them at their
// defaults even if the same department's row holds more.
AppDepartmentPtr AppDepartment::initWithDic(const QVariantMap& dic)
{
    auto dept = std::make_shared<AppDepartment>();
    dept->departmentId = text(dic, QStringLiteral("dept-id"));
    dept->orgId = text(dic, QStringLiteral("org-id"));
    dept->parentId = text(dic, QStringLiteral("parent-id"));
    dept->name = text(dic, QStringLiteral("name"));
    dept->type = text(dic, QStringLiteral("type"));
    dept->weight = int32(dic, QStringLiteral("weight"));
    dept->path = text(dic, QStringLiteral("path-name"));
    dept->memberCount = int32(dic, QStringLiteral("count"));
    dept->eTag = QString();
    return dept;
}

void AppDepartment::encodeWithCoder(QVariantMap& coder) const
{
    coder.insert(QStringLiteral("departmentId"), departmentId);
    coder.insert(QStringLiteral("orgId"), orgId);
    coder.insert(QStringLiteral("parentId"), parentId);
    coder.insert(QStringLiteral("name"), name);
    coder.insert(QStringLiteral("type"), type);
    coder.insert(QStringLiteral("weight"), weight);
    coder.insert(QStringLiteral("level"), level);
    coder.insert(QStringLiteral("hasChildren"), hasChildren);
    coder.insert(QStringLiteral("memberNum"), memberNum);
}

AppDepartmentPtr AppDepartment::initWithCoder(const QVariantMap& coder)
{
    auto dept = std::make_shared<AppDepartment>();
    // A key missing from the map gives an invalid QVariant, which goes through the same conversion
    // as a stored value.
    const auto str = [&coder](const QString& key) { return variantText(coder.value(key)); };
    const auto num = [&coder](const QString& key) { return variantInt64(coder.value(key)); };
    dept->departmentId = str(QStringLiteral("departmentId"));
    dept->orgId = str(QStringLiteral("orgId"));
    dept->parentId = str(QStringLiteral("parentId"));
    dept->name = str(QStringLiteral("name"));
    dept->type = str(QStringLiteral("type"));
    dept->weight = int32(coder, QStringLiteral("weight"));
    dept->level = int32(coder, QStringLiteral("level"));
    dept->hasChildren = num(QStringLiteral("hasChildren")) != 0;
    dept->memberNum = num(QStringLiteral("memberNum"));
    return dept;
}

QByteArray AppDepartment::archivedData() const
{
    QVariantMap coder;
    encodeWithCoder(coder);
    return KeyedArchive::archivedData(coder);
}

// Null when unarchiving yields no map, so callers must test the result; initWithCoder itself
// always returns a record.
AppDepartmentPtr AppDepartment::unarchiveFromData(const QByteArray& data)
{
    const auto coder = KeyedArchive::unarchive(data);
    return coder ? initWithCoder(*coder) : nullptr;
}
