#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The provinces, cities and districts the place boxes offer, read once from the bundle's
// "citys.plist" (an array of {state, cities: [{city, areas: [...]}]}).
namespace CityTable {

struct City
{
    QString city;
    QStringList areas;
};
struct Province
{
    QString state;
    QList<City> cities;
};

// The bundle's profile resources (the table, the sex marks, the card ribbon).
void registerResources();
const QList<Province>& provinces();
// Reads a property list of that shape; empty when it cannot be read.
QList<Province> read(const QByteArray& plist);

} // namespace CityTable
