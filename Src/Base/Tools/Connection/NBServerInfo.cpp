/*
 * Converts a server-list answer between JSON and NBServerInfo. Answer text is first cut down to
 * its JSON part and then parsed leniently: missing or mistyped fields become empty values, and
 * only text that is no JSON object yields null.
 */
#include "Base/Tools/Connection/NBServerInfo.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

NBServerItem itemFromJson(const QJsonObject& object)
{
    NBServerItem item;
    item.ip = object.value(QLatin1String("ip")).toString();
    const QJsonValue port = object.value(QLatin1String("port"));
    // The port may arrive as text or as a number: "5222" and 5222 both give 5222. Unreadable text
    // and negative numbers end up as 0.
    const qint64 number = port.isString() ? port.toString().toLongLong() : port.toInteger();
    item.port = number > 0 ? quint64(number) : 0;
    return item;
}

QJsonObject itemToJson(const NBServerItem& item)
{
    return QJsonObject{{QStringLiteral("ip"), item.ip},
                       {QStringLiteral("port"), qint64(item.port)}};
}

} // namespace

std::shared_ptr<NBServerInfo> NBServerInfo::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    auto info = std::make_shared<NBServerInfo>();
    const QJsonArray servers = object.value(QLatin1String("loginserver")).toArray();
    for (const QJsonValue& value : servers) {
        // Entries that are not objects are skipped; the others keep their order.
        if (value.isObject())
            info->loginserver.append(itemFromJson(value.toObject()));
    }
    info->fileserver = itemFromJson(object.value(QLatin1String("fileserver")).toObject());
    const QJsonValue session = object.value(QLatin1String("sessionid"));
    // A numeric id is turned into text, so 12345 compares equal to a requested "12345".
    info->sessionid = session.isString() ? session.toString() : session.toVariant().toString();
    return info;
}

std::shared_ptr<NBServerInfo> NBServerInfo::fromAnswerText(const QString& text)
{
    // Removes a trailer such as a hexadecimal digest: {"a":1}9f0c becomes {"a":1}. Text without a
    // closing brace is rejected.
    const qsizetype end = text.lastIndexOf(QLatin1Char('}'));
    if (end < 0)
        return nullptr;
    return fromJson(text.left(end + 1).toUtf8());
}

QByteArray NBServerInfo::toJson() const
{
    QJsonArray servers;
    for (const NBServerItem& item : loginserver)
        servers.append(itemToJson(item));
    const QJsonObject object{{QStringLiteral("loginserver"), servers},
                             {QStringLiteral("fileserver"), itemToJson(fileserver)},
                             {QStringLiteral("sessionid"), sessionid}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString NBServerInfo::fileDomain() const
{
    return QStringLiteral("http://%1:%2").arg(fileserver.ip, QString::number(fileserver.port));
}
