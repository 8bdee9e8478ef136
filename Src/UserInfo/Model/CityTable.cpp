/*
 * Loads the table of provinces, cities and districts from a property list in the application's
 * resources. provinces() registers the resources, opens the file and has read() parse it once;
 * later calls return the same list. read() first turns the XML into nested variants and then picks
 * the known keys out of them.
 */
#include "UserInfo/Model/CityTable.h"

#include <QtCore/QFile>
#include <QtCore/QVariant>
#include <QtCore/QXmlStreamReader>

// Stays outside any namespace because Q_INIT_RESOURCE declares a global function and does not work
// inside one.
static void initUserInfoResources()
{
    Q_INIT_RESOURCE(userinfo);
}

namespace {

// One property-list value: dictionaries, arrays and strings are all the file holds.
QVariant readPlistValue(QXmlStreamReader& xml)
{
    // Expects the reader on a start element and leaves it on the matching end element, which lets
    // the loops below step from sibling to sibling.
    const QString name = xml.name().toString();
    if (name == QLatin1String("string"))
        return xml.readElementText();
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement())
            list.append(readPlistValue(xml));
        return list;
    }
    if (name == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("key"))
                key = xml.readElementText();
            else
                map.insert(key, readPlistValue(xml));
        }
        return map;
    }
    // Skips the whole unknown element, so the values after it are still read in their right
    // places.
    xml.skipCurrentElement();
    return QVariant();
}

} // namespace

namespace CityTable {

QList<Province> read(const QByteArray& plist)
{
    QXmlStreamReader xml(plist);
    QVariantList entries;
    while (xml.readNextStartElement()) {
        // Going on without skipping makes the next call step into the wrapper; the first element
        // inside it is the root value.
        if (xml.name() == QLatin1String("plist"))
            continue;
        entries = readPlistValue(xml).toList();
        break;
    }
    // A malformed file gives no table at all instead of the part read before the error.
    if (xml.hasError())
        return {};
    QList<Province> table;
    for (const QVariant& entry : std::as_const(entries)) {
        const QVariantMap state = entry.toMap();
        Province province{state.value(QStringLiteral("state")).toString(), {}};
        for (const QVariant& c : state.value(QStringLiteral("cities")).toList()) {
            const QVariantMap city = c.toMap();
            province.cities.append({city.value(QStringLiteral("city")).toString(),
                                    city.value(QStringLiteral("areas")).toStringList()});
        }
        table.append(province);
    }
    return table;
}

void registerResources()
{
    static const bool once = [] {
        initUserInfoResources();
        return true;
    }();
    (void)once;
}

const QList<Province>& provinces()
{
    static const QList<Province> table = [] {
        // Must come before the open, since the ":/" path resolves only once the resources are
        // registered. A failed open leaves the table empty for the rest of the process.
        registerResources();
        QFile file(QStringLiteral(":/plists/citys.plist"));
        return file.open(QIODevice::ReadOnly) ? read(file.readAll()) : QList<Province>();
    }();
    return table;
}

} // namespace CityTable
