#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>

// Account-wide counters.
class AppObject
{
public:
    // Image address and link address alternating, one pair per banner.
    QList<QString> bannerArray;
    qint64 orgAdminNum = 0;
    QString AdminOrgID;
    qint64 orgApplyNum = 0;
    qint64 orgJoinedNum = 0;
    bool isInSelectOrgFlag = false;
};

using AppObjectPtr = std::shared_ptr<AppObject>;
