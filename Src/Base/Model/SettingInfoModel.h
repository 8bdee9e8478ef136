#pragma once

#include <QtCore/QString>
#include <memory>

// Login and reminder settings; the signed-in user's live on AppUser instead.
class SettingInfoModel
{
public:
    bool isAutoLogin = false;
    bool isRememberPassword = false;
    bool isAutoLeave = false;
    bool isSoundRemind = false;
    bool isAlertRemind = false;
    qint64 leaveTime = 0;
    QString filePath;
};

using SettingInfoModelPtr = std::shared_ptr<SettingInfoModel>;
