/*
 * Describes one department as a plain record whose static functions build it from a row, a
 * dictionary or an archive and hand it out by shared pointer.
 */
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <memory>

class AppDepartment;
using AppDepartmentPtr = std::shared_ptr<AppDepartment>;

// A department in an organisation's tree.
class AppDepartment
{
public:
    static AppDepartmentPtr initWithDepartmentResultRow(const QVariantMap& row);
    static AppDepartmentPtr initWithDic(const QVariantMap& dic);

    // The archive keeps nine fields only; a copy through it loses the others.
    void encodeWithCoder(QVariantMap& coder) const;
    static AppDepartmentPtr initWithCoder(const QVariantMap& coder);
    QByteArray archivedData() const;
    static AppDepartmentPtr unarchiveFromData(const QByteArray& data);

    QString departmentId;
    QString orgId;
    QString parentId;
    QString name;
    QString type;
    int weight = 0;
    QString path;
    // Read from rows and dictionaries but not archived, unlike memberNum.
    int memberCount = 0;
    QString eTag;
    QDateTime clickDate;
    bool caeal = false;
    int level = 0;
    int orderNum = 0;
    // Restored from the archive; the row and dictionary readers leave it 0.
    qint64 memberNum = 0;
    bool hasChangeData = false;
    bool hasChildren = false;
};
