/*
 * Turns answers about the helper account, services and advertisements into store rows, cached
 * users and state on the shared AppCenter. Helper rows are rewritten to one fixed address before
 * they are stored. Service and advertisement lists share an order of steps: take a write mark,
 * store the rows, and only then move the sync tag, so a failed store leaves the old tag in place.
 * The version-filtered services and the banners are set on AppCenter's own objects and not written
 * to the store here.
 */
#include "Base/Model/AppAdvertise.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppService.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

#include <QtCore/QSet>

namespace {

// The helper's record from the last row of the answer's first item, or none.
AppUserPtr readHelper(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr item = payload ? payload->elementForName(QStringLiteral("item")) : nullptr;
    AppUserPtr helper;
    // Each row replaces the one before, so `helper` stays null when the table has no rows.
    for (const QVariantMap& row : AppCenter::parseXMLTable(item)) {
        helper = AppUser::initWithUser(nullptr, row);
        // Taken from the row's "avator" field, in place of whatever initWithUser set.
        helper->portrait = ServerValue::text(row, QStringLiteral("avator"));
    }
    if (helper) {
        // The ids in the row are overridden, so the helper is stored under the same address
        // whatever the answer says.
        helper->profileId = LittleHelperAddress::jid();
        helper->Jid = LittleHelperAddress::jid();
        helper->infoType = AppUser::InfoLittleHelper;
    }
    return helper;
}

// The stored record, or none when the answer held no row.
AppUserPtr storeHelper(const XMLElementPtr& iq)
{
    const AppUserPtr helper = readHelper(iq);
    if (!helper)
        return nullptr;
    DBserver& store = DBserver::sharedInstance();
    // Both writes come before parseHelperInfo loads the friends again, so that list can include
    // the helper.
    store.insertUserInfo(helper);
    store.insertFriendInfo(helper);
    return helper;
}

// Profile id, JID and account are all the service's JID, so whichever of them a lookup uses, it
// finds the same user.
AppUserPtr serviceUser(const AppService& service)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = service.serviceJID;
    user->Jid = service.serviceJID;
    user->nickName = service.serviceName;
    user->portrait = service.iconUrl;
    user->infoType = AppUser::InfoServiceAccount;
    user->account = user->profileId;
    return user;
}

} // namespace

bool AppCenter::parseHelperInfo(const XMLElementPtr& iq)
{
    if (const AppUserPtr helper = storeHelper(iq)) {
        NBCacheManager& cache = NBCacheManager::sharedInstance();
        // The friend list is read back from the store first, then the helper's cached entry is
        // refreshed. The result is true even when the answer held no helper.
        cache.setFriendsData(DBserver::sharedInstance().getAllFriends());
        cache.modifyUserInfoDic({helper}, true);
    }
    return true;
}

// Stores the helper as parseHelperInfo does, but leaves the caches alone.
bool AppCenter::insertlperInfo(const XMLElementPtr& iq)
{
    storeHelper(iq);
    return true;
}

QString AppCenter::parserHelperIQReturnText(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr item = payload ? payload->elementForName(QStringLiteral("item")) : nullptr;
    const QString code = ServerValue::attributeText(item, QStringLiteral("code"));
    TLOG_DEBUG(QStringLiteral("desp = %1, code = %2")
                   .arg(ServerValue::attributeText(payload, QStringLiteral("desp")), code));
    // A code of 200 with the text ok gives "200 --- ok". Passing both values in one arg() call
    // keeps a "%2" inside the code from being replaced by the text.
    return QStringLiteral("%1 --- %2")
        .arg(code, ServerValue::attributeText(item, QStringLiteral("text")));
}

bool AppCenter::parseHelperDetail(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return true;
    QList<AppUserPtr> helpers;
    for (const XMLElementPtr& child : payload->children()) {
        const QString type = child->attribute(QStringLiteral("type"));
        // The type decides how a child is handled: "1" holds helper rows, "2" is only logged, and
        // others are passed over.
        if (type == QLatin1String("1")) {
            for (const QVariantMap& row : parseXMLTable(child)) {
                AppUserPtr helper = AppUser::initWithUser(nullptr, row);
                helper->profileId = LittleHelperAddress::jid();
                helper->account = LittleHelperAddress::jid();
                // The name is fixed here, whatever name the row carries.
                helper->nickName = QStringLiteral("Tessel小助手");
                helper->infoType = AppUser::InfoLittleHelper;
                helper->Jid = LittleHelperAddress::jid();
                helpers.append(helper);
            }
        } else if (type == QLatin1String("2")) {
            TLOG_INFO(QStringLiteral("解析小助手资料，接口文档上有这个类型，但是暂时没做处理"));
        }
    }
    // All rows are stored in one call after the loop; without rows the store is not called.
    if (!helpers.isEmpty())
        DBserver::sharedInstance().insertUserInfoUseTransaction(helpers);
    return true;
}

qint64 AppCenter::parseTheLastSysHistory(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr item = payload ? payload->elementForName(QStringLiteral("item")) : nullptr;
    // The item's text is itself an XML document, so it is parsed a second time to reach the
    // sequence number. A missing item or unreadable text gives 0.
    const XMLElementPtr inner = item ? XMLElement::parse(item->stringValue()) : nullptr;
    return inner ? ServerValue::toInt64(ServerValue::childText(inner, QStringLiteral("sequence")))
                 : 0;
}

bool AppCenter::parseServiceInfo(const XMLElementPtr& iq, int type)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return false;
    const QString synType = payload->attribute(QStringLiteral("synType"));
    const QString etag = payload->attribute(QStringLiteral("etag"));
    DBserver& store = DBserver::sharedInstance();
    // Taken before the store is read or written, so the mark predates everything this answer
    // changes.
    const DBserver::WriteMark mark = store.writeMark();
    // A snapshot of the services stored before this answer, used to recognise removals of services
    // that were never there.
    QSet<QString> known;
    for (const AppServicePtr& service : store.loadAllService())
        known.insert(service->serviceID);

    QList<AppServicePtr> services;
    QList<AppUserPtr> users;
    // The check for unknown removals applies only to partial answers; in a full one every item is
    // passed to the store.
    const bool full = synType == QLatin1String("fullScale");
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        AppServicePtr service = AppService::initWithXML(item);
        // Removing a service this client never had must not create it.
        if (!full && service->oper == QLatin1String("delete") &&
            !known.contains(service->serviceID)) {
            TLOG_INFO(QStringLiteral("removal of an unknown service skipped: %1")
                          .arg(service->serviceJID));
            continue;
        }
        services.append(service);
        users.append(serviceUser(*service));
    }
    // Counts the items as received, not as kept. If the only item removes an unknown service,
    // nothing is left to store, yet the answer counts as read and its tag may move.
    const bool read = !payload->elementsForName(QStringLiteral("item")).isEmpty();
    // The update runs for an empty list too, because it stands to the left of ||; with no services
    // its result is then ignored.
    bool stored = store.updateServiceInfoWithArray(services, synType) || services.isEmpty();
    if (!users.isEmpty()) {
        // Called before `stored` is tested, so the users are written even if the service update
        // failed.
        stored = store.insertUserInfoUseTransaction(users) && stored;
        // Service accounts are found in the directory by their JID, which is their account.
        NBCacheManager::sharedInstance().modifyUserInfoDic(users, false);
    }

    AppCenter& center = sharedInstance();
    const AppUserPtr me = center.appUser();
    // The tag follows the stored list and its users: after a failed store the next pull asks
    // for them again.
    if (me && stored && !etag.isEmpty())
        SyncTags::move(&AppUser::serviceETag, etag, mark);
    if (read) {
        if (me) {
            me->isServiceUpdate = true;
            center.addCurrentUser(me);
        }
        // Posted only for type 1, and after the store, cache and user flag are updated, so
        // listeners find the new state.
        if (type == 1)
            center.postNotifacation(QStringLiteral("Notification_serviceChange"));
    }
    return read;
}

bool AppCenter::parseAdInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr list =
        payload ? payload->elementForName(QStringLiteral("picList")) : nullptr;
    if (!list)
        return false;
    const QString etag = list->attribute(QStringLiteral("etag"));
    const QString synType = list->attribute(QStringLiteral("synType"));
    AppCenter& center = sharedInstance();
    DBserver& store = DBserver::sharedInstance();
    const DBserver::WriteMark mark = store.writeMark();
    QList<AppAdvertisePtr> ads;
    for (const XMLElementPtr& item : list->elementsForName(QStringLiteral("item")))
        ads.append(AppAdvertise::initWithXML(item));
    // The tag follows the stored list.
    const bool stored = store.updateAdInfoWithArray(ads, synType) || ads.isEmpty();
    // The interval is taken whenever there is a user and a tag, even if the ads could not be
    // stored; only the tag waits for the store.
    if (const AppUserPtr me = center.appUser(); me && !etag.isEmpty()) {
        me->adIntervalTime = list->attribute(QStringLiteral("intervalTime"));
        center.addCurrentUser(me);
        if (stored)
            SyncTags::move(&AppUser::adETag, etag, mark);
    }
    // A full answer counts even when it is empty, as it says there are no ads. A partial one
    // counts only if it brings at least one.
    return synType == QLatin1String("fullScale") || !ads.isEmpty();
}

void AppCenter::parseServices2(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const QString version = URLCenter::appVersion();
    QList<AppServicePtr> services;
    for (const XMLElementPtr& item :
         payload ? payload->elementsForName(QStringLiteral("item")) : QList<XMLElementPtr>()) {
        auto service = std::make_shared<AppService>();
        service->serviceID = ServerValue::childText(item, QStringLiteral("serviceID"));
        service->serviceName = ServerValue::childText(item, QStringLiteral("serviceName"));
        service->forwardUrl = ServerValue::childText(item, QStringLiteral("forwardUrl"));
        service->iconUrl = ServerValue::childText(item, QStringLiteral("iconUrl"));
        // Entries are split at commas and not trimmed. An exact match is needed: a version that is
        // only part of an entry, or that has a space before it, does not count.
        service->versionArray =
            ServerValue::childText(item, QStringLiteral("iosVer")).split(QLatin1Char(','));
        if (service->versionArray.contains(version))
            services.append(service);
    }
    // Called for a missing payload as well, so such an answer sets an empty list.
    setServiceArray(services);
}

void AppCenter::parseServicesUpdate(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    // The ids are collected before the lock is taken, so it is not held while the XML is parsed.
    QSet<QString> updated;
    for (const XMLElementPtr& item :
         payload ? payload->elementsForName(QStringLiteral("item")) : QList<XMLElementPtr>()) {
        // Each item carries its service as XML text.
        const XMLElementPtr inner = XMLElement::parse(item->stringValue());
        const QString id = ServerValue::childText(inner, QStringLiteral("serviceID"));
        if (!id.isEmpty())
            updated.insert(id);
    }
    // The services are shared records: mark them under the lock that guards the list.
    std::lock_guard lock(m_mutex);
    // as_const keeps the loop from detaching the list. The flag is only ever set here; services
    // not named keep theirs.
    for (const AppServicePtr& service : std::as_const(m_serviceArray)) {
        if (updated.contains(service->serviceID))
            service->isUpdate = true;
    }
}

void AppCenter::parseAdConfig(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    QList<QString> banners;
    for (const XMLElementPtr& item :
         payload ? payload->elementsForName(QStringLiteral("item")) : QList<XMLElementPtr>()) {
        // Two entries per item in a flat list: images at even positions, their targets at odd
        // ones. Two banners give four entries. Both are appended without a check, because leaving
        // one out would shift every later pair.
        banners.append(ServerValue::childText(item, QStringLiteral("imageUrl")));
        banners.append(ServerValue::childText(item, QStringLiteral("forwardUrl")));
    }
    AppObjectPtr object = appObj();
    if (!object) {
        object = std::make_shared<AppObject>();
        setAppObj(object);
    }
    // Replaces the earlier banners as a whole; an answer without items leaves an empty list.
    object->bannerArray = banners;
}
