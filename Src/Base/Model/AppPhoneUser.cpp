#include "Base/Model/AppPhoneUser.h"

#include "Base/Model/ServerValue.h"

using namespace ServerValue;

AppPhoneUserPtr AppPhoneUser::initWithDic(const QVariantMap& dic)
{
    auto entry = std::make_shared<AppPhoneUser>();
    entry->profileId = text(dic, QStringLiteral("profileid"));
    entry->name = text(dic, QStringLiteral("mobileName"));
    entry->nbname = text(dic, QStringLiteral("name"));
    entry->mobilePhone = text(dic, QStringLiteral("mobile"));
    entry->relation = uint64(dic, QStringLiteral("relation"));
    entry->flag = int64(dic, QStringLiteral("flag"));
    entry->portrait = text(dic, QStringLiteral("avatar"));
    entry->sex = int32(dic, QStringLiteral("sex"));
    return entry;
}
