#pragma once

#include "Base/Model/NBUserBase.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <memory>

class AppPhoneUser;
using AppPhoneUserPtr = std::shared_ptr<AppPhoneUser>;

// A phone-book entry together with the platform user who owns its number.
class AppPhoneUser : public NBUserBase
{
public:
    enum Relation {
        Friend = 0,
        CanAdd = 1,
        CanInvite = 2,
        RequestPending = 3,
        Invited = 4,
        NoRelation = 5
    };

    AppPhoneUser() = default;

    static AppPhoneUserPtr initWithUserInfoResultRow(const QVariantMap& row);
    // From one row of the server's phone-book relation answer.
    static AppPhoneUserPtr initWithDic(const QVariantMap& dic);

    QString recordID;
    QString name;
    QString mobilePhone;
    QDateTime modifyDate;
    QString profileId;
    QString nbname;
    QString portrait;
    int sex = 0;
    quint64 relation = NoRelation;
    qint64 flag = 0;
};
