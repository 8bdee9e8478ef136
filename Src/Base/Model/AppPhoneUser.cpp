/*
 * Builds phone-book entries from a store row or from a server answer. Both ways return a new
 * record, but only the store row brings the record id and the modification date, and only that
 * path works out the JID.
 */
#include "Base/Model/AppPhoneUser.h"

#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"

using namespace ServerValue;

AppPhoneUserPtr AppPhoneUser::initWithUserInfoResultRow(const QVariantMap& row)
{
    auto entry = std::make_shared<AppPhoneUser>();
    entry->recordID = text(row, QStringLiteral("_recordID"));
    entry->name = text(row, QStringLiteral("_name"));
    entry->mobilePhone = text(row, QStringLiteral("_mobilePhone"));
    entry->modifyDate = date(row, QStringLiteral("_modifyDate"));
    entry->profileId = text(row, QStringLiteral("_profileId"));
    entry->nbname = text(row, QStringLiteral("_nbname"));
    entry->portrait = text(row, QStringLiteral("_portrait"));
    entry->sex = int32(row, QStringLiteral("_sex"));
    entry->relation = uint64(row, QStringLiteral("_relation"));
    entry->flag = int64(row, QStringLiteral("_flag"));
    // Derived from profileId, so it has to come after that field is read.
    entry->Jid = AppCenter::sharedInstance().userJID(entry->profileId, false);
    return entry;
}

// recordID, modifyDate and Jid keep their defaults here.
AppPhoneUserPtr AppPhoneUser::initWithDic(const QVariantMap& dic)
{
    auto entry = std::make_shared<AppPhoneUser>();
    entry->profileId = text(dic, QStringLiteral("profileid"));
    // The two names cross over: "mobileName" fills name, while the server's "name" goes to nbname.
    entry->name = text(dic, QStringLiteral("mobileName"));
    entry->nbname = text(dic, QStringLiteral("name"));
    entry->mobilePhone = text(dic, QStringLiteral("mobile"));
    entry->relation = uint64(dic, QStringLiteral("relation"));
    entry->flag = int64(dic, QStringLiteral("flag"));
    entry->portrait = text(dic, QStringLiteral("avatar"));
    entry->sex = int32(dic, QStringLiteral("sex"));
    return entry;
}
