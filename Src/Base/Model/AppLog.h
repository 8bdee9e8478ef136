#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <memory>

// Parameters of one log collection.
class AppLog
{
public:
    QString logType;
    QDateTime startTime;
    QDateTime endTime;
};

using AppLogPtr = std::shared_ptr<AppLog>;
