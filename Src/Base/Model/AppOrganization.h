#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <memory>

class AppOrganization;
using AppOrganizationPtr = std::shared_ptr<AppOrganization>;

// A company, school or family organisation.
class AppOrganization
{
public:
    enum OrgType { Company = 0, School = 1, Family = 2 };

    static AppOrganizationPtr initWithOrgResultRow(const QVariantMap& row);
    static AppOrganizationPtr initWithDic(const QVariantMap& dic);
    // Latin sort name of an organisation name; empty when it cannot be made.
    static QString latinSortName(const QString& name);

    // One line for the log; the call-service key is left out.
    QString description() const;

    QString orgId;
    QString orgName;
    QString PYName;
    QString abbrName;
    int type = 0;
    QString orgEmail;
    QString logo;
    QString webAddress;
    QString orgDescription;
    QString tel;
    QString address;
    int agreeType = 0;
    QString eTag;
    int orgMenberCount = 0;
    QString callOrgId;
    QString callOrgKey;
    int authentication = 0;
    qint64 joinStatus = -1;
    bool isUserHasJoined = false;
    bool isEnableNotice = false;
};
