#include "Base/Tools/SyncTags.h"

#include "Base/Tools/AppCenter.h"
#include "Platform/Log.h"

#include <QtCore/QFileInfo>

namespace SyncTags {

const QList<Tag>& all()
{
    // The phone-book upload anchor is not among them: it names what the server holds of the
    // phone book, not what the store holds.
    static const QList<Tag>& tags = *new QList<Tag>{
        {QStringLiteral("eTag"), &AppUser::eTag},
        {QStringLiteral("rootETag"), &AppUser::rootETag},
        {QStringLiteral("GroupsETag"), &AppUser::GroupsETag},
        {QStringLiteral("serviceETag"), &AppUser::serviceETag},
        {QStringLiteral("adETag"), &AppUser::adETag},
        {QStringLiteral("SessionLastAnchor"), &AppUser::SessionLastAnchor},
        {QStringLiteral("FriendListLastAnchor"), &AppUser::FriendListLastAnchor},
        {QStringLiteral("PBRelationLastAnchor"), &AppUser::PBRelationLastAnchor},
    };
    return tags;
}

namespace {

// The signed-in user's tags belong in his own store, never in the placeholder's.
bool ownStoreSelected(const AppUser& user)
{
    const QString path = DBserver::sharedInstance().currentDBPath();
    return !user.account.isEmpty() && !path.isEmpty() &&
           QFileInfo(path).completeBaseName() != DBserver::placeholderAccount();
}

} // namespace

void adopt()
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    if (!user || !ownStoreSelected(*user))
        return;
    const QHash<QString, QString> stored = DBserver::sharedInstance().syncTags();
    bool changed = false;
    for (const Tag& tag : all()) {
        const QString value = stored.value(tag.key);
        if ((*user).*tag.field == value)
            continue;
        TLOG_INFO(QStringLiteral("%1 of %2 taken from the store").arg(tag.key, user->account));
        (*user).*tag.field = value;
        changed = true;
    }
    if (changed)
        center.addCurrentUser(user);
}

bool move(QString AppUser::*field, const QString& value, const DBserver::WriteMark& since)
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    if (!user || !ownStoreSelected(*user))
        return false;
    QString key;
    for (const Tag& tag : all()) {
        if (tag.field == field)
            key = tag.key;
    }
    // The session anchor takes with it the numbers the store still owes.
    DBserver& store = DBserver::sharedInstance();
    if (field == &AppUser::SessionLastAnchor ? !store.storeSessionAnchor(key, value, since)
                                             : !store.storeSyncTag(key, value, since))
        return false;
    (*user).*field = value;
    center.addCurrentUser(user);
    return true;
}

bool move(const Owed& owed)
{
    return owed.field && !owed.value.isEmpty() && move(owed.field, owed.value, owed.mark);
}

} // namespace SyncTags
