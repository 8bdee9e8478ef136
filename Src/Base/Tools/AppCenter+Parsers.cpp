#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Platform/XMLElement.h"

QList<QVariantMap> AppCenter::parseXMLTable(const XMLElementPtr& element)
{
    QList<QVariantMap> rows;
    if (!element) {
        return rows;
    }
    const XMLElementPtr nested = element->elementForName(QStringLiteral("table"));
    const XMLElementPtr table = nested ? nested : element;
    const XMLElementPtr header = table->elementForName(QStringLiteral("h"));
    if (!header) {
        return rows;
    }
    const QStringList columns = header->stringValue().split(QLatin1Char(','));
    const QList<XMLElementPtr> rowElements = table->elementsForName(QStringLiteral("r"));
    rows.reserve(rowElements.size());
    for (const XMLElementPtr& rowElement : rowElements) {
        const QStringList values = rowElement->stringValue().split(QLatin1Char(','));
        QVariantMap row;
        // A short row leaves its last columns out; surplus values have no column.
        const qsizetype count = std::min(columns.size(), values.size());
        for (qsizetype i = 0; i < count; ++i) {
            row.insert(columns.at(i), values.at(i));
        }
        rows.append(row);
    }
    return rows;
}

AppUserPtr AppCenter::adjustUserPortrat(const AppUserPtr& user) const
{
    if (!user || !user->portrait.isEmpty()) {
        return user;
    }
    const bool watch = user->userType == 1;
    if (user->sex == 1) {
        user->portrait = watch ? QStringLiteral("男孩") : QStringLiteral("默认男头像");
    } else if (user->sex == 0) {
        user->portrait = watch ? QStringLiteral("女孩") : QStringLiteral("默认女头像");
    } else {
        user->portrait = QStringLiteral("默认头像");
    }
    return user;
}
