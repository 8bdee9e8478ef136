// The profile fields a person card shows, as a seed gives them.

#include "OrgServices.h"

#include <QtCore/QJsonObject>

void OrgServices::readProfileFields(Profile& profile, const QJsonObject& fields)
{
    // Birthdays travel as "yyyy-MM-dd HH:mm:ss.SSS"; places as province@/city@/district, an
    // address optionally followed by @/ and the street.
    profile.birthday = fields.value(QLatin1String("birthday")).toString();
    profile.address = fields.value(QLatin1String("address")).toString();
    profile.hometown = fields.value(QLatin1String("hometown")).toString();
    profile.area = fields.value(QLatin1String("area")).toString();
    profile.avatar = fields.value(QLatin1String("avatar")).toString();
}
