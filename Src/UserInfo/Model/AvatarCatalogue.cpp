/*
 * Builds the file server's avatar addresses and keeps a local copy of its stock pictures up to
 * date by increments. A refresh takes storedUpdateTime into listUrl, passes the answer body
 * through parseList and gives the result to merge; photos then reads the stored list back. All of
 * them share one map in the user defaults, in which each slot has a list entry and a time entry.
 * Nothing here sends a request, so the caller has to fetch between listUrl and parseList.
 */
#include "UserInfo/Model/AvatarCatalogue.h"

#include "Platform/UserDefaults.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>

namespace {

// Escapes separators too, so a file name "a&b" becomes "a%26b" and cannot start a new parameter.
QString encodedValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Accepts ids sent as text or as numbers, so 42 and "42" end up as the same key. Other kinds give
// an empty string, which parseList treats as no id.
QString jsonText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toVariant().toLongLong());
    return QString();
}

} // namespace

namespace AvatarCatalogue {

QString typeWord(int slot)
{
    return slot == 1 ? QStringLiteral("mucAvatar") : QStringLiteral("avatar");
}

QString slotKey(int slot)
{
    return QString::number(slot);
}

QString timeKey(int slot)
{
    return QString::number(slot) + QString::number(slot);
}

QUrl listUrl(const QString& fileDomain, const QString& token, int slot, const QString& updateTime)
{
    // The values go in through a single arg() call, which replaces in one pass. With chained
    // calls, the "%2F" of an escaped value could be taken for the placeholder %2.
    const QString query =
        QStringLiteral("token=%1&category=sys&type=%2&updateTime=%3")
            .arg(encodedValue(token), encodedValue(typeWord(slot)), encodedValue(updateTime));
    return QUrl(fileDomain + QStringLiteral("/list?") + query, QUrl::StrictMode);
}

QString downloadAddress(const QString& fileDomain, int slot, const QString& fileName,
                        const QString& fileId)
{
    return fileDomain +
           QStringLiteral("/download?category=sys&type=%1&fileName=%2&fileId=%3")
               .arg(encodedValue(typeWord(slot)), encodedValue(fileName), encodedValue(fileId));
}

// Works on the raw text instead of rebuilding a URL, so the kept parameters retain their exact
// escaping: "/d?a=1&token=x&b=2" becomes "/d?a=1&b=2".
QString publishableAddress(const QString& address)
{
    const qsizetype question = address.indexOf(QLatin1Char('?'));
    if (question < 0)
        return address;
    QStringList kept;
    const QStringList items = address.mid(question + 1).split(QLatin1Char('&'));
    bool removed = false;
    for (const QString& item : items) {
        const QString name = item.section(QLatin1Char('='), 0, 0);
        // The name is decoded and compared without regard to case, so "Token" and "%74oken" are
        // removed as well.
        if (QUrl::fromPercentEncoding(name.toUtf8())
                .compare(QLatin1String("token"), Qt::CaseInsensitive) == 0) {
            removed = true;
            continue;
        }
        kept.append(item);
    }
    // Without a token the address comes back untouched. If the token was the only parameter, the
    // question mark stays: "/d?token=x" gives "/d?".
    return removed ? address.left(question + 1) + kept.join(QLatin1Char('&')) : address;
}

Changes parseList(const QByteArray& body)
{
    Changes changes;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return changes;
    const QJsonObject answer = document.object();
    for (const QJsonValue& entry : answer.value(QLatin1String("addList")).toArray()) {
        const QString id = jsonText(entry.toObject().value(QLatin1String("fileId")));
        if (id.isEmpty())
            continue;
        changes.added.append({id, jsonText(entry.toObject().value(QLatin1String("fileName")))});
    }
    for (const QJsonValue& entry : answer.value(QLatin1String("delList")).toArray()) {
        // A deletion may be an object with a "fileId" or the bare id itself.
        const QString id = entry.isObject()
                               ? jsonText(entry.toObject().value(QLatin1String("fileId")))
                               : jsonText(entry);
        if (!id.isEmpty())
            changes.deleted.append(id);
    }
    if (answer.contains(QLatin1String("updateTime")))
        changes.updateTime = answer.value(QLatin1String("updateTime")).toVariant();
    return changes;
}

QString storedUpdateTime(int slot)
{
    const QVariantMap stored = UserDefaults::standard().value(DefaultsKey).toMap();
    return stored.value(timeKey(slot)).toString();
}

bool merge(int slot, const Changes& changes)
{
    if (changes.added.isEmpty() && changes.deleted.isEmpty())
        return false;
    UserDefaults& defaults = UserDefaults::standard();
    // Read, change this slot, write back: the other chooser's slot is kept as stored.
    QVariantMap stored = defaults.value(DefaultsKey).toMap();
    QVariantMap list = stored.value(slotKey(slot)).toMap();
    for (const auto& added : changes.added)
        list.insert(added.first, added.second);
    // Deletions run after additions, so an id found in both lists ends up removed.
    for (const QString& id : changes.deleted)
        list.remove(id);
    stored.insert(slotKey(slot), list);
    // A missing time is an invalid variant and a JSON null is a valid but null one; both leave the
    // stored time as it was.
    if (changes.updateTime.isValid() && !changes.updateTime.isNull())
        stored.insert(timeKey(slot), changes.updateTime);
    defaults.setValue(DefaultsKey, stored);
    defaults.synchronize();
    return true;
}

QList<HeadPhotoPtr> photos(int slot, const QString& fileDomain)
{
    const QVariantMap list =
        UserDefaults::standard().value(DefaultsKey).toMap().value(slotKey(slot)).toMap();
    QList<HeadPhotoPtr> result;
    // The map iterates in key order, and the keys are text, so id "10" comes before "9".
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        auto photo = std::make_shared<HeadPhoto>();
        photo->fileKey = it.key();
        // The address is built on each read from the file name, so stored entries follow a changed
        // file domain.
        photo->urlStr = downloadAddress(fileDomain, slot, it.value().toString(), it.key());
        result.append(photo);
    }
    return result;
}

} // namespace AvatarCatalogue
