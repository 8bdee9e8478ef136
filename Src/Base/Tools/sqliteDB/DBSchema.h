#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The account database's tables (in creation order) and the indexes of the hot look-ups.
namespace DBSchema {

struct Table
{
    QString name;
    // Column definitions after "_id INTEGER PRIMARY KEY AUTOINCREMENT".
    QString columns;
};

const QList<Table>& tables();
QString createStatement(const Table& table);

// Full "CREATE INDEX IF NOT EXISTS" statements, each on one table of tables().
const QStringList& indexStatements();
// "DROP INDEX IF EXISTS" statements of indexes earlier versions made and nothing uses any more.
const QStringList& retiredIndexStatements();

} // namespace DBSchema
